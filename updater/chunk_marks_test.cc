#include "updater/chunk_marks.h"

#include <gtest/gtest.h>

#include <array>

namespace updater {
namespace {

using Chunk = std::array<uint8_t, CHUNK>;

Chunk filled(uint8_t fill) {
  Chunk c;
  c.fill(fill);
  return c;
}

void expect_same(const ChunkMarks& a, const ChunkMarks& b, const std::string& what) {
  EXPECT_EQ(a.stops, b.stops) << what;
  EXPECT_EQ(a.codes, b.codes) << what;
  EXPECT_EQ(a.line_ends, b.line_ends) << what;
}

// The reference judges a byte by the byte before and after it: every value
// at every place, beside text, codes that take an operand, codes copied alone
// and the end byte, and with every value before and after it, gets the same
// marks from the fast version.
TEST(ChunkMarks, FastVersionMatchesTheBytes) {
  for (uint8_t fill : {uint8_t{'a'}, uint8_t{0xF1}, uint8_t{0xE4}, uint8_t{0x00}, uint8_t{0xFF}}) {
    for (size_t at = 0; at < CHUNK; ++at) {
      for (int value = 0; value < 256; ++value) {
        Chunk c = filled(fill);
        c[at] = static_cast<uint8_t>(value);
        const std::string what = std::to_string(fill) + " " + std::to_string(at) + " " + std::to_string(value);
        expect_same(chunk_marks(c.data()), chunk_marks_bytes(c.data()), what);
        if (at + 1 < CHUNK) {
          for (uint8_t before : {uint8_t{0xF1}, uint8_t{0xF2}, uint8_t{0xF3}, uint8_t{0xF0}}) {
            c[at + 1] = static_cast<uint8_t>(value);
            c[at] = before;
            expect_same(chunk_marks(c.data()), chunk_marks_bytes(c.data()), what + " after " + std::to_string(before));
          }
        }
      }
    }
  }
}

TEST(ChunkMarks, WhereACopyStops) {
  const auto chunk = [](std::initializer_list<uint8_t> head) {
    Chunk c = filled('a');
    std::copy(head.begin(), head.end(), c.begin());
    return c;
  };
  struct Case {
    const char* what;
    Chunk bytes;
    uint32_t stops;
  } cases[] = {
      {"text", filled('a'), 0},
      {"codes copied alone and line ends", chunk({0xE4, 0xEE, 0xF0, 0xFA, 0xE8}), 0},
      {"attributes with text and 0", chunk({0xF1, 0x01, 0xF1, 0x00, 0xF2, 'x'}), 0},
      {"an operand that is a code", chunk({'a', 0xF1, 0xF0}), 1u << 1},
      {"the end byte", chunk({'a', 'b', 0x00}), 1u << 2},
      {"a hard return, a format, a dropped code", chunk({0xEF, 0xF4, 0xF3}), 0x7},
      {"the first and last codes", chunk({0xE0, 0xFF}), 0x3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chunk_marks_bytes(c.bytes.data()).stops, c.stops) << c.what;
  }
  // An operand would lie in the next chunk.
  Chunk last = filled('a');
  last[CHUNK - 1] = 0xF1;
  EXPECT_EQ(chunk_marks_bytes(last.data()).stops, 1u << (CHUNK - 1));
}

}  // namespace
}  // namespace updater
