// The document file format shared by both programs: the header record and its
// 86-byte header block, the check word, the tab-stop words, the code bytes
// with their operand shapes, and the paragraph format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace format {

// Header record: 0x80, then the block length 86, then the header block.
constexpr uint8_t HEADER_RECORD_TAG = 0x80;
constexpr uint8_t HEADER_BLOCK_SIZE = 86;
constexpr size_t HEADER_RECORD_SIZE = 2 + HEADER_BLOCK_SIZE;

constexpr uint8_t VERSION_CURRENT = 10;     // what the updater writes
constexpr uint8_t VERSION_IMPORTED = 6;     // what the importer writes
constexpr uint8_t VERSION_FIRST_CHECK_ONE = 7;  // check-word target 1 from here on

// Byte offsets of the named header-block fields (from the block's first byte).
namespace header {
constexpr size_t block_tag = 0;
constexpr size_t format_version = 1;
constexpr size_t display_attributes = 3;  // 3 bytes
constexpr size_t tab_stops = 8;           // 16 words
constexpr size_t left_margin = 47;
constexpr size_t right_margin = 48;
constexpr size_t ragged = 49;
constexpr size_t line_spacing = 50;
constexpr size_t text_lines = 51;
constexpr size_t date_style = 52;
constexpr size_t footer_margin = 54;
constexpr size_t header_margin = 55;
constexpr size_t page_number_position = 56;
constexpr size_t first_page_number = 57;
constexpr size_t page_offset = 58;
constexpr size_t top_margin = 60;
constexpr size_t bottom_margin = 61;
constexpr size_t page_length = 63;
constexpr size_t header_centred = 64;
constexpr size_t line_height = 65;
constexpr size_t pitch = 66;
constexpr size_t indent = 69;  // signed 16-bit
constexpr size_t footer_options = 71;
constexpr size_t header_options = 72;
constexpr size_t check_word = 84;  // 16-bit
}  // namespace header

// Bit 0x10 of footer_options / header_options: a second set of lines for
// alternate pages.
constexpr uint8_t OPTION_ALTERNATE_SETS = 0x10;

using HeaderBlock = uint8_t[HEADER_BLOCK_SIZE];

// The block every updated document starts from; the conversion overwrites the
// bytes it takes from the old file and recomputes the check word.
extern const uint8_t VERSION10_DEFAULTS[HEADER_BLOCK_SIZE];

// Code bytes (versions 2 and later; versions 0 and 1 store them minus 0x60).
constexpr uint8_t CODE_E0_RECORD = 0xE0;
constexpr uint8_t CODE_HEADER_STRINGS = 0xE1;
constexpr uint8_t CODE_FOOTER_STRINGS = 0xE2;
constexpr uint8_t CODE_E3_RECORD = 0xE3;
constexpr uint8_t CODE_SPACE = 0xE4;
constexpr uint8_t CODE_SPACE_1 = 0xE5;
constexpr uint8_t CODE_SPACE_2 = 0xE6;
constexpr uint8_t CODE_SPACE_3 = 0xE7;
constexpr uint8_t CODE_E8 = 0xE8;
constexpr uint8_t CODE_SOFT_HYPHEN = 0xE9;
constexpr uint8_t CODE_SOFT_HYPHEN_EA = 0xEA;
constexpr uint8_t CODE_EB = 0xEB;
constexpr uint8_t CODE_EC = 0xEC;
constexpr uint8_t CODE_ED = 0xED;
constexpr uint8_t CODE_PAGE_BREAK = 0xEE;
constexpr uint8_t CODE_HARD_RETURN = 0xEF;
constexpr uint8_t CODE_SOFT_RETURN = 0xF0;
constexpr uint8_t CODE_ATTRIBUTES = 0xF1;
constexpr uint8_t CODE_TAB = 0xF2;
constexpr uint8_t CODE_F3 = 0xF3;
constexpr uint8_t CODE_FORMAT_BEGIN = 0xF4;
constexpr uint8_t CODE_FORMAT_END = 0xF5;
constexpr uint8_t CODE_F6 = 0xF6;
constexpr uint8_t CODE_F7 = 0xF7;
constexpr uint8_t CODE_F8 = 0xF8;
constexpr uint8_t CODE_F9 = 0xF9;
constexpr uint8_t CODE_SPACE_N = 0xFA;
constexpr uint8_t CODE_FB = 0xFB;
constexpr uint8_t CODE_FC_BLOCK = 0xFC;
constexpr uint8_t CODE_FD_BLOCK = 0xFD;
constexpr uint8_t CODE_FE_RECORD = 0xFE;
constexpr uint8_t CODE_FF = 0xFF;

