#include "updater/header_block.h"

#include <algorithm>
#include <cstring>

#include "updater/streams.h"

namespace updater {

namespace {

namespace hdr = format::header;

// Lines that a page number placed in the header or footer adds there: the
// page-number line and a blank line.
constexpr int PAGE_NUMBER_LINES = 2;
// Text lines are given up for those lines only while more than this remain.
constexpr uint8_t FEWEST_TEXT_LINES = 5;

constexpr size_t RECORD_PREFIX = 2;  // 0x80 and the block length

// The byte at offset `offset` of the block being assembled in the staging
// area, right after the record prefix.
uint8_t& new_byte(RunState& rs, size_t offset) {
  return rs.streams.staging[RECORD_PREFIX + offset];
}

uint8_t old_byte(const RunState& rs) { return rs.streams.block[rs.streams.record]; }

// Old bytes with no counterpart, or whose value goes elsewhere.
void pass_over(RunState& rs, size_t n) { rs.streams.record += n; }

// New bytes that keep the default placed ahead of the output position.
void keep_default(RunState& rs, uint16_t n) { skip_output(rs, n); }

bool page_number_in_header(uint8_t c) { return c > 5; }
bool page_number_in_footer(uint8_t c) { return c >= 1 && c <= 5; }

}  // namespace

int shrink_margin_by_two(RunState& rs) {
  uint8_t x = old_byte(rs);
  pass_over(rs, 1);
  if (x >= PAGE_NUMBER_LINES) {
    emit_byte(rs, static_cast<uint8_t>(x - PAGE_NUMBER_LINES));
    return 0;
  }
  emit_byte(rs, 0);
  int k = PAGE_NUMBER_LINES - x;
  uint8_t& text_lines = new_byte(rs, hdr::text_lines);
  if (text_lines > FEWEST_TEXT_LINES) {
    text_lines = static_cast<uint8_t>(text_lines - k);
    return 0;
  }
  return k;
}

void convert_header_block(RunState& rs) {
  if (rs.result_code != 0) return;
  ConversionStreams& s = rs.streams;
  ConversionState& c = rs.conversion;
  const uint8_t* old_block = s.block + s.record;
  const int v = old_block[hdr::format_version];
  if (!format::header_check_matches(old_block)) {
    rs.result_code = RESULT_CHECKSUM_ERROR;
    return;
  }

  emit_byte(rs, format::HEADER_RECORD_TAG);
  emit_byte(rs, format::HEADER_BLOCK_SIZE);
  if (rs.result_code != 0) return;
  // The new block starts as the defaults; every byte the old block does not
  // give is left in place by skipping over it.
  std::memcpy(s.staging + s.staging_position, format::VERSION10_DEFAULTS, format::HEADER_BLOCK_SIZE);
  s.staging_used = std::max(s.staging_used, s.staging_position + format::HEADER_BLOCK_SIZE);

  // 0..2: tag and version are the new ones, byte 2 is always reset.
  emit_byte(rs, 2);  // block_tag
  emit_byte(rs, format::VERSION_CURRENT);
  keep_default(rs, 1);
  pass_over(rs, 3);

  // 3..7: the display attributes. Version 0 keeps them as five nibbles.
  if (v == 0) {
    const uint8_t* n = old_block + hdr::display_attributes;
    emit_byte(rs, static_cast<uint8_t>((n[1] << 4) | n[0]));
    emit_byte(rs, static_cast<uint8_t>((n[3] << 4) | n[2]));
    emit_byte(rs, static_cast<uint8_t>((n[1] << 4) | n[4]));
    keep_default(rs, 2);
    pass_over(rs, 5);
  } else {
    copy_bytes(rs, 5);
  }

  // 8..51: tab stops, the copied bytes, the default paragraph format and the
  // text lines.
  copy_bytes(rs, hdr::date_style - hdr::tab_stops);

  // 52: version 10 always has a date style of 1 to 3.
  c.old_date_style = old_byte(rs);
  pass_over(rs, 1);
  if (c.old_date_style == 0) {
    keep_default(rs, 1);
  } else {
    emit_byte(rs, c.old_date_style == 1 ? 2 : 3);
  }

  copy_bytes(rs, 3);  // 53..55

  // 56: the page number moves into the lines records.
  const uint8_t position = old_byte(rs);
  c.old_page_number_position = position;
  pass_over(rs, 1);
  keep_default(rs, 1);

  copy_bytes(rs, 3);  // 57..59

  int added_lines = 0;
  if (page_number_in_header(position)) {
    added_lines += shrink_margin_by_two(rs);
  } else {
    copy_byte(rs);
  }
  if (page_number_in_footer(position)) {
    added_lines += shrink_margin_by_two(rs);
  } else {
    copy_byte(rs);
  }

  copy_bytes(rs, 2);  // 62, 63

  // 64: centring moves into the header lines.
  c.old_header_centred = old_byte(rs);
  pass_over(rs, 1);
  keep_default(rs, 1);
  if (rs.result_code != 0) return;
  uint8_t& page_length = new_byte(rs, hdr::page_length);
  page_length = static_cast<uint8_t>(page_length + added_lines);

  copy_bytes(rs, 4);  // 65..68

  // 69, 70: the default indent, known from version 4 on.
  if (v >= 4) {
    copy_bytes(rs, 2);
  } else {
    keep_default(rs, 2);
    pass_over(rs, 2);
  }

  // 71, 72: the options bytes, known from version 3 on. Alternating page
  // numbers need the second set of lines.
  if (v >= 3) {
    copy_byte(rs);
  } else {
    keep_default(rs, 1);
    pass_over(rs, 1);
  }
  if (position == 4 || position == 5) {
    new_byte(rs, hdr::footer_options) |= format::OPTION_ALTERNATE_SETS;
  }
  if (v >= 3) {
    copy_byte(rs);
    if (position == 9 || position == 10) {
      new_byte(rs, hdr::header_options) |= format::OPTION_ALTERNATE_SETS;
    }
  } else {
    keep_default(rs, 1);
    pass_over(rs, 1);
  }

  // 73..83: from version 5 on bytes 73 and 75 are kept.
  if (v >= 5) {
    copy_byte(rs);
    keep_default(rs, 1);
    pass_over(rs, 1);
    copy_byte(rs);
    keep_default(rs, 8);
  } else {
    keep_default(rs, 11);
  }
  if (rs.result_code != 0) return;

  uint8_t* new_block = &new_byte(rs, 0);
  uint16_t check = format::header_check_word(new_block, format::VERSION_CURRENT);
  emit_byte(rs, static_cast<uint8_t>(check & 0xFF));
  emit_byte(rs, static_cast<uint8_t>(check >> 8));
  if (rs.result_code != 0) return;
  std::memcpy(c.new_header, new_block, format::HEADER_BLOCK_SIZE);

  s.staging_free = static_cast<uint16_t>(STAGING_SIZE - format::HEADER_RECORD_SIZE);
  flush_staging(rs);
}

}  // namespace updater
