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

#include "format/body_bytes.h"
#include "format/format.h"

namespace updater {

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

// Copies the run at in to out, up to `limit` bytes (both sides hold that
// many), and returns its length: `limit` when no byte stops it. Bytes after
// the run, up to fifteen and within `limit`, may be stored too.
inline size_t copy_plain(const uint8_t* in, uint8_t* out, size_t limit, const BodyStops& t) {
  size_t n = 0;
#if defined(__SSE2__)
  if (t.by_16) {
    for (; n + 16 <= limit; n += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
      const uint32_t stops = format::stop_bits(format::plain_of_16(v));
      if (stops != 0) return n + static_cast<size_t>(__builtin_ctz(stops));
    }
  }
#endif
  for (; n < limit && !t.stop[in[n]]; ++n) out[n] = in[n];
  return n;
}

}  // namespace updater
