#include "platform/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/held_output.h"
#include "platform/signals.h"

namespace platform {

namespace {

constexpr uint8_t LAST_ROW = SCREEN_ROWS - 1;
constexpr uint8_t LAST_COLUMN = SCREEN_COLUMNS - 1;

// Where the cursor stands, and what it does with each byte written. Shared
// by the real screen and the test grid so that both agree on every move.
struct Tracker {
  CursorPosition& cursor;
  bool& wrap_pending;

  // True when the screen scrolled (a new row at the bottom).
  bool next_row() {
    cursor.column = 0;
    wrap_pending = false;
    if (cursor.row < LAST_ROW) {
      ++cursor.row;
      return false;
    }
    return true;
  }

  // Before a character is placed: wraps a full row. True when it scrolled.
  bool before_character() { return wrap_pending ? next_row() : false; }

  void after_character() {
    if (cursor.column == LAST_COLUMN)
      wrap_pending = true;
    else
      ++cursor.column;
  }

  void carriage_return() {
    cursor.column = 0;
    wrap_pending = false;
  }

  void backspace() {
    // From a pending wrap the cursor stands in the last column still, and
    // goes one to the left of it.
    if (cursor.column > 0) --cursor.column;
    wrap_pending = false;
  }

  // Cells from the start of the row to the cursor (80 with a pending wrap).
  int offset_in_row() const { return cursor.column + (wrap_pending ? 1 : 0); }
};

void write_fd(const char* data, size_t size) { write_all_to(STDOUT_FILENO, data, size); }

// Rows held back for a plain file on standard output.
HeldOutput held_rows{.fd = STDOUT_FILENO};

void write_held() { platform::write_held(held_rows); }
void write_held_on_signal() { platform::write_held_on_signal(held_rows); }

enum Destination { TO_TERMINAL, TO_TRANSCRIPT, TO_GRID };

struct Console {
  bool chosen = false;  // destination settled (standard output examined)
  Destination destination = TO_TERMINAL;
  std::string* sink = nullptr;  // instead of standard output
  ScreenGrid* grid = nullptr;
  CursorPosition cursor;
  bool wrap_pending = false;
  // Non-terminal output: the open screen row as it stands, and the place
  // of the cursor in it (rows of more than 80 cells are kept whole, as the
  // program wrote them, so long reports keep their lines).
  std::string row_text;
  size_t row_position = 0;
  bool hold_output = false;  // standard output is a plain file: rows are held back
  // A terminal: where its cursor really stands in the current line (the
  // text since the last line break), which on a terminal of another width
  // than 80 wraps elsewhere than on the screen above. The place is counted
  // in cells from the line's start; `line_wrap_pending` when the cursor
  // waits in the last column of a row for the next character.
  int width = SCREEN_COLUMNS;
  long line_start_row = 0;  // the screen row where the current line began
  long line_offset = 0;
  bool line_wrap_pending = false;
};

Console console;

Tracker tracker() { return Tracker{console.cursor, console.wrap_pending}; }

void emit(const char* data, size_t size) {
  if (console.sink != nullptr)
    console.sink->append(data, size);
  else if (console.hold_output)
    hold_back(held_rows, data, size);
  else
    write_fd(data, size);
}

// The terminal's width in columns, where it tells it; 80 otherwise.
void learn_width() {
  if (console.sink != nullptr) return;
  winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) console.width = size.ws_col;
}

void choose_destination() {
  if (console.chosen) return;
  console.chosen = true;
  if (isatty(STDOUT_FILENO) == 1) {
    console.destination = TO_TERMINAL;
    learn_width();
  } else {
    console.destination = TO_TRANSCRIPT;
    static bool finish_registered = false;
    if (!finish_registered) std::atexit(screen_finish);
    finish_registered = true;
    if (is_plain_file(STDOUT_FILENO)) {
      console.hold_output = true;
      at_termination(write_held_on_signal);
    }
  }
}

void emit_row(bool line_break) {
  size_t end = console.row_text.find_last_not_of(' ');
  end = end == std::string::npos ? 0 : end + 1;
  if (line_break) {
    console.row_text.resize(end);
    console.row_text.push_back('\n');
    end = console.row_text.size();
  }
  emit(console.row_text.data(), end);
  console.row_text.clear();
  console.row_position = 0;
}

void transcript_write(std::string_view text) {
  Tracker t = tracker();
  for (char c : text) {
    switch (c) {
      case '\n':
        t.next_row();
        emit_row(true);
        break;
      case '\r': {
        size_t back = static_cast<size_t>(t.offset_in_row());
        console.row_position -= back < console.row_position ? back : console.row_position;
        t.carriage_return();
        break;
      }
      case '\b': {
        size_t before = static_cast<size_t>(t.offset_in_row());
        t.backspace();
        size_t back = before - static_cast<size_t>(t.offset_in_row());
        console.row_position -= back < console.row_position ? back : console.row_position;
        break;
      }
      default: {
        t.before_character();
        std::string& row = console.row_text;
        if (console.row_position > row.size()) row.resize(console.row_position, ' ');
        if (console.row_position == row.size())
          row.push_back(c);
        else
          row[console.row_position] = c;
        ++console.row_position;
        t.after_character();
      }
    }
  }
}

// A relative motion: "ESC [ n" and the direction letter.
void emit_motion(int count, char forward, char back) {
  if (count == 0) return;
  std::string seq = "\x1b[" + std::to_string(count < 0 ? -count : count);
  seq.push_back(count < 0 ? back : forward);
  emit(seq.data(), seq.size());
}

// The terminal's own row and column within the current line.
struct LinePlace {
  long row;
  long column;
};

LinePlace line_place() {
  const long w = console.width;
  if (console.line_wrap_pending) return {(console.line_offset - 1) / w, w - 1};
  return {console.line_offset / w, console.line_offset % w};
}

void terminal_write(std::string_view text) {
  Tracker t = tracker();
  const long w = console.width;
  for (char c : text) {
    if (c == '\n') {
      t.next_row();
      console.line_start_row = console.cursor.row;
      console.line_offset = 0;
      console.line_wrap_pending = false;
    } else if (c == '\r') {
      t.carriage_return();
      console.line_offset = line_place().row * w;
      console.line_wrap_pending = false;
    } else if (c == '\b') {
      t.backspace();
      if (line_place().column > 0) console.line_offset = line_place().row * w + line_place().column - 1;
      console.line_wrap_pending = false;
    } else {
      // The screen above scrolls when a character wraps off its last row:
      // the line began a row higher up on it.
      if (t.before_character()) --console.line_start_row;
      t.after_character();
      ++console.line_offset;
      console.line_wrap_pending = console.line_offset % w == 0;
    }
  }
  emit(text.data(), text.size());
}

// Moves a terminal's cursor to a row and column of the 80-column screen. On
// the current line the place is counted in cells from the line's start and
// found on the terminal's own rows, whatever its width: the line editor
// then shows exactly the text typed. A row above the line is reached as
// the screen counts rows, and a line is taken to begin there.
void terminal_set_cursor(uint8_t row, uint8_t column) {
  learn_width();
  const long w = console.width;
  const LinePlace from = line_place();
  if (row < console.line_start_row) {
    emit_motion(static_cast<int>(row - console.line_start_row - from.row), 'B', 'A');
    emit_motion(static_cast<int>(column - from.column), 'C', 'D');
    console.line_start_row = row;
    console.line_offset = column;
    console.line_wrap_pending = false;
    return;
  }
  const long target = (row - console.line_start_row) * SCREEN_COLUMNS + column;
  if (console.line_wrap_pending && target == console.line_offset) {
    // The first cell of the row the line has not reached yet: the cursor
    // waiting in the last column goes there with the next character (a
    // motion could not go below the screen's bottom row).
    return;
  }
  const LinePlace to = {target / w, target % w};
  emit_motion(static_cast<int>(to.row - from.row), 'B', 'A');
  if (to.row == from.row && to.column == from.column && console.line_wrap_pending) {
    // Staying in the last column: a motion all the same, so that the
    // terminal too forgets the wrap it holds back and the next character
    // lands in this cell, not on the next row.
    emit_motion(-1, 'C', 'D');
    emit_motion(1, 'C', 'D');
  }
  emit_motion(static_cast<int>(to.column - from.column), 'C', 'D');
  console.line_offset = target;
  console.line_wrap_pending = false;
}

void scroll_grid(ScreenGrid& grid) {
  std::memmove(grid.cells[0], grid.cells[1], sizeof grid.cells - SCREEN_COLUMNS);
  std::memset(grid.cells[LAST_ROW], ' ', SCREEN_COLUMNS);
}

}  // namespace

