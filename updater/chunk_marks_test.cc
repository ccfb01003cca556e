#include "updater/chunk_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace updater {
namespace {

// A chunk and the byte after it (which must not change its marks, nor be
// stored).
using Bytes = std::array<uint8_t, 33>;

Bytes filled(uint8_t fill) {
  Bytes b;
  b.fill(fill);
  return b;
}

struct Version {
  size_t width;
  ChunkMarks (*copy)(const uint8_t*, uint8_t*);
};

std::vector<Version> fast_versions() {
  std::vector<Version> v = {{16, copy_chunk_16}};
#if defined(DOCCONV_CHUNKS_32)
  if (have_chunks_32()) v.push_back({32, copy_chunk_32});
#endif
  return v;
}

// The reference judges a byte with the ones before and after it: every value
// at every place (and after the chunk), among text, codes that take an
// operand, codes copied alone, the end byte and the highest code, and after
// each kind of code, gets the same marks from the fast versions, which copy
// the chunk and no more.
TEST(ChunkMarks, FastVersionsMatchTheBytes) {
  for (const Version& v : fast_versions()) {
    const auto expect_same = [&](const Bytes& b, const std::string& what) {
      Bytes copied = filled(0);
      const ChunkMarks fast = v.copy(b.data(), copied.data());
      EXPECT_TRUE(std::equal(b.begin(), b.begin() + v.width, copied.begin())) << v.width << ": " << what;
      EXPECT_EQ(copied[v.width], 0) << v.width << ": " << what;
      const ChunkMarks slow = chunk_marks_bytes(b.data(), v.width);
      EXPECT_EQ(fast.stops, slow.stops) << v.width << ": " << what;
      EXPECT_EQ(fast.codes, slow.codes) << v.width << ": " << what;
      EXPECT_EQ(fast.line_ends, slow.line_ends) << v.width << ": " << what;
    };
    for (uint8_t fill : {uint8_t{'a'}, uint8_t{0xF1}, uint8_t{0xE4}, uint8_t{0x00}, uint8_t{0xFF}}) {
      for (size_t at = 0; at <= v.width; ++at) {
        for (int value = 0; value < 256; ++value) {
          Bytes b = filled(fill);
          b[at] = static_cast<uint8_t>(value);
          const std::string what = std::to_string(fill) + " " + std::to_string(at) + " " + std::to_string(value);
          expect_same(b, what);
          if (at == 0) continue;
          for (uint8_t before : {uint8_t{0xF1}, uint8_t{0xF2}, uint8_t{0xF3}, uint8_t{0xF0}, uint8_t{'a'}}) {
            b[at - 1] = before;
            expect_same(b, what + " after " + std::to_string(before));
          }
        }
      }
    }
  }
}

TEST(ChunkMarks, WhereACopyStops) {
  const auto chunk = [](std::initializer_list<uint8_t> head) {
    Bytes b = filled('a');
    std::copy(head.begin(), head.end(), b.begin());
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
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
    EXPECT_EQ(chunk_marks_bytes(c.bytes.data(), 16).stops, c.stops) << c.what;
  }
  // An operand would lie in the next chunk.
  for (size_t width : {16, 32}) {
    Bytes last = filled('a');
    last[width - 1] = 0xF1;
    EXPECT_EQ(chunk_marks_bytes(last.data(), width).stops, 1u << (width - 1)) << width;
  }
}

}  // namespace
}  // namespace updater
