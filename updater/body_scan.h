// The scan of a body: the run of bytes from here on that go out exactly as
// they came in, with nothing else to do: the text bytes and the codes
// 0xE4..0xF0 (word spaces, soft hyphens, page breaks, the returns), a third
// of a document's bytes. Every other byte stops the run: the end byte 0, the
// codes that have operands or a rule of their own, 0xFA (copied alone too,
// but rare enough that judging it apart would cost more than it saves), and
// in versions 0 and 1 every code (they are stored 0x60 below their values)
// and the bytes 0xE0 and above, which later versions would read as codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace updater {

#if defined(__SSE2__)
// 0xFF in byte i where byte i of v stops the run (the end byte 0, the
// records 0xE0..0xE3 and the codes from 0xF1 on), 0 where it continues it,
// for codes stored as they are: five operations.
inline __m128i stops_of_16(__m128i v) {
  const auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  // Plus 0x7F, the end byte and the codes from 0xF1 on are 0x70..0x7F, and
  // read as signed every other byte is below: 0x01..0x80 are negative,
  // 0x81..0xF0 are 0x00..0x6F.
  const __m128i high = _mm_cmpgt_epi8(_mm_add_epi8(v, set(0x7F)), set(0x6F));
  // 0xE0..0xE3: the records and the codes of the lines records.
  const __m128i records = _mm_cmpeq_epi8(_mm_and_si128(v, set(0xFC)), set(format::CODE_E0_RECORD));
  return _mm_or_si128(high, records);
}

// A bit for each byte that stops the run, the first byte in the lowest bit.
inline uint32_t stop_mask(__m128i stops) { return static_cast<uint32_t>(_mm_movemask_epi8(stops)); }

// Copies the sixteen bytes at in + n to out + n; their stop bits.
inline uint32_t copy_16(const uint8_t* in, uint8_t* out, size_t n) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
  return stop_mask(stops_of_16(v));
}
#endif

struct BodyStops {
  bool stop[256];
  // Codes are stored as they are: sixteen bytes can be judged at once.
  bool by_16;
};

constexpr BodyStops make_body_stops(bool shifted) {
  BodyStops t = {};
  t.by_16 = !shifted;
  t.stop[format::BODY_END] = true;
  for (int b = format::CODE_FIRST; b < 256; ++b) {
    const bool alone = b >= format::CODE_SPACE && b <= format::CODE_SOFT_RETURN;
    t.stop[b] = shifted || !alone;
  }
  if (shifted) {
    for (int b = format::CODE_FIRST - format::CODE_SHIFT_OLD; b <= 0xFF - format::CODE_SHIFT_OLD; ++b) {
      t.stop[b] = true;
    }
  }
  return t;
}

inline constexpr BodyStops BODY_STOPS = make_body_stops(false);
inline constexpr BodyStops BODY_STOPS_SHIFTED = make_body_stops(true);

// The run's bytes from n on, one at a time.
inline size_t copy_plain_bytes(const uint8_t* in, uint8_t* out, size_t n, size_t limit, const BodyStops& t) {
  for (; n < limit && !t.stop[in[n]]; ++n) out[n] = in[n];
  return n;
}

// Copies the run at in to out, up to `limit` bytes (both sides hold that
// many), and returns its length: `limit` when no byte stops it. Bytes after
// the run, up to thirty-one and within `limit`, may be stored too.
inline size_t copy_plain(const uint8_t* in, uint8_t* out, size_t limit, const BodyStops& t) {
#if defined(__SSE2__)
  if (t.by_16) {
    if (limit < 16) return copy_plain_bytes(in, out, 0, limit, t);
    size_t n = 0;
    // Thirty-two bytes a step, judged with one test: most of a document's
    // bytes lie in runs longer than that, and a run that ends sooner costs
    // the step no more than a shorter one would.
    for (; n + 32 <= limit; n += 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 16), b);
      const __m128i stops_a = stops_of_16(a);
      const __m128i stops_b = stops_of_16(b);
      if (stop_mask(_mm_or_si128(stops_a, stops_b)) != 0) {
        return n + static_cast<size_t>(__builtin_ctz(stop_mask(stops_a) | stop_mask(stops_b) << 16));
      }
    }
    if (n + 16 <= limit) {
      const uint32_t bits = copy_16(in, out, n);
      if (bits != 0) return n + static_cast<size_t>(__builtin_ctz(bits));
      n += 16;
    }
    if (n == limit) return limit;
    // The last few bytes: the sixteen that end at the limit, of which those
    // before n are passed already (and stored again as they were).
    const size_t at = limit - 16;
    const uint32_t bits = copy_16(in, out, at) >> (n - at);
    return bits != 0 ? n + static_cast<size_t>(__builtin_ctz(bits)) : limit;
  }
#endif
  return copy_plain_bytes(in, out, 0, limit, t);
}

}  // namespace updater
