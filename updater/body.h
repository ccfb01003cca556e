// The records that follow the lines records (0xFE, 0xE0) and the body: text
// copied unchanged, codes carried over by their operands, a few re-coded,
// dropped or widened, and the paragraph formats rebuilt so that every format
// end repeats the format it closes.
#pragma once

#include <cstdint>

#include "updater/run_state.h"

namespace updater {

// Code 0xE0, length 4, and the first two data bytes of the 0xE0 record.
constexpr uint8_t E0_RECORD_PREFIX[5] = {0xE0, 0x04, 0x00, 0xDF, 0x02};
// The third data byte of that record; the fourth is its negation modulo 256.
// Nothing reads them; a constant makes the output the same on every run.
constexpr uint8_t E0_RECORD_X = 0x00;

// Each expects the current record to be the byte at which it starts and
// leaves it at the first byte that the next step looks at.
// From version 5 on an old 0xFE record is copied; otherwise (and when there
// is none) the record of length 5 with five zeros is written.
void convert_fe_record(RunState& rs);
void write_e0_record(RunState& rs);
// Stops at the end byte 0 without writing it, or at the first failure.
void convert_body(RunState& rs);

// 0xF4: closes an open format first (0xEF, 0xF5 with its bytes), then opens
// the new one and keeps its bytes.
void begin_format(RunState& rs);
// 0xF5: its own operands are dropped; the open format, if any, is closed
// with the bytes it was opened with.
void end_format(RunState& rs);
// `code` and the five bytes of the saved format.
void emit_format(RunState& rs, uint8_t code);

}  // namespace updater
