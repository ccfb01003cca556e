#include "importer/names.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "platform/console.h"

namespace importer {
namespace {

TEST(DefaultOutputName, BaseNameWithExtensionDoc) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"LETTER.WS", "LETTER.doc"}, {"LETTER", "LETTER.doc"},   {"LETTER.DOC", "LETTER."},
      {"letter.Doc", "letter."},   {"A.B.C", "A.doc"},         {"A.", "A.doc"},
      {"A.docx", "A.doc"},         {"dir.v2/notes", "dir.v2/notes.doc"},
      {"../in/x.ws", "../in/x.doc"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_output_name(c.input), c.expected) << c.input;
  const std::string long_name(200, 'n');
  EXPECT_EQ(default_output_name(long_name + ".ws"), long_name + ".doc");
}

TEST(ReadNameLine, OneLineAsTyped) {
  const std::string too_long(PATH_MAX + 1, 'x');
  const struct {
    const char* what;
    std::string input;
    bool named;
    std::string name;
    std::string left;  // what the next reads get
  } cases[] = {
      {"plain", "a.ws\nrest", true, "a.ws", "rest"},
      {"kept as typed", " A b.WS \n", true, " A b.WS ", ""},
      {"empty line", "\nrest", false, "", "rest"},
      {"Escape stops at once", "ab\x1b" "cd\n", false, "", "cd\n"},
      {"no line feed before the end", "a.ws", false, "", ""},
      {"the end of the input", "", false, "", ""},
      {"the longest path", std::string(PATH_MAX, 'p') + "\nz", true, std::string(PATH_MAX, 'p'), "z"},
      {"longer than any path", too_long + "\nz", false, "", "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::console_redirect(nullptr, &c.input);
    std::string name = "unchanged";
    EXPECT_EQ(read_name_line(&name), c.named);
    EXPECT_EQ(name, c.named ? c.name : "unchanged");
    std::string left;
    for (int b; (b = platform::console_read_byte()) >= 0;) left.push_back(static_cast<char>(b));
    EXPECT_EQ(left, c.left);
  }
  platform::console_redirect(nullptr, nullptr);
}

}  // namespace
}  // namespace importer
