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
// 0xFF in byte i where byte i of v continues the run (a text byte or one of
// the codes 0xE4..0xF0), 0 where it stops it (the end byte 0, the records
// 0xE0..0xE3 and the codes from 0xF1 on), for codes stored as they are.
inline __m128i plain_of_16(__m128i v) {
  const auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  // Less one, the bytes 0x01..0xF0 are 0x00..0xEF, and nothing of them is
  // left above 0xEF; the end byte (0xFF less one) and the codes from 0xF1 on
  // are.
  const __m128i up_to_f0 =
      _mm_cmpeq_epi8(_mm_subs_epu8(_mm_add_epi8(v, set(0xFF)), set(0xEF)), _mm_setzero_si128());
  // 0xE0..0xE3: the records and the codes of the lines records.
  const __m128i records = _mm_cmpeq_epi8(_mm_and_si128(v, set(0xFC)), set(format::CODE_E0_RECORD));
  return _mm_andnot_si128(records, up_to_f0);
}

// A bit for each byte that stops the run, the first byte in the lowest bit.
inline uint32_t stop_bits(__m128i plain) { return ~static_cast<uint32_t>(_mm_movemask_epi8(plain)) & 0xFFFF; }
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
// the run, up to fifteen and within `limit`, may be stored too.
inline size_t copy_plain(const uint8_t* in, uint8_t* out, size_t limit, const BodyStops& t) {
  size_t n = 0;
#if defined(__SSE2__)
  if (t.by_16) {
    if (limit < 16) return copy_plain_bytes(in, out, 0, limit, t);
    const size_t last = limit - 16;
    for (; n <= last; n += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
      const uint32_t plain = static_cast<uint32_t>(_mm_movemask_epi8(plain_of_16(v)));
      if (plain != 0xFFFF) return n + static_cast<size_t>(__builtin_ctz(~plain));
    }
    if (n < limit) {
      // The last few bytes: the sixteen that end at the limit, of which
      // those before n are passed already (and stored again as they were).
      const size_t at = limit - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
      const uint32_t stops = stop_bits(plain_of_16(v)) >> (n - at);
      return stops != 0 ? n + static_cast<size_t>(__builtin_ctz(stops)) : limit;
    }
  }
#endif
  return copy_plain_bytes(in, out, n, limit, t);
}

}  // namespace updater
