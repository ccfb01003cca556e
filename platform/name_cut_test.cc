#include "platform/name_cut.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CutName, CutsOnlyBetweenLetters) {
  const struct {
    const char* name;
    size_t room;
    const char* cut;
  } cases[] = {
      {"short", 8, "short"},
      {"abcdef", 4, "abcd"},
      {"ab\xc3\xa9", 3, "ab"},              // é split after its lead byte
      {"ab\xc3\xa9", 4, "ab\xc3\xa9"},      // é whole at the cut
      {"a\xe2\x82\xac" "b", 3, "a"},        // € split after two of its three bytes
      {"a\xe2\x82\xac" "b", 4, "a\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80x", 3, ""},         // a four-byte letter that cannot fit
      {"ab\x80\x80\x80\x80\x80", 4, "ab\x80\x80"},  // stray bytes are cut where they stand
      {"ab\xff" "z", 3, "ab\xff"},          // a byte that starts no sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cut_name(c.name, c.room), c.cut);
  }
}

}  // namespace
}  // namespace platform
