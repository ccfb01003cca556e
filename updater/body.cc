#include "updater/body.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "updater/chunk_marks.h"
#include "updater/streams.h"

namespace updater {

namespace {

constexpr uint16_t DEFAULT_FE_LENGTH = 5;
constexpr uint16_t FD_BLOCK_SIZE = 86;
constexpr uint16_t FC_BLOCK_SIZE = 23;
// A 0xFC block is a 0xFD block with its middle left out: the first 19 and the
// last 4 bytes are those of the 0xFD block, the 63 between them are zero.
constexpr uint16_t BLOCK_TAIL = 4;
constexpr uint16_t FC_MISSING = FD_BLOCK_SIZE - FC_BLOCK_SIZE;
constexpr uint16_t E3_HEAD = 5;  // 3 bytes, then the length word

uint8_t code_of(const RunState& rs, uint8_t stored) {
  return static_cast<uint8_t>(stored + rs.conversion.code_shift);
}

uint8_t format_size(const RunState& rs) { return format::paragraph_format_size(rs.conversion.version); }

// Copies the code, then a record of `n` operand bytes (a few: one by one is
// the same as copy_bytes, which is there for long records).
void copy_with_operands(RunState& rs, uint16_t n) {
  copy_byte(rs);
  take_record(rs, n);
  for (uint16_t i = 0; i < n; ++i) copy_byte(rs);
}

// Copies a length word and the record of that length.
void copy_length_record(RunState& rs) {
  uint16_t length = take_word(rs);
  copy_bytes(rs, 2);
  take_record(rs, length);
  copy_bytes(rs, length);
}

void convert_block(RunState& rs, uint8_t code) {
  const uint16_t size = code == format::CODE_FC_BLOCK ? FC_BLOCK_SIZE : FD_BLOCK_SIZE;
  emit_byte(rs, format::CODE_FD_BLOCK);
  take_record(rs, size);
  copy_bytes(rs, size - BLOCK_TAIL);
  if (code == format::CODE_FC_BLOCK) skip_output(rs, FC_MISSING);
  copy_bytes(rs, BLOCK_TAIL);
}

void convert_e3_record(RunState& rs) {
  copy_byte(rs);
  take_record(rs, E3_HEAD);
  if (rs.result_code != 0) return;
  uint16_t length = format::get_word(rs.streams.block + rs.streams.record + 3);
  copy_bytes(rs, E3_HEAD);
  take_record(rs, length);
  copy_bytes(rs, length);
}

// 0xEF, and a format end right after it. Leaves the byte after them as the
// current record.
void convert_hard_return(RunState& rs) {
  copy_byte(rs);
  take_record(rs, 1);
  if (rs.result_code == 0 && code_of(rs, current_byte(rs)) == format::CODE_FORMAT_END) {
    rs.streams.last_record = format::CODE_FORMAT_END;
    end_format(rs);
    take_record(rs, 1);
  }
  flush_staging(rs);
}

// Which byte values are text in this file's body: neither the end byte, nor
// a code, nor a byte of versions 0 and 1 that version 10 would read as one.
struct TextBytes {
  bool is_text[256];
  // Text is exactly the bytes 0x01..0xDF (no shifted codes): eight bytes can
  // be judged at once.
  bool by_words;
  // Bytes that the chunk moves judge at once, 16 or 32.
  size_t chunk_width;
};

// Marks (by its top bit) the first byte of w (its lowest) that is not
// text (0, or 0xE0 and above), and perhaps bytes after it; 0 when all eight
// are text. Adding 0x20 to every byte turns exactly the non-text ones into
// the bytes below 0x21. Text bytes neither carry nor borrow, so every byte
// up to the first non-text one is judged exactly; carries and borrows from
// that one on only pass upwards, into bytes that come after it (on hosts
// that store the low byte first, which alone judge by words).
uint64_t non_text_bytes(uint64_t w) {
  constexpr uint64_t HIGHS = 0x8080808080808080;
  constexpr uint64_t SHIFT = 0x2020202020202020;
  constexpr uint64_t BELOW = 0x2121212121212121;
  const uint64_t shifted = w + SHIFT;
  return (shifted - BELOW) & ~shifted & HIGHS;
}

// Index of the first byte that `marks` marks: where bytes are stored least
// significant first, the lowest set bit.
size_t first_marked_byte(uint64_t marks) { return static_cast<size_t>(std::countr_zero(marks)) / 8; }

TextBytes text_bytes(const ConversionState& c) {
  TextBytes t = {};
  t.by_words = c.code_shift == 0 && c.code_low == format::CODE_FIRST && c.code_high == 0xFF &&
               std::endian::native == std::endian::little;
  t.chunk_width = 16;
#if defined(DOCCONV_CHUNKS_32)
  if (c.widest_chunk >= 32 && have_chunks_32()) t.chunk_width = 32;
#endif
  // Text is every byte but 0, the codes, and (when codes are shifted) every
  // byte from the first code on: filled as ranges, since a run over many
  // small documents builds this table for each.
  std::fill(t.is_text + 1, t.is_text + 256, true);
  if (c.code_low <= c.code_high) std::fill(t.is_text + c.code_low, t.is_text + c.code_high + 1, false);
  if (c.code_shift != 0) std::fill(t.is_text + format::CODE_FIRST, t.is_text + 256, false);
  return t;
}

// Length of the run of text bytes from the current one (a text byte) on,
// within what the read buffer holds; at least 1.
size_t text_run_length(const RunState& rs, const TextBytes& text) {
  const size_t ahead = bytes_ahead(rs);
  const uint8_t* p = rs.streams.block + rs.streams.record;
  size_t n = 1;
  if (text.by_words) {
    for (uint64_t w; n + sizeof w <= ahead; n += sizeof w) {
      std::memcpy(&w, p + n, sizeof w);
      const uint64_t marks = non_text_bytes(w);
      if (marks != 0) return n + first_marked_byte(marks);
    }
  }
  while (n < ahead && text.is_text[p[n]]) ++n;
  return n;
}

// Operand bytes of the codes that convert_stretch moves itself; NOT_IN_STRETCH
// for the rest, which the general loop handles.
constexpr uint8_t NOT_IN_STRETCH = 0xFF;

constexpr uint8_t stretch_operands(uint8_t code) {
  switch (code) {
    case format::CODE_E8:
    case format::CODE_SOFT_RETURN:
    case format::CODE_SPACE:
    case format::CODE_SPACE_1:
    case format::CODE_SPACE_2:
    case format::CODE_SPACE_3:
    case format::CODE_SOFT_HYPHEN:
    case format::CODE_SOFT_HYPHEN_EA:
    case format::CODE_EB:
    case format::CODE_EC:
    case format::CODE_ED:
    case format::CODE_PAGE_BREAK:
    case format::CODE_SPACE_N:
      return 0;
    case format::CODE_ATTRIBUTES:
    case format::CODE_TAB:
    case format::CODE_F3:
    case format::CODE_F7:
    case format::CODE_F9:
    case format::CODE_FB:
    case format::CODE_FF:
      return 1;
    case format::CODE_F6:
    case format::CODE_F8:
      return 3;
    default:
      return NOT_IN_STRETCH;
  }
}

struct StretchTable {
  uint8_t operands[256];
};

constexpr StretchTable make_stretch_table() {
  StretchTable t = {};
  for (int code = 0; code < 256; ++code) t.operands[code] = stretch_operands(static_cast<uint8_t>(code));
  return t;
}

constexpr StretchTable STRETCH = make_stretch_table();

// Codes that a run of bytes copied unchanged can pass over without stopping
// (when codes are stored as they are): the length of the code with its
// operands, or 0 for codes that need more than a copy.
struct RunCodes {
  uint8_t length[256];
};

constexpr RunCodes make_run_codes() {
  RunCodes t = {};
  for (int code = format::CODE_FIRST; code < 256; ++code) {
    const uint8_t operands = stretch_operands(static_cast<uint8_t>(code));
    const bool line_end = code == format::CODE_SOFT_RETURN || code == format::CODE_E8;
    if (operands != NOT_IN_STRETCH && !line_end && code != format::CODE_F3) {
      t.length[code] = static_cast<uint8_t>(1 + operands);
    }
  }
  return t;
}

constexpr RunCodes RUN_CODES = make_run_codes();

// Moves the run of bytes at in[0] (a text byte) that are copied unchanged to
// out[0], and returns its length: text, judged and stored eight bytes at a
// time, and, when codes are stored as they are, the codes of RUN_CODES with
// their operands (`last` gets the last of them). It stops before the first
// other byte, and at `limit` bytes, which both sides must have room for plus
// eight: a word stored whole may carry up to seven bytes after the run,
// which the caller clears. Each code and its operands lie wholly before
// `limit`.
size_t move_plain_run(const uint8_t* in, uint8_t* out, size_t limit, const TextBytes& text,
                      uint16_t& last) {
  if (!text.by_words) {
    size_t n = 0;
    for (; n < limit && text.is_text[in[n]]; ++n) out[n] = in[n];
    return n;
  }
  size_t n = 0;
  for (;;) {
    uint64_t marks = 0;
    for (uint64_t w; n < limit; n += sizeof w) {
      std::memcpy(&w, in + n, sizeof w);
      std::memcpy(out + n, &w, sizeof w);
      marks = non_text_bytes(w);
      if (marks != 0) break;
    }
    if (marks == 0) return limit;
    const size_t at = n + first_marked_byte(marks);
    if (at >= limit) return limit;
    const size_t length = RUN_CODES.length[in[at]];
    if (length == 0 || at + length > limit) return at;
    // The code may end its word, so it goes again with its operands (whatever
    // their values), in four bytes: those after them are bytes of the run or
    // lie within the eight that the caller clears.
    std::memcpy(out + at, in + at, 4);
    last = in[at];
    n = at + length;
  }
}

// Whether a chunk that starts with byte b stops at once.
bool stops_chunks(uint8_t b) {
  static constexpr auto STOPS = [] {
    std::array<bool, 256> t = {};
    t[format::BODY_END] = true;
    for (int code = format::CODE_FIRST; code < 256; ++code) {
      t[code] = !copied_alone(static_cast<uint8_t>(code)) && !copied_with_operand(static_cast<uint8_t>(code));
    }
    return t;
  }();
  return STOPS[b];
}

// Where the chunk moves stand: in the read buffer, in the write buffer, and
// the start there of the unit (the line) being built.
struct ChunkRun {
  size_t in = 0;
  size_t out = 0;
  size_t unit = 0;
  uint16_t last = 0;
};

// A paragraph's end and the next one's format as most documents have them:
// the hard return, the format end repeating the open format's bytes, and
// the format begin. The conversion copies them as they stand.
constexpr size_t SEAM_END = 1;                                       // the format end
constexpr size_t SEAM_BEGIN = SEAM_END + 1 + format::PARAGRAPH_FORMAT_SIZE;  // the format begin
constexpr size_t PARAGRAPH_SEAM = SEAM_BEGIN + 1 + format::PARAGRAPH_FORMAT_SIZE;

bool plain_seam_at(const uint8_t* p, const ConversionState& c) {
  return p[0] == format::CODE_HARD_RETURN && p[SEAM_END] == format::CODE_FORMAT_END &&
         p[SEAM_BEGIN] == format::CODE_FORMAT_BEGIN && c.format_open &&
         std::memcmp(p + SEAM_END + 1, c.saved_format, format::PARAGRAPH_FORMAT_SIZE) == 0;
}

// Moves WIDTH bytes at a time from in[r.in] to out[r.out] while they are
// text or codes copied as they stand, the line ends among them handed on
// where they are: a unit built in the write buffer is handed on by starting
// the next one after it. It stops at the first byte that needs more (see
// ChunkMarks), and before a chunk that would take the byte at `in_end`
// (which must stay for the take after the move) or need more room than the
// write buffer, or the staging area, has for the unit. Bytes stored beyond
// the stop lie in the write buffer's free part. Where `seams` says so (the
// formats are whole), a plain paragraph seam does not stop it: it is copied
// and handed on as the single steps would, and the moves go on after it.
template <size_t WIDTH, ChunkMarks (*MARKS)(const uint8_t*, uint8_t*)>
[[gnu::always_inline]] inline void move_chunks(const uint8_t* in, size_t in_end, uint8_t* out, ChunkRun& r,
                                               ConversionState& c, bool seams) {
  // Input and output move together: positions are kept in `out`, and
  // in + from_out is where a byte of `out` came from.
  const uint8_t* const from_out = in + r.in - r.out;
  size_t o = r.out;
  const size_t in_limit = o + (in_end - 1 - r.in);
  size_t unit = r.unit;
  size_t limit = std::min({in_limit, WRITE_BUFFER_SIZE, unit + STAGING_SIZE});
  uint16_t last = r.last;
  // The last whole chunk moved that has a code, a line end: whether a chunk
  // has one is as hard to foresee as the text, so only where it is, is kept
  // (without a branch), and the byte itself found at the end. Each is its
  // place and its marks in one word (place << 32 | marks; 0: none yet), so
  // that the loop's values stay in registers.
  uint64_t code_chunk = 0;
  uint64_t line_chunk = 0;
  const auto place = [](uint64_t chunk) { return static_cast<size_t>(chunk >> 32); };
  const auto marks = [](uint64_t chunk) { return static_cast<uint32_t>(chunk); };
  ChunkMarks m;
  for (;;) {
    if (o + WIDTH > limit) {
      // The unit's room may have moved on with a line end.
      if (line_chunk != 0) unit = place(line_chunk) + std::bit_width(marks(line_chunk));
      limit = std::min({in_limit, WRITE_BUFFER_SIZE, unit + STAGING_SIZE});
      if (o + WIDTH > limit) {
        m = {};
        break;
      }
    }
    m = MARKS(from_out + o, out + o);
    if (m.stops != 0) {
      const size_t at = o + static_cast<size_t>(std::countr_zero(m.stops));
      if (!seams || at + PARAGRAPH_SEAM > limit || !plain_seam_at(from_out + at, c)) break;
      // The paragraph's last line is handed on after the format end, and
      // the seam's last code is where the moves go on; what the chunks
      // before it had is of no more account.
      std::memcpy(out + at, from_out + at, PARAGRAPH_SEAM);
      std::memcpy(c.saved_format, from_out + at + SEAM_BEGIN + 1, format::PARAGRAPH_FORMAT_SIZE);
      last = format::CODE_FORMAT_BEGIN;
      code_chunk = 0;
      line_chunk = 0;
      unit = at + SEAM_BEGIN;
      o = at + PARAGRAPH_SEAM;
      limit = std::min({in_limit, WRITE_BUFFER_SIZE, unit + STAGING_SIZE});
      continue;
    }
    const uint64_t here = uint64_t{o} << 32;
    code_chunk = m.codes != 0 ? here | m.codes : code_chunk;
    line_chunk = m.line_ends != 0 ? here | m.line_ends : line_chunk;
    o += WIDTH;
  }
  // The bytes of the last chunk before its stop (all of them: none moved).
  const uint32_t before = (m.stops & (0u - m.stops)) - 1;
  if ((m.codes & before) != 0) {
    last = out[o + std::bit_width(m.codes & before) - 1];
  } else if (code_chunk != 0) {
    last = out[place(code_chunk) + std::bit_width(marks(code_chunk)) - 1];
  }
  if ((m.line_ends & before) != 0) {
    unit = o + std::bit_width(m.line_ends & before);
  } else if (line_chunk != 0) {
    unit = place(line_chunk) + std::bit_width(marks(line_chunk));
  }
  if (m.stops != 0) o += static_cast<size_t>(std::countr_zero(m.stops));
  r.in += o - r.out;
  r.out = o;
  r.unit = unit;
  r.last = last;
}

void move_chunks_16(const uint8_t* in, size_t in_end, uint8_t* out, ChunkRun& r, ConversionState& c,
                    bool seams) {
  move_chunks<16, copy_chunk_16>(in, in_end, out, r, c, seams);
}

#if defined(DOCCONV_CHUNKS_32)
[[gnu::target("avx2")]] void move_chunks_32(const uint8_t* in, size_t in_end, uint8_t* out, ChunkRun& r,
                                            ConversionState& c, bool seams) {
  move_chunks<32, copy_chunk_32>(in, in_end, out, r, c, seams);
}
#endif

// The bulk of a body, moved with the stream positions held in locals: runs of
// text, the codes copied alone or with one or three operand bytes, 0xF3 with
// its operand dropped, and the line ends that hand the staging area on. Each
// move is exactly what the single steps of the general loop would do. It
// stops at the first byte that it leaves to the general loop (another code,
// the end byte, a text byte of versions 0 and 1 read as a code, or a move
// that would need the read buffer refilled or more room than the staging
// area has), with the streams as the single steps would leave them there.
void convert_stretch(RunState& rs, const TextBytes& text) {
  ConversionStreams& s = rs.streams;
  if (rs.result_code != 0 || s.block_size != 1 || s.hold_staging || bytes_ahead(rs) == 0) return;
  // Bytes beyond the staging position must be zero: the word-wise moves store
  // past a run's end and clear that again.
  if (s.staging_used > s.staging_position) return;
  ConversionState& c = rs.conversion;
  // Held in locals: the stores below are of bytes, which may alias anything.
  uint8_t* const in = s.block;
  uint8_t* const staging = s.staging;
  const uint8_t code_low = c.code_low;
  const uint8_t code_high = c.code_high;
  const uint8_t shift = c.code_shift;
  size_t start = s.record;  // the byte whose offset s.offset holds
  // Bytes at data_end and beyond are not in the buffer: taking one refills.
  const size_t data_end = s.read_position + static_cast<size_t>(s.available);
  size_t pos = start;
  size_t out = s.staging_position;
  uint16_t last = s.last_record;
  // The unit being built (the line) lies at `unit`, `out` bytes long, and
  // may grow to `cap` bytes there. A unit that starts with the write buffer
  // free for all of it is built straight in the write buffer, where its
  // hand-on is then only a count: that is where the staging area would have
  // copied it. Otherwise (or once it outgrows that room) it is built in the
  // staging area, which is zero after it.
  uint8_t* unit = staging;
  size_t cap = STAGING_SIZE;
  bool direct = false;
  const auto begin_unit = [&] {
    unit = s.write_block + s.write_position;
    cap = std::min<size_t>(STAGING_SIZE, s.write_free);
    direct = true;
  };
  const auto to_staging = [&] {
    std::memcpy(staging, unit, out);
    unit = staging;
    cap = STAGING_SIZE;
    direct = false;
  };
  if (out <= s.write_free) {
    // A unit begun by the general loop (a format, say) moves over too.
    std::memcpy(s.write_block + s.write_position, staging, out);
    std::memset(staging, 0, out);
    begin_unit();
  }
  // The byte at `pos` is the current record: a single byte, not yet moved.
  const auto settle = [&](size_t record) {
    if (direct) to_staging();
    s.offset = static_cast<uint16_t>(s.offset + (pos - start));
    start = pos;
    s.record = record;
    s.record_end = pos + 1;
    s.read_position = pos + 1;
    s.available = static_cast<int16_t>(data_end - pos - 1);
    s.staging_position = out;
    s.staging_free = static_cast<uint16_t>(STAGING_SIZE - out);
    s.staging_used = out;
    s.last_record = last;
  };
  // Room for n more bytes of the unit: a unit outgrowing the write buffer's
  // room goes on in the staging area; false when that has no room either.
  const auto room_for = [&](size_t n) {
    if (n > cap - out && direct) to_staging();
    return n <= cap - out;
  };
  // Hands the unit on, `record` being the current record as the single
  // steps leave it there; false when that fails (the result code says why).
  // Inlined by force: it runs at every line end, and the compiler would
  // otherwise call it.
  const auto hand_on = [&](size_t record) __attribute__((always_inline)) {
    if (direct) {
      s.write_position += out;
      s.write_free = static_cast<uint16_t>(s.write_free - out);
    } else {
      settle(record);
      flush_staging(rs);
      if (rs.result_code != 0) return false;
    }
    out = 0;
    begin_unit();
    return true;
  };
  constexpr size_t WORD = sizeof(uint64_t);
  // Paragraph seams are moved by the chunk moves where formats are whole.
  const bool seams = format_size(rs) == format::PARAGRAPH_FORMAT_SIZE;
  for (;;) {
    // A byte that the chunk moves would stop at straight away is left to
    // the steps below (after a paragraph's end, the next one's format).
    if (text.by_words && direct && !stops_chunks(in[pos])) {
      ChunkRun r{pos, s.write_position + out, s.write_position, last};
#if defined(DOCCONV_CHUNKS_32)
      if (text.chunk_width == 32) {
        move_chunks_32(in, data_end, s.write_block, r, c, seams);
      } else {
        move_chunks_16(in, data_end, s.write_block, r, c, seams);
      }
#else
      move_chunks_16(in, data_end, s.write_block, r, c, seams);
#endif
      pos = r.in;
      last = r.last;
      if (r.unit != s.write_position) {
        s.write_position = r.unit;
        s.write_free = static_cast<uint16_t>(WRITE_BUFFER_SIZE - r.unit);
        begin_unit();
      }
      out = r.out - r.unit;
    }
    const uint8_t b = in[pos];
    if (b < code_low || b > code_high) {
      if (!text.is_text[b]) break;
      // The byte after the run is taken next, so it must be in the buffer;
      // the run must fit the unit's room. Both limits leave a word's room.
      const size_t in_left = data_end - pos;
      if (in_left <= WORD + 1 || !room_for(WORD + 1)) break;
      const size_t limit = std::min(in_left - 1 - WORD, cap - out - WORD);
      uint16_t run_last = last;
      const size_t n = move_plain_run(in + pos, unit + out, limit, text, run_last);
      if (n == limit && text.is_text[in[pos + n]]) {
        // The run goes on beyond what is safe to move here: its end is the
        // general loop's to find, from its start again.
        if (!direct) std::memset(unit + out, 0, n + WORD);
        break;
      }
      if (!direct) std::memset(unit + out + n, 0, WORD);
      last = run_last;
      out += n;
      pos += n;
      continue;
    }
    const uint8_t code = static_cast<uint8_t>(b + shift);
    if (code == format::CODE_HARD_RETURN || code == format::CODE_FORMAT_BEGIN) {
      // The paragraph's end and the next one's format, as the general loop
      // moves them: the hard return, a format end right after it (its own
      // bytes dropped, the open format closed with its saved bytes), and a
      // format begin (closing an open format first, then opening its own).
      const size_t size = format_size(rs);
      const bool hard_return = code == format::CODE_HARD_RETURN;
      const bool closes =
          hard_return && pos + 1 < data_end && code_of(rs, in[pos + 1]) == format::CODE_FORMAT_END;
      const size_t taken = hard_return ? (closes ? 2 + size : 1) : 1 + size;
      constexpr size_t FORMAT_UNIT = 1 + format::PARAGRAPH_FORMAT_SIZE;
      const size_t most = 1 + FORMAT_UNIT + (hard_return ? 0 : FORMAT_UNIT);
      if (pos + taken >= data_end || !room_for(most)) break;
      in[pos] = code;
      last = code;
      const auto put_format = [&](uint8_t format_code, const uint8_t* bytes) {
        unit[out] = format_code;
        std::memcpy(unit + out + 1, bytes, format::PARAGRAPH_FORMAT_SIZE);
        out += FORMAT_UNIT;
      };
      if (hard_return) {
        unit[out++] = code;
        if (closes) {
          last = format::CODE_FORMAT_END;
          if (c.format_open) put_format(format::CODE_FORMAT_END, c.saved_format);
          c.format_open = false;
        }
      } else {
        if (c.format_open) {
          unit[out++] = format::CODE_HARD_RETURN;
          put_format(format::CODE_FORMAT_END, c.saved_format);
        }
        c.format_open = true;
        // A whole format goes out from the input: read back from the saved
        // copy just stored, it would wait for those stores.
        if (size == format::PARAGRAPH_FORMAT_SIZE) {
          std::memcpy(c.saved_format, in + pos + 1, format::PARAGRAPH_FORMAT_SIZE);
          put_format(format::CODE_FORMAT_BEGIN, in + pos + 1);
        } else {
          std::memcpy(c.saved_format, in + pos + 1, size);
          put_format(format::CODE_FORMAT_BEGIN, c.saved_format);
        }
      }
      pos += taken;
      // The paragraph's last line is a unit: hand it on.
      if (hard_return && !hand_on(pos)) return;
      continue;
    }
    const size_t operands = STRETCH.operands[code];
    if (operands == NOT_IN_STRETCH || pos + operands + 1 >= data_end) break;
    const size_t moved = code == format::CODE_F3 ? 0 : 1 + operands;
    if (!room_for(moved)) break;
    in[pos] = code;
    last = code;
    switch (moved) {
      case 1: unit[out] = code; break;
      case 2: std::memcpy(unit + out, in + pos, 2); break;
      case 4: std::memcpy(unit + out, in + pos, 4); break;
      default: break;
    }
    out += moved;
    // The line is a unit: hand it on (the code taken, not yet the byte after).
    const bool line_end = code == format::CODE_SOFT_RETURN || code == format::CODE_E8;
    if (line_end && !hand_on(pos + 1)) return;
    pos += 1 + operands;
  }
  settle(pos);
}

// Handles the code at the current record (already re-coded there). Returns
// false when the handler has taken the next byte itself.
bool convert_code(RunState& rs, uint8_t code) {
  switch (code) {
    case format::CODE_E0_RECORD:
      copy_byte(rs);
      copy_length_record(rs);
      break;
    case format::CODE_HEADER_STRINGS:
    case format::CODE_FOOTER_STRINGS:
    case format::CODE_FE_RECORD:
      // Only at their places before the body.
      rs.result_code = RESULT_UNKNOWN_CODE;
      break;
    case format::CODE_E3_RECORD:
      convert_e3_record(rs);
      break;
    case format::CODE_E8:
    case format::CODE_SOFT_RETURN:
      copy_byte(rs);
      flush_staging(rs);
      break;
    case format::CODE_HARD_RETURN:
      convert_hard_return(rs);
      return false;
    case format::CODE_ATTRIBUTES:
    case format::CODE_TAB:
    case format::CODE_F7:
    case format::CODE_F9:
    case format::CODE_FB:
    case format::CODE_FF:
      copy_with_operands(rs, 1);
      break;
    case format::CODE_F3:
      // Version 10 has no such code: it goes with its operand.
      take_record(rs, 1);
      break;
    case format::CODE_FORMAT_BEGIN:
      begin_format(rs);
      break;
    case format::CODE_FORMAT_END:
      // Not after a hard return: the paragraph is ended here.
      emit_byte(rs, format::CODE_HARD_RETURN);
      end_format(rs);
      break;
    case format::CODE_F6:
    case format::CODE_F8:
      copy_with_operands(rs, 3);
      break;
    case format::CODE_FC_BLOCK:
    case format::CODE_FD_BLOCK:
      convert_block(rs, code);
      break;
    default:
      // 0xE4..0xE7, 0xE9..0xEE and 0xFA: the code alone. The count byte that
      // may follow 0xFA is met as an ordinary body byte.
      copy_byte(rs);
      break;
  }
  return true;
}

}  // namespace

void emit_format(RunState& rs, uint8_t code) {
  emit_byte(rs, code);
  emit_bytes(rs, rs.conversion.saved_format, format::PARAGRAPH_FORMAT_SIZE);
}

void begin_format(RunState& rs) {
  ConversionState& c = rs.conversion;
  const uint8_t size = format_size(rs);
  take_record(rs, size);
  if (rs.result_code != 0) return;
  if (c.format_open) {
    emit_byte(rs, format::CODE_HARD_RETURN);
    emit_format(rs, format::CODE_FORMAT_END);
  }
  c.format_open = true;
  // Formats of three bytes have no indent: it stays 0 from the reset.
  std::memcpy(c.saved_format, rs.streams.block + rs.streams.record, size);
  rs.streams.record += size;
  emit_format(rs, format::CODE_FORMAT_BEGIN);
}

void end_format(RunState& rs) {
  ConversionState& c = rs.conversion;
  take_record(rs, format_size(rs));
  if (rs.result_code != 0) return;
  if (c.format_open) {
    emit_format(rs, format::CODE_FORMAT_END);
    c.format_open = false;
  }
}

void convert_fe_record(RunState& rs) {
  if (rs.result_code != 0) return;
  emit_byte(rs, format::CODE_FE_RECORD);
  if (rs.conversion.version >= 5 && current_byte(rs) == format::CODE_FE_RECORD) {
    copy_length_record(rs);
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

void convert_body(RunState& rs) {
  if (rs.result_code != 0) return;
  ConversionStreams& s = rs.streams;
  ConversionState& c = rs.conversion;
  if (code_of(rs, current_byte(rs)) != format::CODE_FORMAT_BEGIN) {
    // Version 10 bodies open with a paragraph format.
    emit_format(rs, format::CODE_FORMAT_BEGIN);
    c.format_open = true;
  }
  const TextBytes text = text_bytes(c);
  for (;;) {
    if (c.widest_chunk != 0) convert_stretch(rs, text);
    if (rs.result_code != 0) return;
    const uint8_t b = current_byte(rs);
    bool take_next = true;
    if (b < c.code_low || b > c.code_high) {
      if (b == format::BODY_END) return;
      if (c.code_shift != 0 && b >= format::CODE_FIRST) {
        // A text byte of versions 0 and 1 that version 10 would read as a
        // code: the document cannot be carried over faithfully.
        s.last_record = b;
        rs.result_code = RESULT_UNKNOWN_CODE;
        return;
      }
      // Text: the whole run of text bytes that the read buffer holds goes
      // at once, and the byte after it is taken.
      copy_byte_run(rs, text_run_length(rs, text));
      continue;
    } else {
      const uint8_t code = code_of(rs, b);
      // Re-coded in place, so that copying the code writes its new value.
      s.block[s.record] = code;
      s.last_record = code;
      take_next = convert_code(rs, code);
    }
    if (take_next) take_record(rs, 1);
  }
}

}  // namespace updater