constexpr uint8_t CODE_FIRST = 0xE0;
constexpr uint8_t CODE_SHIFT_OLD = 0x60;  // versions 0 and 1: stored = code - 0x60
constexpr uint8_t BODY_END = 0x00;

// What follows a code byte.
enum class OperandShape : uint8_t {
  none,         // the code alone
  fixed,        // a fixed count of bytes
  word_record,  // a 16-bit length L, then L bytes
  e3_record,    // 3 bytes, a 16-bit length L, then L bytes
};

struct CodeShape {
  OperandShape shape;
  uint8_t count;  // for fixed: the byte count
};

// The operands of a code (0xE0..0xFF) in a document of the given version.
// Paragraph formats have 3 bytes up to version 3, 5 from version 4 on.
// 0xFA is listed without operand: its count byte is an ordinary body byte.
CodeShape code_shape(uint8_t code, int version);

// True for versions 0 and 1, which store code bytes as 0x80..0x9F.
constexpr bool stores_shifted_codes(int version) { return version < 2; }

// Size of a paragraph format's operands in the given version.
constexpr uint8_t paragraph_format_size(int version) { return version < 4 ? 3 : 5; }

// Check word: the 16-bit sum of bytes 0..83 plus the check word is 0 for
// versions 0..6 and 1 for versions 7..10.
uint16_t header_sum(const uint8_t* block);
uint16_t header_check_word(const uint8_t* block, int version);
bool header_check_matches(const uint8_t* block);
void set_check_word(uint8_t* block, int version);

uint16_t get_word(const uint8_t* p);
void put_word(uint8_t* p, uint16_t value);

// Tab stops: column c owns the bit picked by the column mask of c mod 8 in
// tab-stop word c div 8. The table covers columns 0 to 127; later columns
// have no stop.
constexpr int TAB_STOP_COLUMNS = 128;
extern const uint16_t COLUMN_MASKS[8];
bool is_tab_stop(const uint8_t* block, int column);
void set_tab_stop(uint8_t* block, int column);

// Operands of CODE_FORMAT_BEGIN and CODE_FORMAT_END.
struct ParagraphFormat {
  uint8_t right_margin = 0;
  uint8_t left_margin = 0;
  uint8_t spacing = 0;  // line spacing in the high nibble, ragged in the low
  int16_t indent = 0;
};
constexpr size_t PARAGRAPH_FORMAT_SIZE = 5;

void encode_format(const ParagraphFormat& format, uint8_t* out);
ParagraphFormat decode_format(const uint8_t* in, int version);

// The three display attribute bytes of a header block. Version 0 keeps them
// as five nibbles in the low halves of bytes 3 to 7: attribute 1 low, the high
// nibble of attributes 1 and 3, attribute 2 low, attribute 2 high, attribute 3
// low.
void display_attributes(const uint8_t* block, uint8_t out[3]);

// Character attribute bits (operand of CODE_ATTRIBUTES).
constexpr uint8_t ATTR_BOLD = 0x20;
constexpr uint8_t ATTR_UNDERLINE = 0x40;
constexpr uint8_t ATTR_STRIKE = 0x04;
constexpr uint8_t ATTR_POSITION_MASK = 0x03;  // 0 normal, 2 sub, 3 super

}  // namespace format
