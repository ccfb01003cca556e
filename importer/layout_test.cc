/*
 * Feeds short WordStar byte strings to the importer and compares the layout that comes out, mostly
 * through tables of inputs and expected fields. Opening an input already reads its paragraph and
 * measures it into im.shapes; analyse_layout then turns those measurements and im.current_format
 * into im.layout, so the two calls must keep that order. The tests work on the fixture's im, and
 * loops over several inputs call fresh() before opening the next one.
 */
#include <string>

#include "importer/translation_fixture.h"

namespace importer {
namespace {

// A layout as expected, its spacing byte's two halves apart.
struct Expected {
  // The tables fill these by position, so the order matters. A right margin is the column just
  // after a line's last character: "abcd" from column 1 gives 5. The indent is the first line's
  // column minus the second's, negative when the first line hangs out to the left.
  int left_margin, right_margin, first_column, line_spacing, ragged, indent;
};

struct LayoutCase {
  const char* what;
  // A view owns no bytes: the string behind it must outlive the table, so a temporary will not do.
  std::string_view input;
  Expected expected;
};

void expect_layout(const ParagraphLayout& got, const Expected& want, const char* what) {
  EXPECT_EQ(got.left_margin, want.left_margin) << what;
  EXPECT_EQ(got.right_margin, want.right_margin) << what;
  EXPECT_EQ(got.first_column, want.first_column) << what;
  EXPECT_EQ(got.spacing >> 4, want.line_spacing) << what;
  EXPECT_EQ(got.spacing & 0x0F, want.ragged) << what;
  EXPECT_EQ(got.indent, want.indent) << what;
}

using Layout = TranslationFixture;

// The open format is 65, 1, spacing byte 0x10, indent 0.
TEST_F(Layout, LineShapesGiveMarginsIndentSpacingAndJustification) {
  // One line past the open margin shows where it ends: a run of spaces
  // before its return counts one column, however long.
  const std::string long_line(70, 'x');
  const std::string one_space = long_line + " \r\n";
  const std::string two_spaces = long_line + "  \r\n";
  const std::string four_spaces = long_line + "    \r\n";
  // The three control bytes take no column, so the letters fill columns 1 to 70 and the return
  // stands at 74; counting the three spaces as one gives 72.
  const std::string controls_and_spaces = "\x02" + long_line + "\x02\x13   \r\n";
  // With fewer than two lines the right margin is the larger of the line's end and the open 65;
  // with more, the measured ends alone decide. In "tab to the stop at column 9" the tab in column
  // 1 adds 9 - 1 - 1 = 7, so x lands in column 9 and the line ends at 10. In "two blank soft
  // lines" the spacing is 1 + 2 = 3 and the indent 1 - 2 = -1.
  const LayoutCase cases[] = {
      {"one line, a space before its return", one_space, {1, 72, 1, 1, 0, 0}},
      {"one line, two spaces before its return", two_spaces, {1, 72, 1, 1, 0, 0}},
      {"one line, four spaces before its return", four_spaces, {1, 72, 1, 1, 0, 0}},
      {"one line, print controls before its spaces", controls_and_spaces, {1, 72, 1, 1, 0, 0}},
      {"empty line", "\r\n"sv, {1, 65, 1, 1, 0, 0}},
      {"empty line with soft spaces", "\xa0\xa0\r\n"sv, {3, 65, 3, 1, 0, 0}},
      {"end-of-file byte alone", "\x1a"sv, {1, 65, 1, 1, 0, 0}},
      {"one line longer than the open margin", "\xa0" "abcdefghij"
       "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij\r\n"sv, {2, 72, 2, 1, 0, 0}},
      {"two lines", "ab \x8d\ncd\r\n"sv, {1, 4, 1, 1, 0, 0}},
      {"indented first line", "\xa0\xa0" "ab \x8d\ncd\r\n"sv, {1, 6, 3, 1, 0, 2}},
      {"left margin from the second line", "ab\x8d\n\xa0\xa0\xa0" "cd\x8d\nef\r\n"sv,
       {4, 6, 1, 1, 0, -3}},
      {"two blank soft lines", "ab\x8d\n\x8d\n\x8d\n\xa0" "cd\r\n"sv, {2, 4, 1, 3, 0, -1}},
      {"blank soft lines with and without line feeds", "ab\x8d\x8d\n\n\x8d\x8a" "cd\x8d\nef\r\n"sv,
       {1, 3, 1, 3, 0, 0}},
      {"blank soft line before the end-of-file byte", "ab\x8d\n\x8d\n\x1a"sv, {1, 65, 1, 1, 0, 0}},
      {"soft line end without line feed", "ab\x8d" "cd\r\n"sv, {1, 3, 1, 1, 0, 0}},
      {"ends 5 5 4 3", "abcd\x8d\nabcd\x8d\nabc\x8d\nab\r\n"sv, {1, 5, 1, 1, 1, 0}},
      {"ends 5 4 5 3", "abcd\x8d\nabc\x8d\nabcd\x8d\nab\r\n"sv, {1, 5, 1, 1, 0, 0}},
      {"ends 5 5 7", "abcd\x8d\nabcd\x8d\nabcdef\r\n"sv, {1, 7, 1, 1, 0, 0}},
      {"first two lines never compared", "ab\x8d\nabcdef\x8d\nabcdef\r\n"sv, {1, 7, 1, 1, 0, 0}},
      {"lines after the first odd one unmeasured", "abcd\x8d\nabcd\x8d\nab\x8d\nabcdefgh\r\n"sv,
       {1, 5, 1, 1, 1, 0}},
      {"trailing space run counts one", "abc   \x8d\nabc \x8d\nxy\r\n"sv, {1, 5, 1, 1, 0, 0}},
      {"soft hyphen counts two", "ab\x1f\x8d\nabc\x8d\nx\r\n"sv, {1, 5, 1, 1, 0, 0}},
      {"print controls take no column", "\x02" "a\x02\x93" "b\x13\x8d\nab\r\n"sv,
       {1, 3, 1, 1, 0, 0}},
      {"inner spaces count each", "a  b\x8d\nab\r\n"sv, {1, 5, 1, 1, 0, 0}},
      {"tab to the stop at column 9", "\tx\x8d\nab\r\n"sv, {1, 10, 1, 1, 0, 0}},
      {"tab on a stop stays there", "abcdefgh\tx\x8d\nab\r\n"sv, {1, 10, 1, 1, 0, 0}},
      {"tab after the last stop", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefgh"
       "\tx\x8d\nab\r\n"sv, {1, 60, 1, 1, 0, 0}},
      {"soft space inside a line counts", "a\xa0" "b\x8d\nab\r\n"sv, {1, 4, 1, 1, 0, 0}},
      {"line feed inside a line counts", "a\nb\x8d\nab\r\n"sv, {1, 4, 1, 1, 0, 0}},
      {"page-end line feed", "ab \x8d\x8a" "cd\r\x8a"sv, {1, 4, 1, 1, 0, 0}},
      // An empty line right after a soft line end: the line before it is
      // the paragraph's last.
      {"soft line end then empty line", "abc\x8d\n\r\n"sv, {1, 65, 1, 1, 0, 0}},
      {"second line then empty line", "abc\x8d\nab\x8d\n\r\n"sv, {1, 4, 1, 1, 0, 0}},
      {"line spacing is held at 15", "ab\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n"
       "\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n\x8d\n" "cd\r\n"sv,
       {1, 3, 1, 15, 0, 0}},
      // Overprint: a 0x0D without a line feed after it is a soft return.
      {"overprint line", "ab\rcd\r\n"sv, {1, 3, 1, 1, 0, 0}},
      {"overprint with trailing space", "abc \rxy\r\n"sv, {1, 5, 1, 1, 0, 0}},
      {"overprint after a blank soft line", "ab\x8d\n\rcd\r\n"sv, {1, 3, 1, 2, 0, 0}},
      {"return before the end-of-file byte", "ab\r\x1a"sv, {1, 65, 1, 1, 0, 0}},
      {"paragraph ends at the line feed after an overprint", "abc\rd\x8d\nlonger text\r\n"sv,
       {1, 4, 1, 1, 0, 0}},
      {"bare line feed after an overprint", "abc\rdefg\nlonger text\r\n"sv, {1, 5, 1, 1, 0, 0}},
  };
  for (const LayoutCase& c : cases) {
    fresh();
    open_input(c.input);
    analyse_layout(im);
    expect_layout(im.layout, c.expected, c.what);
  }
}

TEST_F(Layout, OneLineParagraphTakesSpacingAndRaggedFromTheOpenFormat) {
  // The left margin 5 and indent 3 must not come through: a single line starts where its own first
  // column is. The 70 does, being larger than the line's end at 4.
  im.current_format = {70, 5, 0x21, 3};
  open_input("abc\r\n"sv);
  analyse_layout(im);
  expect_layout(im.layout, {1, 70, 1, 2, 1, 0}, "one line");
}

TEST_F(Layout, TabSearchStopsBelowTheOpenRightMargin) {
  // The tab stands in column 2 and the stop at 9 is not below this margin, so x takes column 2 and
  // the line ends at 3.
  im.current_format = {9, 1, 0x10, 0};
  open_input("a\tx\x8d\nab\r\n"sv);
  analyse_layout(im);
  EXPECT_EQ(im.layout.right_margin, 3);  // no stop below column 9: the tab stays
}

TEST_F(Layout, TheLinesShapesAreMeasuredAsTheParagraphIsRead) {
  // No analysis is run here. The first line holds columns 2 and 3 and ends at 4, one blank soft
  // line makes the spacing 2, and c in column 3 also ends its line at 4.
  open_input("\xa0" "ab\x8d\n\x8d\n\xa0\xa0" "c\r\n"sv);
  const LineShapes& s = im.shapes;
  EXPECT_EQ(s.lines, 2);
  EXPECT_TRUE(s.settled);
  EXPECT_FALSE(s.one_line);
  EXPECT_EQ(s.first_column, 2);
  EXPECT_EQ(s.first_end, 4);
  EXPECT_EQ(s.spacing, 2);
  EXPECT_EQ(s.second_column, 3);
  EXPECT_EQ(s.end, 4);
}

// A paragraph whose blank soft lines lie in the input's block is measured
// where it stands; one whose blank lines reach the block's edge is gathered
// first: both give the same layout.
TEST_F(Layout, BlankSoftLinesOnTheEdgeOfAnInputBlockGiveTheSameSpacing) {
  const std::string tail = " \x8d\n\x8d\n\x8d\nabcdefghijklmnopqrstuvwxyz \x8d\n\x8d\n\x8d\nb\r\n";
  open_input(std::string(30, 'x') + tail);
  analyse_layout(im);
  const ParagraphLayout& got = im.layout;
  // Copied out because got refers to im.layout, which each analysis in the loop overwrites.
  const Expected reference = {got.left_margin, got.right_margin, got.first_column, got.spacing >> 4,
                              got.spacing & 0x0F, got.indent};
  ASSERT_EQ(reference.line_spacing, 3);
  // Moves the tail one byte at a time across offset INPUT_BUFFER_SIZE: the shortest prefix puts b
  // there, the longest leaves the whole tail beyond it.
  for (size_t prefix = INPUT_BUFFER_SIZE - 40; prefix <= INPUT_BUFFER_SIZE + 2; ++prefix) {
    SCOPED_TRACE(prefix);
    fresh();
    open_input(std::string(prefix, 'x') + tail);
    analyse_layout(im);
    Expected want = reference;
    // The space after the prefix stands in column prefix + 1, so this longest line ends one
    // further.
    want.right_margin = static_cast<int>(prefix + 2);
    want.indent = 0;
    expect_layout(im.layout, want, "spaced lines");
  }
}

TEST_F(Layout, WideColumnsAreKeptInTheirFields) {
  // Soft-space runs far beyond a byte: the layout holds the measured
  // columns; the translation holds them to the format's bytes.
  std::string input = "ab\x8d\n" + std::string(300, '\xa0') + "c\r\n";
  open_input(input);
  analyse_layout(im);
  EXPECT_EQ(im.layout.left_margin, 301);
  EXPECT_EQ(im.layout.right_margin, 302);
  EXPECT_EQ(im.layout.indent, -300);

  // Columns past the fields' top are held there, in one line and in two.
  const std::string far(40000, '\xa0');
  // Owns its input, unlike LayoutCase: the concatenations below are temporaries that a view would
  // outlive.
  struct WideCase {
    const char* what;
    std::string input;
    Expected expected;
  };
  // After 40000 soft spaces c would stand in column 40001, past the 32767 a field can hold.
  const WideCase at_the_top[] = {
      {"one line", far + "c\r\n", {32767, 32767, 32767, 1, 0, 0}},
      {"second line", "ab\x8d\n" + far + "c\r\n", {32767, 32767, 1, 1, 0, -32767}},
      {"first line", far + "c\x8d\nab\r\n", {1, 32767, 32767, 1, 0, 32767}},
  };
  for (const WideCase& c : at_the_top) {
    fresh();
    open_input(c.input);
    analyse_layout(im);
    expect_layout(im.layout, c.expected, c.what);
  }
}

}  // namespace
}  // namespace importer
