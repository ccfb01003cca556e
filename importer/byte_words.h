// Eight bytes at a time: the hot loops of the reader, the layout analysis
// and the translation look at a word of text in a few operations and step
// byte by byte only at the bytes that mean something more than a letter.
// Each test below marks a byte with its bit 7 (0x80) and is exact for every
// byte of the word: no carry or borrow runs from one byte into the next.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The index of the first marked byte of a non-zero mark word.
inline size_t first_marked(uint64_t marks) { return static_cast<size_t>(std::countr_zero(marks)) >> 3; }

}  // namespace importer
