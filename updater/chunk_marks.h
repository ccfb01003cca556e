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

#if defined(__SSE2__)
inline ChunkMarks marks_of_16(__m128i v) {
  const auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const auto bits = [](__m128i x) { return static_cast<uint32_t>(_mm_movemask_epi8(x)); };
  // b in lo..lo+span: b - lo (modulo 256) is at most span.
  const auto in_range = [&](int lo, int span) {
    const __m128i t = _mm_sub_epi8(v, set(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, set(span)), t);
  };
  const __m128i f0 = _mm_cmpeq_epi8(v, set(format::CODE_SOFT_RETURN));
  const __m128i codes = _mm_cmpeq_epi8(_mm_max_epu8(v, set(format::CODE_FIRST)), v);
  const __m128i zeros = _mm_cmpeq_epi8(v, _mm_setzero_si128());
  const __m128i alone = _mm_or_si128(_mm_or_si128(in_range(format::CODE_SPACE, format::CODE_PAGE_BREAK - format::CODE_SPACE), f0), _mm_cmpeq_epi8(v, set(format::CODE_SPACE_N)));
  const __m128i with_operand = in_range(format::CODE_ATTRIBUTES, format::CODE_TAB - format::CODE_ATTRIBUTES);
  // Byte i is an operand when byte i-1 takes one; byte 15 would have its
  // operand in the next chunk.
  const __m128i operands = _mm_slli_si128(with_operand, 1);
  const __m128i next_is_code = _mm_or_si128(_mm_srli_si128(codes, 1), _mm_slli_si128(set(0xFF), 15));
  const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(_mm_or_si128(alone, with_operand), codes),
                                                  _mm_andnot_si128(operands, zeros)),
                                     _mm_and_si128(with_operand, next_is_code));
  ChunkMarks m;
  m.stops = bits(stops);
  m.codes = bits(codes);
  m.line_ends = bits(_mm_or_si128(f0, _mm_cmpeq_epi8(v, set(format::CODE_E8))));
  return m;
}

inline ChunkMarks chunk_marks_16(const uint8_t* p) {
  return marks_of_16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The marks of the chunk at p, which is copied to out.
inline ChunkMarks copy_chunk_16(const uint8_t* p, uint8_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  return marks_of_16(v);
}
#else
inline ChunkMarks chunk_marks_16(const uint8_t* p) { return chunk_marks_bytes(p, 16); }

inline ChunkMarks copy_chunk_16(const uint8_t* p, uint8_t* out) {
  std::memcpy(out, p, 16);
  return chunk_marks_bytes(p, 16);
}
#endif

#if defined(DOCCONV_CHUNKS_32)
// Whether this processor has the instructions of chunk_marks_32.
inline bool have_chunks_32() { return __builtin_cpu_supports("avx2"); }

[[gnu::target("avx2")]] inline __m256i bytes_in_range(__m256i v, int lo, int span) {
  const __m256i t = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(static_cast<char>(span))), t);
}

[[gnu::target("avx2")]] inline __m256i bytes_equal(__m256i v, int b) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)));
}

[[gnu::target("avx2")]] inline __m256i code_bytes(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(format::CODE_FIRST))), v);
}

// v: the chunk; next: the bytes one place on.
[[gnu::target("avx2")]] inline ChunkMarks marks_of_32(__m256i v, __m256i next) {
  const __m256i f0 = bytes_equal(v, format::CODE_SOFT_RETURN);
  const __m256i codes = code_bytes(v);
  const __m256i alone = _mm256_or_si256(_mm256_or_si256(bytes_in_range(v, format::CODE_SPACE, format::CODE_PAGE_BREAK - format::CODE_SPACE), f0), bytes_equal(v, format::CODE_SPACE_N));
  const __m256i with_operand = bytes_in_range(v, format::CODE_ATTRIBUTES, format::CODE_TAB - format::CODE_ATTRIBUTES);
  const __m256i stops = _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(alone, with_operand), codes),
                                        _mm256_and_si256(with_operand, code_bytes(next)));
  const uint32_t zeros = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
  const uint32_t takes_operand = static_cast<uint32_t>(_mm256_movemask_epi8(with_operand));
  ChunkMarks m;
  // Byte i is an operand when byte i-1 takes one; byte 31 would have its
  // operand in the next chunk.
  m.stops = static_cast<uint32_t>(_mm256_movemask_epi8(stops)) | (zeros & ~(takes_operand << 1)) |
            (takes_operand & (uint32_t{1} << 31));
  m.codes = static_cast<uint32_t>(_mm256_movemask_epi8(codes));
  m.line_ends = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(f0, bytes_equal(v, format::CODE_E8))));
  return m;
}

// Reads p[32] too (whether the byte after the chunk is a code), which must
// be there.
[[gnu::target("avx2")]] inline ChunkMarks chunk_marks_32(const uint8_t* p) {
  return marks_of_32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)));
}

[[gnu::target("avx2")]] inline ChunkMarks copy_chunk_32(const uint8_t* p, uint8_t* out) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  return marks_of_32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)));
}
#endif

}  // namespace updater
