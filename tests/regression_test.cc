// Inputs that fuzzing found to break a program, each kept as the smallest
// case that shows the fault.
#include <gtest/gtest.h>

#include "importer/importer_state.h"

namespace {

// A negative number whose digits wrap the 16-bit value: the sign was
// applied by a multiplication in int, which overflowed. Found by
// dot_command_fuzz with the line ".CW -299999H".
TEST(Regression, NegativeDotNumberWrapsInSixteenBits) {
  EXPECT_EQ(importer::parse_number("-299999H"), static_cast<int16_t>(static_cast<uint16_t>(-(299999 % 65536))));
  EXPECT_EQ(importer::parse_number("-65535"), 1);
  EXPECT_EQ(importer::parse_number("-1"), -1);
  EXPECT_EQ(importer::parse_number("70000"), static_cast<int16_t>(70000 % 65536));
}

}  // namespace
