// The header-lines and footer-lines records. Up to version 9 each holds three
// plain lines, and header-block bytes say where the page number and the date
// go and whether the header is centred; version 10 holds ten lines (two sets
// of five, for alternate pages) that say all of it with "%" escapes.
#pragma once

#include <cstdint>

#include "updater/run_state.h"

namespace updater {

// `code` is CODE_HEADER_STRINGS or CODE_FOOTER_STRINGS. On entry the current
// record is the byte where the old record must begin and the staging area is
// empty; on return the current record is the byte after the old record and
// the new record has been handed on. Another byte there: code 6. A converted
// record too large for the staging area: code 9.
void convert_lines_record(RunState& rs, uint8_t code);

// One set of five lines from the old lines, which start at the record
// position and fill `length` bytes. `first` is 1 for the first set, 0 for
// the second.
void convert_header_set(RunState& rs, int first, uint16_t length);
void convert_footer_set(RunState& rs, int first, uint16_t length);

// One old line: "%C" in front when centred, every "%" doubled, "%R%D" behind
// when dated. `remaining` is what is left of the old record (-1 once a line
// ran past its end). Returns 1 for a line with text, 0 for an empty line.
int convert_line(RunState& rs, bool centre_flag, bool date_flag, int& remaining);

// The page-number line, aligned for the old page-number position and, in the
// alternating modes, for the set and the parity of the first page number.
void emit_page_number_line(RunState& rs, int first);

}  // namespace updater
