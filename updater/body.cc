#include "updater/body.h"

#include <algorithm>
#include <cstring>

#include "updater/body_scan.h"
#include "updater/streams.h"

namespace updater {

namespace {

constexpr uint16_t DEFAULT_FE_LENGTH = 5;
constexpr uint16_t FD_BLOCK_SIZE = 86;
constexpr uint16_t FC_BLOCK_SIZE = 23;
// A 0xFC block is a 0xFD block with its middle left out: the first 19 and the
// last 4 bytes are those of the 0xFD block, the 63 between them are zero.
constexpr uint16_t BLOCK_TAIL = 4;
constexpr uint16_t E3_HEAD = 5;  // 3 bytes, then the length word
constexpr size_t OLD_FORMAT_SIZE = format::paragraph_format_size(0);  // versions 0 to 3: no indent

// Where the body conversion stands, held in locals while it runs: the input
// as the streams' records (the current one, its size, the first byte not
// yet taken, the end of the block's data) and the output, which goes
// straight into the write block: the staging area holds units that are
// patched before they are handed on, and nothing in the body is.
struct BodyWalk {
  RunState* rs;
  const uint8_t* in;  // the block read last
  size_t record;      // the current record
  uint16_t size;      // its length
  size_t next;        // first byte not yet taken
  size_t end;         // end of the data in the block
  uint16_t base;      // offset of in[0] in the file, modulo 65536
  uint8_t* out;       // next free byte of the write block
  uint8_t* out_end;
};

void load(BodyWalk& w) {
  const ConversionStreams& s = w.rs->streams;
  w.in = s.block;
  w.record = s.record;
  w.size = s.block_size;
  w.next = s.read_position;
  w.end = s.read_position + static_cast<size_t>(s.available < 0 ? 0 : s.available);
  w.base = static_cast<uint16_t>(s.offset - s.record);
  w.out = s.write_block + s.write_position;
  w.out_end = s.write_block + WRITE_BUFFER_SIZE;
}

// Hands the positions back to the streams, for their own operations and for
// the diagnostics.
void settle(const BodyWalk& w) {
  ConversionStreams& s = w.rs->streams;
  s.record = w.record;
  s.record_end = w.record + w.size;
  s.read_position = w.next;
  s.available = static_cast<int16_t>(w.end - w.next);
  s.offset = static_cast<uint16_t>(w.base + w.record);
  s.block_size = w.size;
  s.write_position = static_cast<size_t>(w.out - s.write_block);
  s.write_free = static_cast<uint16_t>(w.out_end - w.out);
}

// The slow paths take the walk and give it back by value: its address never
// escapes the loop, so its positions stay in registers there.

// take_record when the block's data does not hold the record: the streams
// refill the block. Loaded back after a failure too: the diagnostics are
// the streams'.
[[gnu::noinline]] BodyWalk refilled(BodyWalk w, uint16_t n) {
  settle(w);
  take_record(*w.rs, n);
  load(w);
  return w;
}

// take_record: the next n bytes as the current record; null on failure.
[[gnu::always_inline]] inline const uint8_t* take(BodyWalk& w, uint16_t n) {
  if (w.end - w.next < n) {
    w = refilled(w, n);
    return w.rs->result_code == 0 ? w.in + w.record : nullptr;
  }
  w.record = w.next;
  w.size = n;
  w.next += n;
  return w.in + w.record;
}

[[gnu::noinline]] BodyWalk written_out(BodyWalk w) {
  settle(w);
  write_out(*w.rs);
  load(w);
  return w;
}

[[gnu::always_inline]] inline bool next_write_block(BodyWalk& w) {
  w = written_out(w);
  return w.rs->result_code == 0;
}

// Where the next n output bytes go (n at most a write block); null when
// writing the full block out fails.
[[gnu::always_inline]] inline uint8_t* reserve(BodyWalk& w, size_t n) {
  if (static_cast<size_t>(w.out_end - w.out) < n && !next_write_block(w)) return nullptr;
  uint8_t* at = w.out;
  w.out += n;
  return at;
}

[[gnu::always_inline]] inline void put(BodyWalk& w, const uint8_t* p, size_t n) {
  if (uint8_t* at = reserve(w, n)) std::memcpy(at, p, n);
}

[[gnu::always_inline]] inline void put_byte(BodyWalk& w, uint8_t b) {
  if (uint8_t* at = reserve(w, 1)) *at = b;
}

[[gnu::always_inline]] inline void put_format(BodyWalk& w, uint8_t code) {
  if (uint8_t* at = reserve(w, 1 + format::PARAGRAPH_FORMAT_SIZE)) {
    at[0] = code;
    std::memcpy(at + 1, w.rs->conversion.saved_format, format::PARAGRAPH_FORMAT_SIZE);
  }
}

// The code and a record of n operand bytes after it, copied.
[[gnu::always_inline]] inline void copy_operands(BodyWalk& w, uint8_t code, uint16_t n) {
  const uint8_t* p = take(w, n);
  if (p == nullptr) return;
  if (uint8_t* at = reserve(w, 1 + n)) {
    at[0] = code;
    std::memcpy(at + 1, p, n);
  }
}

// A record of `length` bytes copied; a record larger than the staging area
// fails with code 9, as every count of that size does.
[[gnu::always_inline]] inline void copy_record(BodyWalk& w, uint16_t length) {
  const uint8_t* p = take(w, length);
  if (p == nullptr) return;
  if (length > LARGEST_COUNT) {
    w.rs->result_code = RESULT_INVALID_SIZE;
    return;
  }
  put(w, p, length);
}

// The last code among the run's bytes in[from..to) goes into last_record:
// every code of the body counts, also those the run copied as they stand.
// Looked for only when the run's bytes are about to go (a refill, a full
// write block, the end), and then from the run's end back.
[[gnu::always_inline]] inline void note_run_codes(BodyWalk& w, size_t from, size_t to) {
  for (size_t i = to; i > from; --i) {
    if (w.in[i - 1] >= format::CODE_FIRST) {
      w.rs->streams.last_record = w.in[i - 1];
      return;
    }
  }
}

// 0xF4 at the current record: an open format is closed first, with the
// bytes it was opened with. Formats of three bytes have no indent: it stays
// 0 from the reset.
[[gnu::always_inline]] inline void begin_format(BodyWalk& w, const uint16_t format_size) {
  ConversionState& c = w.rs->conversion;
  const uint8_t* p = take(w, format_size);
  if (p == nullptr) return;
  if (c.format_open) {
    put_byte(w, format::CODE_HARD_RETURN);
    put_format(w, format::CODE_FORMAT_END);
  }
  c.format_open = true;
  if (format_size == format::PARAGRAPH_FORMAT_SIZE) {
    std::memcpy(c.saved_format, p, format::PARAGRAPH_FORMAT_SIZE);
  } else {
    std::memcpy(c.saved_format, p, OLD_FORMAT_SIZE);
  }
  put_format(w, format::CODE_FORMAT_BEGIN);
}

// 0xF5 at the current record: its own bytes are dropped; the open format, if
// any, is closed with the bytes it was opened with. Not after a hard return
// it ends the paragraph too.
[[gnu::always_inline]] inline void end_format(BodyWalk& w, bool follows_return, const uint16_t format_size) {
  ConversionState& c = w.rs->conversion;
  if (!follows_return) put_byte(w, format::CODE_HARD_RETURN);
  if (take(w, format_size) != nullptr && c.format_open) {
    put_format(w, format::CODE_FORMAT_END);
    c.format_open = false;
  }
}

// The code at the current record (b as stored, SHIFTED in versions 0 and 1,
// which store every code 0x60 below its value). `after_return` says that a
// hard return came right before it, and is set when this code is one. False
// when the conversion ends here. The version's formats are `format_size`
// bytes long.
template <bool SHIFTED>
[[gnu::always_inline]] inline bool convert_code(BodyWalk& w, uint8_t b, bool& after_return, const uint16_t format_size) {
  RunState& rs = *w.rs;
  ConversionState& c = rs.conversion;
  const bool follows_return = after_return;
  after_return = false;
  // Later versions stop only at codes (and the end byte, met before this).
  if (SHIFTED && (b < c.code_low || b > c.code_high)) {
    // A text byte of versions 0 and 1 that version 10 would read as a
    // code: the document cannot be carried over faithfully.
    rs.streams.last_record = b;
    rs.result_code = RESULT_UNKNOWN_CODE;
    return false;
  }
  const uint8_t code = static_cast<uint8_t>(SHIFTED ? b + c.code_shift : b);
  rs.streams.last_record = code;
  switch (code) {
    case format::CODE_E0_RECORD:
      put_byte(w, code);
      if (const uint8_t* p = take(w, 2)) {
        put(w, p, 2);
        copy_record(w, format::get_word(p));
      }
      break;
    case format::CODE_HEADER_STRINGS:
    case format::CODE_FOOTER_STRINGS:
    case format::CODE_FE_RECORD:
      // Only at their places before the body.
      rs.result_code = RESULT_UNKNOWN_CODE;
      break;
    case format::CODE_E3_RECORD:
      put_byte(w, code);
      if (const uint8_t* p = take(w, E3_HEAD)) {
        put(w, p, E3_HEAD);
        copy_record(w, format::get_word(p + 3));
      }
      break;
    case format::CODE_ATTRIBUTES:
    case format::CODE_TAB:
    case format::CODE_F7:
    case format::CODE_F9:
    case format::CODE_FB:
    case format::CODE_FF:
      copy_operands(w, code, 1);
      break;
    case format::CODE_F3:
      // Version 10 has no such code: it goes with its operand.
      take(w, 1);
      break;
    case format::CODE_FORMAT_BEGIN:
      begin_format(w, format_size);
      break;
    case format::CODE_FORMAT_END:
      end_format(w, follows_return, format_size);
      // Nearly every format's end is followed by the next one's start:
      // taken here, without a turn through the switch.
      if (!SHIFTED && w.next < w.end && w.in[w.next] == format::CODE_FORMAT_BEGIN && rs.result_code == 0) {
        take(w, 1);
        rs.streams.last_record = format::CODE_FORMAT_BEGIN;
        begin_format(w, format_size);
      }
      break;
    case format::CODE_F6:
    case format::CODE_F8:
      copy_operands(w, code, 3);
      break;
    case format::CODE_FC_BLOCK:
    case format::CODE_FD_BLOCK: {
      const uint16_t size = code == format::CODE_FC_BLOCK ? FC_BLOCK_SIZE : FD_BLOCK_SIZE;
      const uint8_t* p = take(w, size);
      uint8_t* at = p != nullptr ? reserve(w, 1 + FD_BLOCK_SIZE) : nullptr;
      if (at == nullptr) break;
      at[0] = format::CODE_FD_BLOCK;
      std::memcpy(at + 1, p, size - BLOCK_TAIL);
      std::memset(at + 1 + size - BLOCK_TAIL, 0, FD_BLOCK_SIZE - size);
      std::memcpy(at + 1 + FD_BLOCK_SIZE - BLOCK_TAIL, p + size - BLOCK_TAIL, BLOCK_TAIL);
      break;
    }
    default:
      // The codes copied alone, met here in versions 0 and 1 only, where
      // they are stored shifted, and 0xFA.
      put_byte(w, code);
      after_return = code == format::CODE_HARD_RETURN;
      break;
  }
  return rs.result_code == 0;
}

}  // namespace

void convert_fe_record(RunState& rs) {
  if (rs.result_code != 0) return;
  emit_byte(rs, format::CODE_FE_RECORD);
  if (rs.conversion.version >= 5 && current_byte(rs) == format::CODE_FE_RECORD) {
    const uint16_t length = take_word(rs);
    copy_bytes(rs, 2);
    take_record(rs, length);
    copy_bytes(rs, length);
    take_record(rs, 1);
  } else {
    // The current byte stays: it is the first body byte.
    emit_byte(rs, static_cast<uint8_t>(DEFAULT_FE_LENGTH));
    skip_output(rs, 1 + DEFAULT_FE_LENGTH);
  }
  flush_staging(rs);
}

void write_e0_record(RunState& rs) {
  if (rs.result_code != 0) return;
  emit_bytes(rs, E0_RECORD_PREFIX, sizeof E0_RECORD_PREFIX);
  emit_byte(rs, E0_RECORD_X);
  emit_byte(rs, static_cast<uint8_t>(256 - E0_RECORD_X));
  flush_staging(rs);
}

namespace {

// The body from the current byte to its end byte (or the first failure),
// for codes stored SHIFTED (versions 0 and 1) or as they are. A function of
// its own: inlined into the driver, its positions lost their registers to
// the driver's values and lived in memory.
template <bool SHIFTED>
[[gnu::noinline]] void walk_body(RunState& rs) {
  ConversionState& c = rs.conversion;
  const BodyStops& stops = SHIFTED ? BODY_STOPS_SHIFTED : BODY_STOPS;
  const uint16_t format_size = format::paragraph_format_size(c.version);
  BodyWalk w{&rs, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr};
  load(w);
  if (static_cast<uint8_t>(current_byte(rs) + c.code_shift) != format::CODE_FORMAT_BEGIN) {
    // Version 10 bodies open with a paragraph format.
    put_format(w, format::CODE_FORMAT_BEGIN);
    c.format_open = true;
  }
  // A hard return came right before the current byte.
  bool after_return = false;
  // Each pass starts at the current byte, a record of one byte that lies
  // in the block (w.record < w.end).
  while (rs.result_code == 0) {
    // A third of the codes come right after another (a format's end and the
    // next one's start): no run is scanned for before them.
    const size_t from = w.record;
    if (!stops.stop[w.in[from]]) {
      const size_t limit = std::min(w.end - from, static_cast<size_t>(w.out_end - w.out));
      const size_t run = copy_plain(w.in + from, w.out, limit, stops);
      w.out += run;
      if (run != 0) after_return = w.in[from + run - 1] == format::CODE_HARD_RETURN;
      if (from + run == w.end) {
        // The block's data is used up: the next byte comes with a refill.
        note_run_codes(w, from, w.end);
        w.record = w.end - 1;
        w.next = w.end;
        take(w, 1);
        continue;
      }
      w.record = from + run;
      w.next = w.record + 1;
      if (!stops.stop[w.in[w.record]]) {
        // The write block is full.
        note_run_codes(w, from, w.record);
        next_write_block(w);
        continue;
      }
    }
    const uint8_t b = w.in[w.record];
    if (b == format::BODY_END) {
      note_run_codes(w, from, w.record);
      break;
    }
    if (!convert_code<SHIFTED>(w, b, after_return, format_size)) break;
    take(w, 1);
  }
  settle(w);
}

}  // namespace

void convert_body(RunState& rs) {
  if (rs.result_code != 0) return;
  // Whatever a step before left in the staging area goes first.
  flush_staging(rs);
  if (rs.result_code != 0) return;
  if (rs.conversion.code_shift != 0) {
    walk_body<true>(rs);
  } else {
    walk_body<false>(rs);
  }
}

}  // namespace updater
