// The updater's screen: every report, prompt and echoed key goes through
// here, to standard output, unbuffered on a terminal.
//
// The screen is the 80 by 25 text screen the line editor was made for. The
// cursor is tracked from what the program writes, so that no terminal query
// is ever needed: the column since the last line break, and the row, which
// goes down with each line break and stays at 24 once the screen scrolls.
// Writing in the last column leaves the cursor there until the next
// character is written, as terminals do, so a cursor motion right after it
// still lands on the row it was meant for.
//
// On a terminal, text and cursor motions (relative ones) go straight out.
// On anything else (a log, a pipe) a stream of cursor motions would be
// unreadable, so the console keeps the current screen row, writes and moves
// change it, and the row is written out, as it stands, at each line break
// and at exit: the output reads as the screen would.
//
// When that is a plain file (a log), the rows are written in batches of a
// few KiB instead of one write each. Everything held back is written out
// before the program waits for a key or takes one, at exit, and when a
// termination signal ends the program (the rows complete by then, as the
// program would have written them one by one). A pipe or a device gets each
// row as it is complete, as before: a reader there may be watching, and a
// write to it may block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr uint8_t SCREEN_ROWS = 25;
constexpr uint8_t SCREEN_COLUMNS = 80;

struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
};

void screen_write(const std::string& text);

// Row and column of the cursor.
CursorPosition get_cursor();

// Moves the cursor. Does nothing and returns false when the row is above 24
// or the column above 79.
bool set_cursor(uint8_t row, uint8_t column);

// Writes out the screen row still open on a non-terminal output, and
// everything held back. Runs by itself at exit; harmless to call more than
// once.
void screen_finish();

// Writes out the rows held back (nothing else): before a key is waited for.
void screen_flush();

// An 80 by 25 screen in memory, for tests: what a user would see.
struct ScreenGrid {
  char cells[SCREEN_ROWS][SCREEN_COLUMNS];
  CursorPosition cursor;
  bool wrap_pending = false;  // written in the last column, not yet wrapped
};

void grid_clear(ScreenGrid& grid);
void grid_write(ScreenGrid& grid, std::string_view text);
bool grid_set_cursor(ScreenGrid& grid, uint8_t row, uint8_t column);
// The text of one row, without the blanks at its end.
std::string grid_row_text(const ScreenGrid& grid, uint8_t row);

enum SinkMode {
  SINK_AS_TERMINAL,    // the sink gets exactly what a terminal would
  SINK_AS_TRANSCRIPT,  // the sink gets what a log or a pipe would
};

// For tests: collect the output in `sink` (nullptr restores standard
// output). Starts a fresh screen with the cursor in the top left corner.
void screen_redirect(std::string* sink, SinkMode mode = SINK_AS_TERMINAL);

// For tests: show everything on `grid` (nullptr restores standard output).
void screen_use_grid(ScreenGrid* grid);

}  // namespace platform
