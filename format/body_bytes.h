// Body bytes judged sixteen at a time (codes stored as they are, versions 2
// and later): which of them belong to the stretch of a body that is copied
// or read as it stands, the text bytes and the codes 0xE4..0xF0 (word
// spaces, soft hyphens, page breaks, the returns), and which stop it: the
// end byte 0, the records 0xE0..0xE3 and the codes from 0xF1 on.
#pragma once

#include <cstdint>

#include "format/format.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace format {

// 0xFF in byte i where byte i of v continues the stretch, 0 where it stops it.
inline __m128i plain_of_16(__m128i v) {
  const auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  // Less one, the bytes 0x01..0xF0 are 0x00..0xEF, and nothing of them is
  // left above 0xEF; the end byte (0xFF less one) and the codes from 0xF1 on
  // are.
  const __m128i up_to_f0 =
      _mm_cmpeq_epi8(_mm_subs_epu8(_mm_add_epi8(v, set(0xFF)), set(0xEF)), _mm_setzero_si128());
  // 0xE0..0xE3: the records and the codes of the lines records.
  const __m128i records = _mm_cmpeq_epi8(_mm_and_si128(v, set(0xFC)), set(CODE_E0_RECORD));
  return _mm_andnot_si128(records, up_to_f0);
}

// A bit for each byte that stops the stretch, the first byte in the lowest bit.
inline uint32_t stop_bits(__m128i plain) { return ~static_cast<uint32_t>(_mm_movemask_epi8(plain)) & 0xFFFF; }

}  // namespace format

#endif
