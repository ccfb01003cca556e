// State of one WordStar import: the input stack and the paragraph read last
// (reader side), the output buffer, header block and header/footer lines (writer
// side), and the paragraph format and attributes open in the output
// (translation side). One record, passed to every operation.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/file_system.h"

namespace importer {

// An input is read 8 KiB at a time: a paragraph that runs past the block's
// end is gathered from two blocks, and at 2 KiB one byte in seven of real
// text was in such a paragraph.
constexpr size_t INPUT_BUFFER_SIZE = 8192;
constexpr size_t OUTPUT_BUFFER_SIZE = 2048;
// Room after the output block, and after the translated text of a
// paragraph, that the sixteen-byte steps of the translation and the fixed
// copy of a short paragraph's text may write (and then disregard). Three
// paragraphs in four of real text are 64 bytes or shorter.
constexpr size_t WORD_SLACK = 64;
constexpr size_t DOT_LINE_SIZE = 100;
constexpr int MAX_INPUTS = 8;
constexpr size_t LINE_SLOTS = 3;
constexpr size_t LINE_SLOT_MAX = 132;

// WordStar bytes the reader and the translation look at.
constexpr uint8_t WS_END_OF_FILE = 0x1A;
constexpr uint8_t WS_CR = 0x0D;
constexpr uint8_t WS_LF = 0x0A;
constexpr uint8_t WS_SOFT_LF = 0x8A;  // line feed with the page-end flag
constexpr uint8_t WS_SOFT_CR = 0x8D;
constexpr uint8_t WS_SOFT_SPACE = 0xA0;
constexpr uint8_t WS_SOFT_HYPHEN = 0x1F;

struct InputFile {
  platform::Handle handle = platform::NO_HANDLE;
  std::string name;
  uint8_t* buffer = nullptr;
  // The block read last: the buffer, or where the file layer holds the bytes
  // when it hands them out in place. `next` is the next byte to read in it
  // and `end` is past the last byte the read put there: at `end` the block
  // is used up.
  const uint8_t* block = nullptr;
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  bool at_end = false;   // past the file's last byte or its 0x1A: only 0x1A follows
};

struct ParagraphLayout {
  int16_t left_margin = 0;
  int16_t right_margin = 0;
  int16_t first_column = 0;
  // The line spacing in the high four bits, ragged (1) or justified (0) in
  // the low four, as a paragraph format holds them: a paragraph of one line
  // keeps the open format's byte as it stands.
  uint8_t spacing = 0;
  int16_t indent = 0;
};
inline int line_spacing(const ParagraphLayout& layout) { return layout.spacing >> 4; }

// The shapes of a paragraph's lines, measured as its bytes are read: what
// the layout analysis derives the margins, indent, spacing and
// justification from.
struct LineShapes {
  const uint8_t* line = nullptr;     // the first byte of the line being measured
  const uint8_t* content = nullptr;  // its first byte after its leading soft spaces
  // The column at a byte of the line is 1, plus one per byte of the line
  // before it, plus `adjust` (print controls take none, soft hyphens two,
  // tabs reach their stop).
  int adjust = 0;
  int open_right_margin = 0;  // of the format open when the paragraph was read
  int lines = 0;              // lines whose end has been measured
  bool settled = false;       // nothing further of the paragraph counts
  bool one_line = false;      // the first line was the paragraph's last
  int first_column = 1;
  int first_end = 1;
  int spacing = 1;            // 1 plus the blank soft lines after the first line
  int second_column = 1;
  int end = 1;                // the running end of the lines from the second on
  bool ragged = false;
};

// How the paragraph read last ends in its translated text.
enum class ParagraphEnd : uint8_t {
  end_of_file,       // at the end-of-file byte: nothing more is written
  hard_return,       // the hard-return code, then the blank lines of its spacing are read ahead
  hard_return_at_end,  // the hard-return code before the end-of-file byte: nothing to read ahead
  in_dot_line,       // a dot line took the hard return: the code follows the command
};

// Where the translated text needs what only the whole paragraph tells: a
// tab, whose stop depends on the paragraph's right margin and its column on
// the margins, or a dot line, carried out when the text before it has gone
// out.
struct PassEvent {
  size_t at = 0;        // offset in the translated text: a tab's two bytes, or where the command acts
  bool is_tab = false;
  // Tab: its stretch of text (0 the first line's, later ones from the left
  // margin) and the columns the stretch's text took before it.
  int stretch = 0;
  int columns = 0;
  std::string dot_line;  // dot line: its bytes, cut to what dot_line holds
};

// The paragraph read last, translated in the same pass.
struct ParagraphPass {
  // The translated bytes. The area is not cleared: only its first text_size
  // bytes count. It keeps room for the sixteen-byte steps, and grows only
  // where a byte gives two (a tab, a print control), so a long paragraph
  // takes about its own size.
  std::unique_ptr<uint8_t[]> text;
  size_t text_room = 0;
  size_t text_size = 0;
  std::vector<PassEvent> events;
  ParagraphEnd end = ParagraphEnd::end_of_file;
  uint8_t attributes = 0;  // the character attributes after it
};

// Bytes in an area grown with realloc, which moves the pages of a large
// area instead of copying them: a paragraph gathered from many blocks is
// copied once.
struct GrowingBytes {
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes;
  size_t size = 0;
  size_t room = 0;
};

struct Importer {
  const platform::FileSystem* fs = nullptr;

  // A fatal failure has been reported: every operation does nothing more and
  // the main flow ends the program with status 1. Nothing below the main
  // flow exits the process.
  bool fatal = false;

