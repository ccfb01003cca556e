#include "updater/lines_record.h"

#include <cstring>

#include "updater/streams.h"

namespace updater {

namespace {

constexpr int OLD_LINES = 3;
constexpr uint16_t SET_LINES = 5;
constexpr size_t LENGTH_WORD_AT = 1;  // in the staging area, after the code

void emit_text(RunState& rs, const char* text) {
  emit_bytes(rs, reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(std::strlen(text)));
}

void empty_line(RunState& rs) { emit_byte(rs, 0); }

uint8_t page_number_position(const RunState& rs) {
  return rs.conversion.old_page_number_position;
}

}  // namespace

int convert_line(RunState& rs, bool centre_flag, bool date_flag, int& remaining) {
  ConversionStreams& s = rs.streams;
  if (rs.result_code != 0) return 0;
  if (remaining <= 0) {
    empty_line(rs);
    return 0;
  }
  const uint8_t* line = s.block + s.record;
  const void* end = std::memchr(line, 0, static_cast<size_t>(remaining));
  if (end == nullptr) {
    // A line that runs past the record is dropped, and so is every later one.
    empty_line(rs);
    remaining = -1;
    return 0;
  }
  size_t n = static_cast<const uint8_t*>(end) - line;
  if (n == 0) {
    empty_line(rs);
    remaining -= 1;
    s.record += 1;
    return 0;
  }
  if (centre_flag) emit_text(rs, "%C");
  for (size_t i = 0; i < n; ++i) {
    // A percent sign was literal in the old lines; now it starts an escape.
    if (s.block[s.record] == '%') emit_byte(rs, '%');
    copy_byte(rs);
  }
  if (date_flag) emit_text(rs, "%R%D");
  empty_line(rs);  // the line's end
  remaining -= static_cast<int>(n + 1);
  s.record += 1;
  return 1;
}

void emit_page_number_line(RunState& rs, int first) {
  const uint8_t c = page_number_position(rs);
  const int p = rs.conversion.new_header[format::header::first_page_number] % 2;
  const char* alignment = "";
  switch (c) {
    case 2:
    case 6:
      alignment = "%R";
      break;
    case 3:
    case 8:
      alignment = "%C";
      break;
    case 4:
    case 9:
      alignment = p == first ? "" : "%R";
      break;
    case 5:
    case 10:
      alignment = p == first ? "%R" : "";
      break;
    default:  // 0, 1, 7 and every value above 10: left
      break;
  }
  emit_text(rs, alignment);
  emit_text(rs, "%P");
  empty_line(rs);
}

void convert_header_set(RunState& rs, int first, uint16_t length) {
  const ConversionState& c = rs.conversion;
  const bool in_header = page_number_position(rs) > 5;
  if (in_header) {
    emit_page_number_line(rs, first);
    empty_line(rs);
  }
  int remaining = length;
  const bool centred = c.old_header_centred != 0;
  // The date goes behind the first line, and only when it has text.
  convert_line(rs, centred, c.old_date_style != 0, remaining);
  for (int i = 1; i < OLD_LINES; ++i) convert_line(rs, centred, false, remaining);
  if (!in_header) {
    empty_line(rs);
    empty_line(rs);
  }
}

void convert_footer_set(RunState& rs, int first, uint16_t length) {
  ConversionStreams& s = rs.streams;
  int remaining = length;
  int trailing_empty = 0;
  for (int i = 0; i < OLD_LINES; ++i) {
    if (convert_line(rs, false, false, remaining) == 1) {
      trailing_empty = 0;
    } else {
      ++trailing_empty;
    }
  }
  const uint8_t c = page_number_position(rs);
  if (c >= 1 && c <= 5) {
    // The page number goes under the last line with text, after a blank line;
    // the empty lines that followed that line move below it.
    if (rs.result_code != 0) return;
    s.staging_position -= trailing_empty;
    s.staging_free = static_cast<uint16_t>(s.staging_free + trailing_empty);
    empty_line(rs);
    emit_page_number_line(rs, first);
    for (int i = 0; i < trailing_empty; ++i) empty_line(rs);
  } else {
    empty_line(rs);
    empty_line(rs);
  }
}

void convert_lines_record(RunState& rs, uint8_t code) {
  if (rs.result_code != 0) return;
  ConversionStreams& s = rs.streams;
  const ConversionState& c = rs.conversion;
  const uint8_t stored = current_byte(rs);
  s.last_record = stored;
  if (static_cast<uint8_t>(stored + c.code_shift) != code) {
    rs.result_code = RESULT_UNKNOWN_CODE;
    return;
  }
  const size_t options_at =
      code == format::CODE_HEADER_STRINGS ? format::header::header_options : format::header::footer_options;
  const bool two_sets = (c.new_header[options_at] & format::OPTION_ALTERNATE_SETS) != 0;

  // The record is patched (its length, the lines taken back) before it is
  // handed on, so it is built whole in the staging area.
  s.hold_staging = true;
  emit_byte(rs, code);
  skip_output(rs, 2);  // the length word, patched below
  const uint16_t length = take_word(rs);
  take_record(rs, length);
  const size_t lines_start = s.record;

  void (*convert_set)(RunState&, int, uint16_t) =
      code == format::CODE_HEADER_STRINGS ? convert_header_set : convert_footer_set;
  convert_set(rs, 1, length);
  if (two_sets) {
    s.record = lines_start;  // each set reads the old lines afresh
    convert_set(rs, 0, length);
  } else {
    skip_output(rs, SET_LINES);
  }
  take_record(rs, 1);
  s.hold_staging = false;
  if (rs.result_code != 0) return;

  format::put_word(s.staging + LENGTH_WORD_AT,
                   static_cast<uint16_t>(s.staging_position - LENGTH_WORD_AT - 2));
  flush_staging(rs);
}

}  // namespace updater
