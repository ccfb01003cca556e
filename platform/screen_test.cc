#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(ScreenGrid, WritingInTheLastColumnWrapsOnlyWithTheNextCharacter) {
  ScreenGrid grid;
  grid_clear(grid);
  grid_write(grid, std::string(80, 'a'));
  EXPECT_EQ(grid.cursor.row, 0);
  EXPECT_EQ(grid.cursor.column, 79);
  // A motion now still lands on the row just written.
  EXPECT_TRUE(grid_set_cursor(grid, 0, 78));
  grid_write(grid, "bc");
  EXPECT_EQ(grid_row_text(grid, 0), std::string(78, 'a') + "bc");
  EXPECT_EQ(grid_row_text(grid, 1), "");
  grid_write(grid, "d");
  EXPECT_EQ(grid_row_text(grid, 1), "d");
  EXPECT_EQ(grid.cursor.row, 1);
  EXPECT_EQ(grid.cursor.column, 1);
}

TEST(ScreenGrid, ScrollsAtTheBottomRow) {
  ScreenGrid grid;
  grid_clear(grid);
  for (int i = 0; i < 30; ++i) grid_write(grid, "line " + std::to_string(i) + "\n");
  grid_write(grid, "last");
  EXPECT_EQ(grid.cursor.row, 24);
  EXPECT_EQ(grid_row_text(grid, 24), "last");
  EXPECT_EQ(grid_row_text(grid, 23), "line 29");
  EXPECT_EQ(grid_row_text(grid, 0), "line 6");
  // A full bottom row does not scroll until something follows it.
  grid_write(grid, std::string(76, 'x'));
  EXPECT_EQ(grid_row_text(grid, 23), "line 29");
}

TEST(Screen, CursorOutsideTheScreenIsNotSet) {
  std::string out;
  screen_redirect(&out);
  screen_write("abc");
  EXPECT_FALSE(set_cursor(25, 0));
  EXPECT_FALSE(set_cursor(0, 80));
  EXPECT_EQ(get_cursor().column, 3);
  EXPECT_TRUE(set_cursor(24, 79));
  EXPECT_EQ(get_cursor().row, 24);
  EXPECT_EQ(get_cursor().column, 79);
  screen_redirect(nullptr);
}

TEST(Screen, TerminalGetsTheTextAndRelativeMotions) {
  std::string out;
  screen_redirect(&out, SINK_AS_TERMINAL);
  screen_write("abc");
  set_cursor(0, 1);
  screen_write("X\nline\n");
  EXPECT_EQ(get_cursor().row, 2);
  EXPECT_EQ(get_cursor().column, 0);
  set_cursor(0, 3);
  set_cursor(0, 3);  // no motion at all
  set_cursor(1, 0);
  EXPECT_EQ(out, "abc\x1b[2DX\nline\n\x1b[2A\x1b[3C\x1b[1B\x1b[3D");
  screen_redirect(nullptr);
}

TEST(Screen, TerminalMotionAfterTheLastColumnStaysOnTheRow) {
  std::string out;
  screen_redirect(&out, SINK_AS_TERMINAL);
  screen_write(std::string(80, 'a'));
  set_cursor(0, 78);
  EXPECT_EQ(out, std::string(80, 'a') + "\x1b[1D");
  // Back to the last column, written again, then a motion to where the
  // cursor already is: the terminal still needs one to drop its held wrap.
  out.clear();
  screen_write("bc");
  set_cursor(0, 79);
  screen_write("d");
  EXPECT_EQ(get_cursor().row, 0);
  EXPECT_EQ(out, "bc\x1b[1D\x1b[1Cd");
  screen_redirect(nullptr);
}

TEST(Screen, TranscriptShowsEachRowAsItStandsAtItsLineBreak) {
  std::string out;
  screen_redirect(&out, SINK_AS_TRANSCRIPT);
  screen_write("Name: abc ");
  set_cursor(0, 7);
  screen_write("X");
  EXPECT_EQ(out, "");  // the row is still open
  screen_write("\n");
  EXPECT_EQ(out, "Name: aXc\n");  // the blank at the end is not seen
  // Moving past the end leaves blanks between; a long row stays one line.
  screen_write("ab");
  set_cursor(1, 5);
  const std::string long_row(100, 'y');
  screen_write("c\n" + long_row + "\n");
  EXPECT_EQ(out, "Name: aXc\nab   c\n" + long_row + "\n");
  // A motion within the part of a long row above the cursor.
  out.clear();
  screen_write(std::string(85, 'z'));
  set_cursor(get_cursor().row, 0);
  screen_write("Q");
  screen_finish();
  std::string expected(85, 'z');
  expected[80] = 'Q';
  EXPECT_EQ(out, expected);
  screen_finish();
  EXPECT_EQ(out.size(), 85u);
  screen_redirect(nullptr);
}

TEST(Screen, RedirectStartsAFreshScreen) {
  std::string out;
  screen_redirect(&out);
  screen_write("one\ntwo");
  screen_redirect(&out);
  EXPECT_EQ(get_cursor().row, 0);
  EXPECT_EQ(get_cursor().column, 0);
  screen_redirect(nullptr);
}

}  // namespace
}  // namespace platform
