/*
 * Holds the default header block and the functions that turn header fields, code operands and
 * paragraph formats into bytes and back. All 16-bit values go through get_word() and put_word(),
 * low byte first. The check word is a sum over the rest of the block, so set_check_word() has to
 * be the last step after any change to it, tab stops included.
 */
#include "format/format.h"

namespace format {

// The tab stops can be read off with the masks: bytes 10 and 11 are 0, 0x04, so word 1 is 0x0400,
// the mask of column 2 within the word, which is column 8 + 2 = 10.
const uint8_t VERSION10_DEFAULTS[HEADER_BLOCK_SIZE] = {
    // 0..7: tag, version, reset byte, display attributes, two copied bytes
    2, 10, 0, 0x0B, 0x4F, 0x0F, 0, 0,
    // 8..39: tab stops at columns 10, 20, 30, 40, 50
    0, 0, 0, 0x04, 0x40, 0, 0x04, 0, 0, 0, 0, 0x40, 0, 0x04, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 40..45
    0, 0, 0, 0, 0, 0,
    // 46..76
    1, 5, 65, 0, 1, 56, 1, 0, 0, 0, 1, 1, 0, 0, 4, 6, 85, 66, 0, 1, 1, 0, 1,
    0, 0, 0, 0, 4, 0, 3, 6,
    // 77..83, then the check word, always recomputed
    0, 0, 0, 0, 0, 0, 0, 0, 0};

const uint16_t COLUMN_MASKS[8] = {0x4000, 0x1000, 0x0400, 0x0100,
                                  0x0040, 0x0010, 0x0004, 0x0001};

CodeShape code_shape(uint8_t code, int version) {
  switch (code) {
    case CODE_E0_RECORD:
    case CODE_HEADER_STRINGS:
    case CODE_FOOTER_STRINGS:
    case CODE_FE_RECORD:
      return {OperandShape::word_record, 0};
    case CODE_E3_RECORD:
      // The count here is the bytes that come before the length word.
      return {OperandShape::e3_record, 3};
    case CODE_ATTRIBUTES:
    case CODE_TAB:
    case CODE_F3:
    case CODE_F7:
    case CODE_F9:
    case CODE_FB:
    case CODE_FF:
      return {OperandShape::fixed, 1};
    case CODE_F6:
    case CODE_F8:
      return {OperandShape::fixed, 3};
    case CODE_FORMAT_BEGIN:
    case CODE_FORMAT_END:
      return {OperandShape::fixed, paragraph_format_size(version)};
    case CODE_FC_BLOCK:
      return {OperandShape::fixed, 23};
    case CODE_FD_BLOCK:
      return {OperandShape::fixed, 86};
    default:
      return {OperandShape::none, 0};
  }
}

uint16_t get_word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void put_word(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t header_sum(const uint8_t* block) {
  uint16_t sum = 0;
  // Stops before the check word, so the result does not depend on the word stored there.
  for (size_t i = 0; i < header::check_word; ++i) sum = static_cast<uint16_t>(sum + block[i]);
  return sum;
}

static uint16_t check_target(int version) {
  return version >= VERSION_FIRST_CHECK_ONE ? 1 : 0;
}

uint16_t header_check_word(const uint8_t* block, int version) {
  // Wraps modulo 65536: for a sum of 500 in version 10 it gives 1 - 500 = 65037, and 500 + 65037
  // leaves 1.
  return static_cast<uint16_t>(check_target(version) - header_sum(block));
}

bool header_check_matches(const uint8_t* block) {
  uint16_t total = static_cast<uint16_t>(header_sum(block) + get_word(block + header::check_word));
  return total == check_target(block[header::format_version]);
}

void set_check_word(uint8_t* block, int version) {
  put_word(block + header::check_word, header_check_word(block, version));
}

bool is_tab_stop(const uint8_t* block, int column) {
  // Keeps the word index within 0 to 15, so no byte outside the table is read.
  if (column < 0 || column >= TAB_STOP_COLUMNS) return false;
  uint16_t word = get_word(block + header::tab_stops + 2 * (column / 8));
  return (word & COLUMN_MASKS[column % 8]) != 0;
}

void set_tab_stop(uint8_t* block, int column) {
  if (column < 0 || column >= TAB_STOP_COLUMNS) return;
  uint8_t* p = block + header::tab_stops + 2 * (column / 8);
  put_word(p, static_cast<uint16_t>(get_word(p) | COLUMN_MASKS[column % 8]));
}

void encode_format(const ParagraphFormat& format, uint8_t* out) {
  out[0] = format.right_margin;
  out[1] = format.left_margin;
  out[2] = format.spacing;
  // A negative indent keeps its bits: -2 is stored as 0xFE, 0xFF.
  put_word(out + 3, static_cast<uint16_t>(format.indent));
}

ParagraphFormat decode_format(const uint8_t* in, int version) {
  ParagraphFormat f;
  f.right_margin = in[0];
  f.left_margin = in[1];
  f.spacing = in[2];
  // With three-byte formats the next bytes belong to whatever follows, so they are not read and
  // the indent is 0.
  f.indent = paragraph_format_size(version) == 5 ? static_cast<int16_t>(get_word(in + 3)) : 0;
  return f;
}

void display_attributes(const uint8_t* block, uint8_t out[3]) {
  const uint8_t* a = block + header::display_attributes;
  if (block[header::format_version] == 0) {
    // For the nibbles 1, 2, 3, 4, 5 the results are 0x21, 0x43 and 0x25; the second nibble serves
    // twice.
    out[0] = static_cast<uint8_t>((a[1] << 4) | a[0]);
    out[1] = static_cast<uint8_t>((a[3] << 4) | a[2]);
    out[2] = static_cast<uint8_t>((a[1] << 4) | a[4]);
  } else {
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
  }
}

}  // namespace format
