#include "updater/convert_document.h"

#include "updater/body.h"
#include "updater/header_block.h"
#include "updater/lines_record.h"
#include "updater/streams.h"

namespace updater {

void convert_document(RunState& rs) {
  ConversionStreams& s = rs.streams;
  ConversionState& c = rs.conversion;

  // The bytes are looked at even when the take failed: the read buffer was
  // zeroed for this file, so a file too short for them, or whose first read
  // failed, is no document either. A failed take read at most one byte, so
  // the second is that zero (where the file layer hands out its own block,
  // that byte is not the file's, so it is not looked at).
  take_record(rs, 2);
  if (rs.result_code != 0 || s.block[s.record] != format::HEADER_RECORD_TAG ||
      s.block[s.record + 1] != format::HEADER_BLOCK_SIZE) {
    rs.result_code = RESULT_INVALID_HEADER;
    return;
  }
  take_record(rs, format::HEADER_BLOCK_SIZE);
  if (rs.result_code != 0) return;

  c.version = s.block[s.record + format::header::format_version];
  if (c.version >= format::VERSION_CURRENT) {
    rs.result_code = RESULT_ALREADY_CURRENT;
    return;
  }
  if (format::stores_shifted_codes(c.version)) {
    c.code_low = format::CODE_FIRST - format::CODE_SHIFT_OLD;
    c.code_high = 0xFF - format::CODE_SHIFT_OLD;
    c.code_shift = format::CODE_SHIFT_OLD;
  } else {
    c.code_low = format::CODE_FIRST;
    c.code_high = 0xFF;
    c.code_shift = 0;
  }

  convert_header_block(rs);
  take_record(rs, 1);
  convert_lines_record(rs, format::CODE_HEADER_STRINGS);
  convert_lines_record(rs, format::CODE_FOOTER_STRINGS);
  convert_fe_record(rs);
  write_e0_record(rs);
  convert_body(rs);
  emit_byte(rs, format::BODY_END);
  finish_output(rs);
}

}  // namespace updater
