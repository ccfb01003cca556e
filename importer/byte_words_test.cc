#include "importer/byte_words.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "format/format.h"

namespace importer {
namespace {

// The sixteen-byte steps give what the word versions give (and those what
// a byte-by-byte look gives) for every byte value at every place of the
// sixteen, among neighbours of each kind.
TEST(ByteWords, SixteenByteStepsMatchTheByteRules) {
  const uint8_t neighbours[] = {'a', ' ', 0xA0, 0x00, 0xE1, 0x21, 0x20 ^ 0x80, 0x1F};
  for (uint8_t fill : neighbours) {
    for (int place = 0; place < 16; ++place) {
      for (int value = 0; value < 256; ++value) {
        uint8_t in[16];
        for (uint8_t& b : in) b = fill;
        in[place] = static_cast<uint8_t>(value);

        uint32_t want_translate = 0;
        uint32_t want_measure = 0;
        uint8_t want_out[16];
        for (int i = 0; i < 16; ++i) {
          const uint8_t low = in[i] & 0x7F;
          if (in[i] != ' ' && low <= 0x20) want_translate |= 1u << i;
          if (low < 0x20) want_measure |= 1u << i;
          want_out[i] = in[i] == ' ' ? format::CODE_SPACE : low;
        }

        uint8_t out[16] = {};
        uint8_t words_out[16] = {};
        EXPECT_EQ(translate_16(in, out, format::CODE_SPACE), want_translate) << value << " at " << place;
        EXPECT_EQ(translate_16_words(in, words_out, format::CODE_SPACE), want_translate);
        EXPECT_EQ(measure_16(in), want_measure) << value << " at " << place;
        EXPECT_EQ(measure_16_words(in), want_measure);
        for (int i = 0; i < 16; ++i) {
          ASSERT_EQ(out[i], want_out[i]) << value << " at " << place << ", byte " << i;
          ASSERT_EQ(words_out[i], want_out[i]);
        }
      }
    }
  }
  EXPECT_EQ(first_of_16(0), 16u);
  EXPECT_EQ(first_of_16(0x8000), 15u);
  EXPECT_EQ(first_of_16(0x0006), 1u);
}

}  // namespace
}  // namespace importer