void grid_clear(ScreenGrid& grid) {
  std::memset(grid.cells, ' ', sizeof grid.cells);
  grid.cursor = CursorPosition{};
  grid.wrap_pending = false;
}

void grid_write(ScreenGrid& grid, std::string_view text) {
  Tracker t{grid.cursor, grid.wrap_pending};
  for (char c : text) {
    if (c == '\n') {
      if (t.next_row()) scroll_grid(grid);
    } else if (c == '\r') {
      t.carriage_return();
    } else if (c == '\b') {
      t.backspace();
    } else {
      if (t.before_character()) scroll_grid(grid);
      grid.cells[grid.cursor.row][grid.cursor.column] = c;
      t.after_character();
    }
  }
}

bool grid_set_cursor(ScreenGrid& grid, uint8_t row, uint8_t column) {
  if (row > LAST_ROW || column > LAST_COLUMN) return false;
  grid.cursor = CursorPosition{row, column};
  grid.wrap_pending = false;
  return true;
}

std::string grid_row_text(const ScreenGrid& grid, uint8_t row) {
  if (row > LAST_ROW) return "";
  std::string text(grid.cells[row], SCREEN_COLUMNS);
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

void screen_write(const std::string& text) {
  choose_destination();
  switch (console.destination) {
    case TO_GRID:
      grid_write(*console.grid, text);
      break;
    case TO_TERMINAL:
      terminal_write(text);
      break;
    case TO_TRANSCRIPT:
      transcript_write(text);
      break;
  }
}

CursorPosition get_cursor() {
  choose_destination();
  return console.destination == TO_GRID ? console.grid->cursor : console.cursor;
}

bool set_cursor(uint8_t row, uint8_t column) {
  choose_destination();
  if (console.destination == TO_GRID) return grid_set_cursor(*console.grid, row, column);
  if (row > LAST_ROW || column > LAST_COLUMN) return false;
  Tracker t = tracker();
  int rows = row - console.cursor.row;
  if (console.destination == TO_TERMINAL) {
    terminal_set_cursor(row, column);
  } else {
    // Rows above were written out already; the motion can only reach the
    // open row (or, for a long row, the part of it above the cursor).
    long target = static_cast<long>(console.row_position) + rows * SCREEN_COLUMNS +
                  column - t.offset_in_row();
    console.row_position = target < 0 ? 0 : static_cast<size_t>(target);
  }
  console.cursor = CursorPosition{row, column};
  console.wrap_pending = false;
  return true;
}

void screen_finish() {
  if (console.destination == TO_TRANSCRIPT && !console.row_text.empty()) emit_row(false);
  write_held();
}

void screen_flush() { write_held(); }

void screen_redirect(std::string* sink, SinkMode mode) {
  screen_finish();
  console = Console{};
  console.sink = sink;
  if (sink != nullptr) {
    console.chosen = true;
    console.destination = mode == SINK_AS_TERMINAL ? TO_TERMINAL : TO_TRANSCRIPT;
  }
}

void screen_use_grid(ScreenGrid* grid) {
  screen_finish();
  console = Console{};
  if (grid != nullptr) {
    console.chosen = true;
    console.destination = TO_GRID;
    console.grid = grid;
  }
}

}  // namespace platform
