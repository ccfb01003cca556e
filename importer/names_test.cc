/*
 * Checks how an output name is derived from an input name and how console answers are consumed,
 * using tables of inputs and expected results. The console tests feed each row's input through
 * console_redirect, make one call, then drain the input to see how much the call took. That
 * remainder matters because the next prompt reads from the same input. Each console test ends by
 * removing its redirection, since the strings it points at are local.
 */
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
  // The cut is at the first dot of the last path component, so "A.B.C" gives "A.doc"; the
  // extension is compared whole, so "docx" is not taken for "doc".
  for (const auto& c : cases) EXPECT_EQ(default_output_name(c.input), c.expected) << c.input;
  const std::string long_name(200, 'n');
  EXPECT_EQ(default_output_name(long_name + ".ws"), long_name + ".doc");
}

TEST(ReadNameLine, OneLineAsTyped) {
  // PATH_MAX bytes still give a name and one more gives none, but the overlong line is read
  // through its line feed, which leaves "z" for the next read.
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
    // The preset value shows that a failed call leaves the caller's string untouched.
    EXPECT_EQ(name, c.named ? c.name : "unchanged");
    std::string left;
    for (int b; (b = platform::console_read_byte()) >= 0;) left.push_back(static_cast<char>(b));
    EXPECT_EQ(left, c.left);
  }
  platform::console_redirect(nullptr, nullptr);
}

// For "ok" the prompt appears three times: 'o' and 'k' each ask again, then the line feed answers
// no. Only a yes prints the extra line feed.
TEST(AskConvertAnother, TheAnswersLineIsTakenWhole) {
  const std::string prompt = "\nConvert another? [y/n]: ";
  const struct {
    const char* input;
    bool another;
    std::string shown;
    const char* left;  // what the next prompt reads
  } cases[] = {
      {"y\nnext\n", true, prompt + "\n", "next\n"},
      {"yes\nnext\n", true, prompt + "\n", "next\n"},
      {"Yep, another\nnext\n", true, prompt + "\n", "next\n"},
      {"no thanks\nnext\n", false, prompt, "next\n"},
      {"N\n", false, prompt, ""},
      {"\nnext\n", false, prompt, "next\n"},
      {"x\n", false, prompt + prompt, ""},  // asked again; the line feed is the answer
      {"xy\nnext\n", true, prompt + prompt + "\n", "next\n"},
      {"ok\n", false, prompt + prompt + prompt, ""},
      {"yes", true, prompt + "\n", ""},  // the end of the input ends the line
      {"", false, prompt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = c.input;
    std::string shown;
    platform::console_redirect(&shown, &input);
    EXPECT_EQ(ask_convert_another(), c.another);
    EXPECT_EQ(shown, c.shown);
    std::string left;
    for (int b; (b = platform::console_read_byte()) >= 0;) left.push_back(static_cast<char>(b));
    EXPECT_EQ(left, c.left);
  }
  platform::console_redirect(nullptr, nullptr);
}

}  // namespace
}  // namespace importer
