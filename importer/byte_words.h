// Many bytes at a time: the hot loops of the layout analysis and the
// translation look at eight or sixteen bytes of text in a few operations and
// step byte by byte only at the bytes that mean something more than a
// letter. Each word test below marks a byte with its bit 7 (0x80) and is
// exact for every byte of the word: no carry or borrow runs from one byte
// into the next.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace importer {

constexpr uint64_t BYTES_01 = 0x0101010101010101ull;
constexpr uint64_t BYTES_7F = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t BYTES_80 = 0x8080808080808080ull;

// The eight bytes at p in memory order, byte 0 the lowest.
inline uint64_t load_word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline void store_word(uint8_t* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

// 0x80 in each byte equal to `value`.
inline uint64_t bytes_equal(uint64_t w, uint8_t value) {
  uint64_t t = w ^ (BYTES_01 * value);
  return ~(((t & BYTES_7F) + BYTES_7F) | t) & BYTES_80;
}

// 0x80 in each byte whose low seven bits are at least `low` (1..0x7F).
inline uint64_t low7_at_least(uint64_t w, uint8_t low) {
  return ((w & BYTES_7F) + BYTES_01 * (0x80u - low)) & BYTES_80;
}

// The index of the first marked byte of a mark word; 8 when none is marked.
inline size_t first_marked(uint64_t marks) { return static_cast<size_t>(std::countr_zero(marks)) >> 3; }

// Bit i set for each byte i of a mark word that is marked.
inline uint32_t mark_bits(uint64_t marks) {
  return static_cast<uint32_t>(((marks & BYTES_80) * 0x0002040810204081ull) >> 56);
}

// Eight bytes of text as the translation sees them: each byte loses bit 7
// and a space (0x20 exactly) becomes `space_code`; the results are stored
// at `out`, and each byte that is neither a space nor a byte whose low seven
// bits are above 0x20 is marked.
inline uint64_t translate_word(const uint8_t* in, uint8_t* out, uint8_t space_code) {
  const uint64_t w = load_word(in);
  const uint64_t spaces = bytes_equal(w, ' ');
  store_word(out, (w & BYTES_7F) ^ ((spaces >> 7) * (' ' ^ space_code)));
  return ~(low7_at_least(w, 0x21) | spaces) & BYTES_80;
}

// Sixteen bytes of text at once. The translation's view: translate_word's,
// with bit i of the returned mask set for each marked byte i. The layout's
// view: bit i set for each byte i whose low seven bits are below 0x20. The
// word versions are the reference; where the processor has SSE2 (every
// x86-64) the same is done in one register.
inline uint32_t translate_16_words(const uint8_t* in, uint8_t* out, uint8_t space_code) {
  return mark_bits(translate_word(in, out, space_code)) | mark_bits(translate_word(in + 8, out + 8, space_code)) << 8;
}

inline uint32_t measure_16_words(const uint8_t* in) {
  return mark_bits(~low7_at_least(load_word(in), 0x20)) |
         mark_bits(~low7_at_least(load_word(in + 8), 0x20)) << 8;
}

#if defined(__SSE2__)
inline uint32_t translate_16(const uint8_t* in, uint8_t* out, uint8_t space_code) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x7F));
  const __m128i text = _mm_cmpgt_epi8(low, _mm_set1_epi8(0x20));
  const __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i flip = _mm_set1_epi8(static_cast<char>(' ' ^ space_code));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(low, _mm_and_si128(spaces, flip)));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(text, spaces))) & 0xFFFF;
}

inline uint32_t measure_16(const uint8_t* in) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x7F));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(low, _mm_set1_epi8(0x1F)))) & 0xFFFF;
}
#else
inline uint32_t translate_16(const uint8_t* in, uint8_t* out, uint8_t space_code) {
  return translate_16_words(in, out, space_code);
}
inline uint32_t measure_16(const uint8_t* in) { return measure_16_words(in); }
#endif

// The index of the first set bit of a 16-bit mask; 16 when none is set.
inline size_t first_of_16(uint32_t mask) { return static_cast<size_t>(std::countr_zero(mask | 0x10000u)); }

}  // namespace importer
