#include "updater/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/screen.h"
#include "updater/prompts.h"

namespace updater {
namespace {

using platform::KEY_BACKSPACE;
using platform::KEY_ENTER;
using platform::KEY_ESCAPE;

std::vector<uint16_t> keys;
size_t next_key = 0;
size_t keys_read = 0;

// Plays the script; past its end it stands for a user who keeps pressing
// Escape, so a fault in the editor cannot hang the test.
uint16_t scripted_key() {
  ++keys_read;
  return next_key < keys.size() ? keys[next_key++] : KEY_ESCAPE;
}

std::vector<uint16_t> typed(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Edit {
  bool accepted;
  std::string line;
  platform::ScreenGrid grid;
};

// Runs the editor on a fresh 80 by 25 screen, after `before` was written.
Edit run_editor(const char* prompt, size_t limit, const std::vector<uint16_t>& script,
                const std::string& before = "") {
  keys = script;
  next_key = 0;
  keys_read = 0;
  Edit e;
  platform::grid_clear(e.grid);
  platform::screen_use_grid(&e.grid);
  platform::keys_redirect(scripted_key);
  platform::screen_write(before);
  std::string line = "left over";
  e.accepted = edit_line(prompt, line, limit);
  e.line = line;
  // What the run prints next: after Escape, its abort report.
  if (!e.accepted) platform::screen_write("User requested abort.\n");
  platform::keys_redirect(nullptr);
  platform::screen_use_grid(nullptr);
  return e;
}

const std::string P = TEMPLATE_PROMPT;
const std::string B = BACKUP_PROMPT;
const std::string ABORT = "User requested abort.";
constexpr uint16_t BLANK = ' ';
constexpr uint16_t TAB = 9;
constexpr uint16_t DEL = 127;  // reaches the editor only from a scripted source

TEST(EditLine, KeySequences) {
  struct Case {
    const char* name;
    bool template_prompt;  // else the backup extension prompt
    std::vector<uint16_t> keys;
    bool accepted;
    std::string line;
    std::string row;  // the prompt's screen row afterwards
  };
  const std::string fifty = std::string(25, 'a') + std::string(25, 'b');
  const Case cases[] = {
      {"a name", true, typed("letter") + std::vector<uint16_t>{KEY_ENTER}, true, "letter",
       P + "letter"},
      {"enter on an empty line", true, {KEY_ENTER}, true, "", P.substr(0, P.size() - 1)},
      {"the 51st character and later ones ignored", true,
       typed(fifty) + typed("xyz") + std::vector<uint16_t>{KEY_ENTER}, true, fifty, P + fifty},
      {"the 5th character ignored", false, typed("abcdef") + std::vector<uint16_t>{KEY_ENTER}, true,
       "abcd", B + "abcd"},
      {"typing again after a backspace at the limit", false,
       typed("abcde") + std::vector<uint16_t>{KEY_BACKSPACE} + typed("xy") +
           std::vector<uint16_t>{KEY_ENTER},
       true, "abcx", B + "abcx"},
      {"backspace on an empty line", true,
       std::vector<uint16_t>{KEY_BACKSPACE, KEY_BACKSPACE} + typed("a") +
           std::vector<uint16_t>{KEY_ENTER},
       true, "a", P + "a"},
      {"backspace removes from line and screen", true,
       typed("lettre") + std::vector<uint16_t>{KEY_BACKSPACE, KEY_BACKSPACE} + typed("er") +
           std::vector<uint16_t>{KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER},
       true, "let", P + "let"},
      {"backspace down to nothing", true,
       typed("ab") + std::vector<uint16_t>{KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER},
       true, "", P.substr(0, P.size() - 1)},
      {"blank, control, high and extended keys ignored", true,
       typed("a") +
           std::vector<uint16_t>{BLANK, TAB, 0, 10, DEL, 128, 255, platform::KEY_LEFT,
                                 platform::KEY_F1, platform::KEY_DELETE,
                                 platform::KEY_OTHER_EXTENDED, 0x1E00 | 'a'} +
           typed("b") + std::vector<uint16_t>{KEY_ENTER},
       true, "ab", P + "ab"},
      {"escape leaves the typed text, the report behind it", true,
       typed("let") + std::vector<uint16_t>{KEY_ESCAPE}, false, "", P + "let" + ABORT},
      {"escape at once", true, {KEY_ESCAPE}, false, "", P + ABORT},
      {"escape after a backspace", true,
       typed("lex") + std::vector<uint16_t>{KEY_BACKSPACE, KEY_ESCAPE}, false, "",
       P + "le" + ABORT},
  };
  for (const Case& c : cases) {
    Edit e = run_editor(c.template_prompt ? TEMPLATE_PROMPT : BACKUP_PROMPT,
                        c.template_prompt ? TYPED_TEMPLATE_LIMIT : TYPED_BACKUP_LIMIT, c.keys);
    EXPECT_EQ(e.accepted, c.accepted) << c.name;
    EXPECT_EQ(e.line, c.line) << c.name;
    EXPECT_EQ(platform::grid_row_text(e.grid, 0), c.row) << c.name;
    EXPECT_EQ(keys_read, c.keys.size()) << c.name << ": it reads no key after Enter or Escape";
    // Enter leaves a blank line behind the answer; the abort report ends
    // its own row.
    EXPECT_EQ(platform::grid_row_text(e.grid, 1), "") << c.name;
    EXPECT_EQ(e.grid.cursor.row, c.accepted ? 2 : 1) << c.name;
    EXPECT_EQ(e.grid.cursor.column, 0) << c.name;
  }
}

TEST(EditLine, LongestTemplateLeavesTheCursorInTheLastColumn) {
  // Escape writes nothing, so the cursor stays where typing left it.
  keys = typed(std::string(50, 'x')) + std::vector<uint16_t>{'y', KEY_ESCAPE};
  next_key = 0;
  platform::ScreenGrid grid;
  platform::grid_clear(grid);
  platform::screen_use_grid(&grid);
  platform::keys_redirect(scripted_key);
  std::string line;
  EXPECT_FALSE(edit_line(TEMPLATE_PROMPT, line, TYPED_TEMPLATE_LIMIT));
  EXPECT_EQ(grid.cursor.row, 0);
  EXPECT_EQ(grid.cursor.column, 79);
  EXPECT_EQ(platform::grid_row_text(grid, 0), P + std::string(50, 'x'));
  EXPECT_EQ(platform::grid_row_text(grid, 1), "");
  platform::keys_redirect(nullptr);
  platform::screen_use_grid(nullptr);
}

TEST(EditLine, AtTheBottomOfTheScreenTheRowStaysPut) {
  // Twenty-four lines already on screen: the prompt is on row 24, and the
  // blank that follows a full line must not scroll it away.
  std::string before;
  for (int i = 0; i < 30; ++i) before += "earlier line\n";
  const std::string fifty(50, 'x');
  Edit e = run_editor(TEMPLATE_PROMPT, TYPED_TEMPLATE_LIMIT,
                      typed(fifty) + std::vector<uint16_t>{KEY_BACKSPACE, KEY_ENTER}, before);
  EXPECT_TRUE(e.accepted);
  EXPECT_EQ(e.line, fifty.substr(1));
  // Enter's two line breaks scrolled the answer up by two rows.
  EXPECT_EQ(platform::grid_row_text(e.grid, 22), P + fifty.substr(1));
  EXPECT_EQ(platform::grid_row_text(e.grid, 21), "earlier line");
  EXPECT_EQ(e.grid.cursor.row, 24);
}

}  // namespace
}  // namespace updater
