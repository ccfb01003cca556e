#include "updater/line_editor.h"

#include <cstdint>

#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace updater {

namespace {

bool typable(uint16_t key) { return key >= 33 && key <= 126; }

// Shows the line's end: its last character again just before the column,
// then a blank in the column, which wipes out a character just removed.
// Positions outside the screen are not set; the cursor then stays where
// the last output left it.
void redraw(const std::string& line, uint8_t row, uint8_t column) {
  if (!line.empty() && column != 0) {
    platform::set_cursor(row, static_cast<uint8_t>(column - 1));
    platform::screen_write(std::string(1, line.back()));
  } else {
    platform::set_cursor(row, column);
  }
  platform::screen_write(" ");
  platform::set_cursor(row, column);
}

}  // namespace

bool edit_line(const char* prompt, std::string& line, size_t limit) {
  platform::keys_begin();
  platform::screen_write(prompt);
  line.clear();
  platform::CursorPosition at = platform::get_cursor();
  // The column stands just behind the last character typed; it never goes
  // below the column where typing began, since Backspace stops at an empty
  // line, and at most `limit` above it.
  uint8_t column = at.column;
  bool accepted = false;
  for (;;) {
    redraw(line, at.row, column);
    uint16_t key = platform::read_key();
    if (typable(key)) {
      if (line.size() < limit) {
        line.push_back(static_cast<char>(key));
        ++column;
      }
    } else if (key == platform::KEY_BACKSPACE) {
      if (!line.empty()) {
        line.pop_back();
        --column;
      }
    } else if (key == platform::KEY_ESCAPE) {
      line.clear();
      break;
    } else if (key == platform::KEY_TAKEN_BACK) {
      // Back from a stop: the shell has written below the prompt since, so
      // the prompt and the text typed so far come again on a line of their
      // own, and the editing goes on there.
      platform::screen_write("\n");
      platform::screen_write(prompt);
      at = platform::get_cursor();
      platform::screen_write(line);
      column = static_cast<uint8_t>(at.column + line.size());
    } else if (key == platform::KEY_ENTER) {
      platform::screen_write("\n\n");
      accepted = true;
      break;
    }
  }
  platform::keys_end();
  return accepted;
}

}  // namespace updater
