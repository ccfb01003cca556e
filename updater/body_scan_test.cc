#include "updater/body_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace updater {
namespace {

TEST(BodyScan, StopBytes) {
  for (int b = 0; b < 256; ++b) {
    // Codes stored as they are: the end byte, the records and lines codes,
    // and the codes from 0xF1 on (operands, formats, blocks, 0xFA).
    const bool stops = b == 0 || (b >= 0xE0 && b <= 0xE3) || b >= 0xF1;
    EXPECT_EQ(BODY_STOPS.stop[b], stops) << b;
    // Versions 0 and 1: the end byte, every stored code, and the bytes that
    // later versions read as codes.
    const bool stops_shifted = b == 0 || (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
    EXPECT_EQ(BODY_STOPS_SHIFTED.stop[b], stops_shifted) << b;
  }
}

// Every byte value at every place of a run, among text, among codes copied
// as they stand and after a stop, with limits that end in each kind of step
// (thirty-two bytes, sixteen, the last few): the run ends at the first stop
// byte of the table, and its bytes are copied.
TEST(BodyScan, RunEndsAtTheFirstStop) {
  constexpr size_t SIZE = 72;
  for (const BodyStops* table : {&BODY_STOPS, &BODY_STOPS_SHIFTED}) {
    for (uint8_t fill : {uint8_t{'a'}, uint8_t{0xE4}, uint8_t{0xF0}, uint8_t{0xDF}, uint8_t{0x01}}) {
      for (size_t at = 0; at < SIZE; ++at) {
        for (int value = 0; value < 256; ++value) {
          std::array<uint8_t, SIZE> in;
          in.fill(fill);
          in[at] = static_cast<uint8_t>(value);
          if (at + 1 < SIZE) in[at + 1] = 0xF1;  // a later stop must not be taken for it
          for (size_t limit : {SIZE, at, at + 1, size_t{16}, size_t{17}, size_t{40}, size_t{48}, size_t{63}}) {
            if (limit > SIZE) continue;
            std::array<uint8_t, SIZE> out{};
            size_t expected = 0;
            while (expected < limit && !table->stop[in[expected]]) ++expected;
            const std::string what = std::to_string(fill) + " " + std::to_string(at) + " " +
                                     std::to_string(value) + " " + std::to_string(limit);
            ASSERT_EQ(copy_plain(in.data(), out.data(), limit, *table), expected) << what;
            EXPECT_TRUE(std::equal(in.begin(), in.begin() + expected, out.begin())) << what;
            EXPECT_TRUE(std::all_of(out.begin() + limit, out.end(), [](uint8_t b) { return b == 0; })) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace updater
