// The conversion streams: the input read as records that always lie whole in
// the 4096-byte read buffer, the output assembled unit by unit in the
// 2048-byte staging area and collected in the 4096-byte write buffer before
// it goes to the temporary file. The three buffers are the driver's; these
// operations only use them.
//
// The result code is the streams' failure flag: every operation but
// reset_streams does nothing once it is not 0, so the first failure ends the
// file's conversion and nothing more reaches the temporary file.
#pragma once

#include <cstdint>

#include "updater/run_state.h"

namespace updater {

// Counts above this given to copy_bytes, emit_bytes or skip_output fail with
// code 9: no unit is larger than the staging area.
constexpr uint16_t LARGEST_COUNT = STAGING_SIZE;

// Start of a file: result code 0, diagnostics 0, the three buffers zeroed
// and empty, and the conversion's per-file values back at their start.
void reset_streams(RunState& rs);

// Makes the next n input bytes the current record. Refills the read buffer
// when fewer than n untaken bytes are left in it, reading the untaken ones
// again, so the record lies whole in the buffer. Read failure: code 4; the
// input ends first (or n exceeds the buffer): code 7.
inline void take_record(RunState& rs, uint16_t n);
// A record of 2 bytes, returned as a word, low byte first (0 on failure).
uint16_t take_word(RunState& rs);
// The byte at the record position (0 when the record is used up).
inline uint8_t current_byte(const RunState& rs);

// Moves the byte at the record position to the output and advances.
inline void copy_byte(RunState& rs);
void copy_bytes(RunState& rs, uint16_t n);
void emit_byte(RunState& rs, uint8_t b);
void emit_bytes(RunState& rs, const uint8_t* p, uint16_t n);
// Passes over n output bytes, leaving what the staging area holds there
// (zeros, unless the caller placed bytes ahead of the output position).
void skip_output(RunState& rs, uint16_t n);

// Hands the staging area's bytes on to the write buffer, writing the write
// buffer out first when they do not fit. Write failure: code 3; short write
// (full disk): code 13.
void flush_staging(RunState& rs);
// Writes what the write block holds and starts the next one, where the file
// layer holds room for it if it can say where. The body is built straight
// in the write block, past the staging area: none of it is patched later.
void write_out(RunState& rs);
// After a successful conversion: hands on the staging area, writes out
// whatever the write buffer holds, and has the file layer write out what it
// still holds (a failure there is code 3 or 13 as well).
void finish_output(RunState& rs);

// The common cases of the operations above are here to be inlined: a take
// that the read buffer holds, a copy that the staging area has room for. Everything else (refills, hand-ons,
// failures) goes through the full versions in streams.cc.
namespace detail {
// Kept out of line so that the common cases stay small enough to inline.
[[gnu::cold, gnu::noinline]] void take_record_refill(RunState& rs, uint16_t n);
[[gnu::cold, gnu::noinline]] void copy_byte_checked(RunState& rs);
}  // namespace detail

inline void take_record(RunState& rs, uint16_t n) {
  ConversionStreams& s = rs.streams;
  if (rs.result_code != 0 || n > static_cast<uint16_t>(s.available)) {
    detail::take_record_refill(rs, n);
    return;
  }
  // Records are taken one after another from the file's start, so the
  // offset of this one is the previous one's plus its length.
  s.offset = static_cast<uint16_t>(s.offset + s.block_size);
  s.block_size = n;
  s.record = s.read_position;
  s.record_end = s.record + n;
  s.read_position += n;
  s.available = static_cast<int16_t>(s.available - n);
}

inline uint8_t current_byte(const RunState& rs) {
  const ConversionStreams& s = rs.streams;
  return s.record < s.record_end ? s.block[s.record] : 0;
}

inline void copy_byte(RunState& rs) {
  ConversionStreams& s = rs.streams;
  if (rs.result_code != 0 || s.record >= s.record_end || s.staging_free == 0) {
    detail::copy_byte_checked(rs);
    return;
  }
  s.staging[s.staging_position++] = s.block[s.record++];
  --s.staging_free;
  if (s.staging_used < s.staging_position) s.staging_used = s.staging_position;
}

}  // namespace updater
