// Sixteen or thirty-two body bytes judged at once, for the body's bulk moves
// in documents whose codes are stored as they are (0xE0..0xFF): one bit per
// byte (bit i for byte i) says where a move that copies bytes unchanged must
// stop and which bytes are codes and line ends. The byte-by-byte version is
// the reference; sixteen bytes are judged in one SSE2 register where the
// processor has SSE2 (every x86-64), thirty-two in one AVX2 register where
// it has AVX2 (looked up when the program runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DOCCONV_CHUNKS_32 1
#endif

namespace updater {

struct ChunkMarks {
  // Bytes that a chunk starting with a code or text can be copied up to,
  // unchanged, but not through: codes that are not copied as they stand,
  // the end byte, and a code copied with its operand whose operand is a code
  // or lies beyond the chunk. Copied as they stand are the codes copied
  // alone (0xE4..0xEE, 0xF0, 0xFA) and those copied with one operand byte
  // (0xF1, 0xF2), whose operand may be text or 0.
  uint32_t stops = 0;
  uint32_t codes = 0;      // 0xE0 and above
  uint32_t line_ends = 0;  // 0xE8, 0xF0
};

constexpr bool is_code_byte(uint8_t b) { return b >= format::CODE_FIRST; }
constexpr bool is_line_end(uint8_t b) { return b == format::CODE_E8 || b == format::CODE_SOFT_RETURN; }
constexpr bool copied_alone(uint8_t b) {
  return (b >= format::CODE_SPACE && b <= format::CODE_PAGE_BREAK) || b == format::CODE_SOFT_RETURN ||
         b == format::CODE_SPACE_N;
}
constexpr bool copied_with_operand(uint8_t b) { return b == format::CODE_ATTRIBUTES || b == format::CODE_TAB; }

// `width` (at most 32) bytes at p.
inline ChunkMarks chunk_marks_bytes(const uint8_t* p, size_t width) {
  ChunkMarks m;
  for (size_t i = 0; i < width; ++i) {
    const uint8_t b = p[i];
    const uint32_t bit = uint32_t{1} << i;
    const bool operand = i > 0 && copied_with_operand(p[i - 1]);
    if (is_code_byte(b)) m.codes |= bit;
    if (is_line_end(b)) m.line_ends |= bit;
    if (is_code_byte(b) && !copied_alone(b) && !copied_with_operand(b)) m.stops |= bit;
    if (b == format::BODY_END && !operand) m.stops |= bit;
    if (copied_with_operand(b) && (i + 1 == width || is_code_byte(p[i + 1]))) m.stops |= bit;
  }
  return m;
}

// The marks from masks of the bytes' kinds (bit i for byte i of `width`):
// the rule of chunk_marks_bytes for all of them at once. not_copied: the
// codes copied neither alone nor with an operand.
constexpr ChunkMarks marks_of_kinds(uint32_t codes, uint32_t not_copied, uint32_t with_operand, uint32_t zeros,
                                    uint32_t line_ends, size_t width) {
  // Byte i is an operand when byte i-1 takes one; the last byte's operand
  // would lie in the next chunk.
  const uint32_t next_is_code = (codes >> 1) | (uint32_t{1} << (width - 1));
  ChunkMarks m;
  m.stops = not_copied | (zeros & ~(with_operand << 1)) | (with_operand & next_is_code);
  m.codes = codes;
  m.line_ends = line_ends;
  return m;
}

#if defined(__SSE2__)
inline ChunkMarks marks_of_16(__m128i v) {
  const auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const auto bits = [](__m128i x) { return static_cast<uint32_t>(_mm_movemask_epi8(x)); };
  // b in lo..lo+span: b - lo (modulo 256) is at most span.
  const auto in_range = [&](int lo, int span) {
    const __m128i t = _mm_sub_epi8(v, set(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, set(span)), t);
  };
  const __m128i soft_return = _mm_cmpeq_epi8(v, set(format::CODE_SOFT_RETURN));
  const __m128i codes = _mm_cmpeq_epi8(_mm_max_epu8(v, set(format::CODE_FIRST)), v);
  const __m128i alone = _mm_or_si128(
      _mm_or_si128(in_range(format::CODE_SPACE, format::CODE_PAGE_BREAK - format::CODE_SPACE), soft_return),
      _mm_cmpeq_epi8(v, set(format::CODE_SPACE_N)));
  const __m128i with_operand = in_range(format::CODE_ATTRIBUTES, format::CODE_TAB - format::CODE_ATTRIBUTES);
  return marks_of_kinds(bits(codes), bits(_mm_andnot_si128(_mm_or_si128(alone, with_operand), codes)),
                        bits(with_operand), bits(_mm_cmpeq_epi8(v, set(format::BODY_END))),
                        bits(_mm_or_si128(soft_return, _mm_cmpeq_epi8(v, set(format::CODE_E8)))), 16);
}

// The marks of the chunk at p, which is copied to out.
inline ChunkMarks copy_chunk_16(const uint8_t* p, uint8_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  return marks_of_16(v);
}
#else
inline ChunkMarks copy_chunk_16(const uint8_t* p, uint8_t* out) {
  std::memcpy(out, p, 16);
  return chunk_marks_bytes(p, 16);
}
#endif

#if defined(DOCCONV_CHUNKS_32)
// Whether this processor has the instructions of copy_chunk_32.
inline bool have_chunks_32() { return __builtin_cpu_supports("avx2"); }

// Helpers of marks_of_32: lambdas would not take on its instructions.
[[gnu::target("avx2")]] inline __m256i bytes_in_range(__m256i v, int lo, int span) {
  const __m256i t = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(static_cast<char>(span))), t);
}

[[gnu::target("avx2")]] inline __m256i bytes_equal(__m256i v, int b) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)));
}

[[gnu::target("avx2")]] inline uint32_t bits_32(__m256i x) { return static_cast<uint32_t>(_mm256_movemask_epi8(x)); }

// As marks_of_16, thirty-two bytes wide.
[[gnu::target("avx2")]] inline ChunkMarks marks_of_32(__m256i v) {
  const __m256i soft_return = bytes_equal(v, format::CODE_SOFT_RETURN);
  const __m256i first = _mm256_set1_epi8(static_cast<char>(format::CODE_FIRST));
  const __m256i codes = _mm256_cmpeq_epi8(_mm256_max_epu8(v, first), v);
  const __m256i alone = _mm256_or_si256(
      _mm256_or_si256(bytes_in_range(v, format::CODE_SPACE, format::CODE_PAGE_BREAK - format::CODE_SPACE), soft_return),
      bytes_equal(v, format::CODE_SPACE_N));
  const __m256i with_operand = bytes_in_range(v, format::CODE_ATTRIBUTES, format::CODE_TAB - format::CODE_ATTRIBUTES);
  return marks_of_kinds(bits_32(codes), bits_32(_mm256_andnot_si256(_mm256_or_si256(alone, with_operand), codes)),
                        bits_32(with_operand), bits_32(bytes_equal(v, format::BODY_END)),
                        bits_32(_mm256_or_si256(soft_return, bytes_equal(v, format::CODE_E8))), 32);
}

[[gnu::target("avx2")]] inline ChunkMarks copy_chunk_32(const uint8_t* p, uint8_t* out) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  return marks_of_32(v);
}
#endif

}  // namespace updater