  // Reader side.
  InputFile inputs[MAX_INPUTS];
  int16_t input_depth = -1;
  // inputs + input_depth: the innermost input, or none before the first and
  // after the last is closed.
  InputFile* input = nullptr;
  bool end_of_input = false;
  uint8_t carry_byte = 0;
  char dot_line[DOT_LINE_SIZE] = {};
  bool dot_line_ready = false;
  // The paragraph read last, its last byte included: where the input's
  // block holds it, or in `assembled` when it did not lie whole in one
  // block (or began with a carried byte). Valid until the next read.
  const uint8_t* paragraph = nullptr;
  size_t para_length = 0;
  GrowingBytes assembled;
  LineShapes shapes;
  ParagraphPass pass;

  // Writer side.
  uint8_t* output_buffer = nullptr;
  // The block being filled, OUTPUT_BUFFER_SIZE + WORD_SLACK bytes of room:
  // the output buffer, or room the file layer holds for the bytes it
  // writes out.
  uint8_t* output_block = nullptr;
  uint16_t output_count = 0;
  platform::Handle output_handle = platform::NO_HANDLE;
  std::string output_name;
  format::HeaderBlock header_block = {};
  // The header block's tab stops, column c at bit c % 64 of word c / 64:
  // taken when a conversion starts (nothing in the text changes them), so
  // a tab finds its stop with a bit scan.
  uint64_t tab_stop_bits[format::TAB_STOP_COLUMNS / 64] = {};
  std::string header_lines[LINE_SLOTS];
  bool header_used[LINE_SLOTS] = {};
  std::string footer_lines[LINE_SLOTS];
  bool footer_used[LINE_SLOTS] = {};

  // Translation side.
  bool first_paragraph = true;
  format::ParagraphFormat current_format;
  uint8_t current_attributes = 0;
  ParagraphLayout layout;
};

// The importer's built-in header block (format version 6).
extern const format::HeaderBlock header_template;

// Work areas of a whole run: the output buffer. Obtaining it reports "Not
// enough memory" and sets `fatal` on failure; releasing closes whatever is
// still open.
void obtain_work_areas(Importer& im);
void release_work_areas(Importer& im);

// One unit of the input converted: a dot line carried out, or a paragraph
// measured and translated (and an inserted file that ends with it left).
// False when the conversion ends with it: the main input has ended, or a
// failure was reported.
bool convert_unit(Importer& im);

// Reader (input stack, byte reader, paragraph reader).
bool push_input(Importer& im, const std::string& name);
void pop_input(Importer& im);
uint8_t read_input_byte(Importer& im);
// Reads the next paragraph, measuring and translating it as it goes, or the
// next dot line into dot_line. Empty lines before it that would come out as
// their hard returns alone, in the format open (left margin 1, no indent,
// single spacing, after the first paragraph), are passed over putting those
// hard returns.
void read_paragraph(Importer& im);

// Writer.
// The output buffer is written out as a whole 2048-byte block as soon as it
// is full; a failed write is reported and fatal, and nothing more is put.
void write_output_block(Importer& im);
inline void put_byte(Importer& im, uint8_t byte) {
  if (im.fatal) return;
  im.output_block[im.output_count++] = byte;
  if (im.output_count >= OUTPUT_BUFFER_SIZE) write_output_block(im);
}
// A caller that fills the buffer itself (at most its free room, after
// output_count) counts what it wrote with output_written, which writes
// the block out when it is full, as put_byte does.
inline void output_written(Importer& im, size_t count) {
  im.output_count = static_cast<uint16_t>(im.output_count + count);
  if (im.output_count >= OUTPUT_BUFFER_SIZE) write_output_block(im);
}
void put_bytes_in_blocks(Importer& im, const uint8_t* bytes, size_t count);
inline void put_bytes(Importer& im, const uint8_t* bytes, size_t count) {
  if (!im.fatal && count < OUTPUT_BUFFER_SIZE - im.output_count) {
    std::memcpy(im.output_block + im.output_count, bytes, count);
    im.output_count = static_cast<uint16_t>(im.output_count + count);
    return;
  }
  put_bytes_in_blocks(im, bytes, count);
}
void put_word(Importer& im, uint16_t value);
void flush_output(Importer& im);
void write_header_record(Importer& im);
void write_string_records(Importer& im);
void start_document(Importer& im);
// The paragraph format the header block opens the body with.
format::ParagraphFormat starting_format(const Importer& im);
void reset_document_state(Importer& im);

// Layout analysis and translation.
void analyse_layout(Importer& im);
void translate_paragraph(Importer& im);
void put_paragraph_format(Importer& im, bool opening);
void put_attributes(Importer& im);
void toggle_attributes(Importer& im, uint8_t bits);
// The attributes after a print control that toggles `bits`.
uint8_t toggled(uint8_t attributes, uint8_t bits);
// The attribute bits a WordStar print control toggles (bit 7 of the byte
// does not count); 0 for any other byte.
constexpr uint8_t print_control_bits(uint8_t byte) {
  switch (byte & 0x7F) {
    case 0x02: return format::ATTR_BOLD;       // ^B
    case 0x13: return format::ATTR_UNDERLINE;  // ^S
    case 0x14: return 0x03;                    // ^T superscript
    case 0x16: return 0x02;                    // ^V subscript
    case 0x18: return format::ATTR_STRIKE;     // ^X
    default: return 0;
  }
}
bool is_tab_stop(const Importer& im, int column);
void take_tab_stops(Importer& im);
// The first tab stop at or after column `from` and before column `below`;
// -1 when there is none.
int next_tab_stop(const Importer& im, int from, int below);

// Dot commands.
void do_dot_command(Importer& im);
int16_t parse_number(const char* text);

}  // namespace importer
