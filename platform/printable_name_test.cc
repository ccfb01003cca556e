/*
 * Checks the exact output for control bytes and UTF-8.
 */
#include "platform/printable_name.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PrintableName, ControlCharactersShowAsQuestionMarks) {
  EXPECT_EQ(printable_name("a\x1b]0;x\x07.doc"), "a?]0;x?.doc");
  // 0xC3 and 0xA9 are above 0x7F, so both stay.
  EXPECT_EQ(printable_name("\xc3\xa9t\xc3\xa9.doc"), "\xc3\xa9t\xc3\xa9.doc");
}

}  // namespace
}  // namespace platform
