// The programs on a pseudo-terminal as people use them: in a shell's
// background, with cursor keys pressed where they mean nothing, on
// terminals wider and narrower than 80 columns, and stopped at a prompt.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/document_builder.h"
#include "tests/support.h"
#include "tests/terminal_session.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;
using test_support::TerminalSession;

Bytes old_letter() {
  test_support::OldDocument doc;
  doc.version = 6;
  doc.body = test_support::text_bytes("Dear reader");
  return test_support::build_document(doc);
}

bool holds(const Bytes& bytes, const std::string& text) {
  return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

void type(TerminalSession& pty, const std::string& keys) {
  ASSERT_TRUE(test_support::send_keys(pty, keys));
  usleep(100 * 1000);  // a person's pause: a lone Escape is told by it
}

const std::string MAIN_WS = "Text.\r\n.FI PART.WS\r\nMore.\r\n\x1a";
const std::string PART_WS = "Inserted.\r\n\x1a";

// docupdate '*.doc' & and wsimport in.ws out.doc & from an interactive
// shell: the job runs to its end without a key, touches no setting of the
// terminal, and takes the answers for the end of the input.
TEST(TerminalUse, ABackgroundJobIsNeverStopped) {
  ScratchDir dir;
  const Bytes original = old_letter();
  ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), original));
  ASSERT_TRUE(test_support::write_file(dir.file("MAIN.WS"), MAIN_WS));
  ASSERT_TRUE(test_support::write_file(dir.file("PART.WS"), PART_WS));
  {
    TerminalSession pty;
    pty.background = true;
    ASSERT_TRUE(test_support::start_session(pty, DOCUPDATE_PATH, {"*.doc"}, dir.path));
    EXPECT_EQ(test_support::wait_end(pty), 0) << pty.seen;
    EXPECT_NE(pty.seen.find("letter.doc: Updated."), std::string::npos) << pty.seen;
    termios after;
    ASSERT_TRUE(test_support::terminal_settings(pty, after));
    EXPECT_EQ(after.c_lflag, pty.before.c_lflag);
    EXPECT_EQ(test_support::read_file(dir.file("letter.odc")), original);
  }
  {
    TerminalSession pty;
    pty.background = true;
    ASSERT_TRUE(test_support::start_session(pty, WSIMPORT_PATH, {"MAIN.WS", "out.doc"}, dir.path));
    EXPECT_EQ(test_support::wait_end(pty), 0) << pty.seen;
    EXPECT_NE(pty.seen.find("c - continue or i - ignore? i\r\n"), std::string::npos) << pty.seen;
    EXPECT_NE(pty.seen.find("Convert another? [y/n]: "), std::string::npos) << pty.seen;
    termios after;
    ASSERT_TRUE(test_support::terminal_settings(pty, after));
    EXPECT_EQ(after.c_lflag, pty.before.c_lflag);
    const Bytes out = test_support::read_file(dir.file("out.doc"));
    EXPECT_TRUE(holds(out, "More."));
    EXPECT_FALSE(holds(out, "Inserted."));
  }
}

// Cursor and editing keys typed into a name at wsimport's prompt: the
// terminal hands their sequences over with the line; they are no part of
// the name. A lone Escape still ends the reading.
TEST(TerminalUse, CursorKeysInATypedNameAreDropped) {
  const struct {
    const char* what;
    std::string keys;
    int status;
    bool converted;
  } cases[] = {
      {"left, home, delete and F1", "LET\x1b[DT\x1b[HER\x1b[3~.WS\x1bOP\r", 0, true},
      {"a lone Escape", "LETTER.WS\x1b\r", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("LETTER.WS"), PART_WS));
    TerminalSession pty;
    ASSERT_TRUE(test_support::start_session(pty, WSIMPORT_PATH, {}, dir.path));
    ASSERT_TRUE(test_support::read_until(pty, "Enter file to convert: ")) << pty.seen;
    type(pty, c.keys);
    if (c.converted) {
      ASSERT_TRUE(test_support::read_until(pty, "Enter output file name [LETTER.doc]: ")) << pty.seen;
      type(pty, "\x1b[A\r");  // an up key alone is an empty answer: the name offered
      ASSERT_TRUE(test_support::read_until(pty, "Convert another? [y/n]: ")) << pty.seen;
      type(pty, "n\r");
    }
    EXPECT_EQ(test_support::wait_end(pty), c.status) << pty.seen;
    EXPECT_EQ(test_support::file_exists(dir.file("LETTER.doc")), c.converted) << pty.seen;
    EXPECT_EQ(pty.seen.find("not found"), std::string::npos) << pty.seen;
  }
}

// Escape and a cursor key at a one-key question show nothing: no escape
// byte reaches the screen, and the question is asked again.
TEST(TerminalUse, AOneKeyQuestionShowsOnlyPrintableKeys) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("MAIN.WS"), MAIN_WS));
  ASSERT_TRUE(test_support::write_file(dir.file("PART.WS"), PART_WS));
  TerminalSession pty;
  ASSERT_TRUE(test_support::start_session(pty, WSIMPORT_PATH, {"MAIN.WS", "out.doc"}, dir.path));
  const std::string ask = "c - continue or i - ignore? ";
  ASSERT_TRUE(test_support::read_until(pty, ask)) << pty.seen;
  // Each key once the question is asked again, so that a lone Escape is
  // told from the next key's sequence whatever the machine's load.
  std::string shown = ask;
  for (const auto& [key, echo] : {std::pair<std::string, std::string>{"\x1b", ""}, {"\x1b[A", ""}, {"x", "x"}}) {
    type(pty, key);
    shown += echo + "\r\n\r\n" + ask;
    ASSERT_TRUE(test_support::read_until(pty, shown)) << pty.seen;
  }
  type(pty, "c");
  ASSERT_TRUE(test_support::read_until(pty, shown + "c\r\n")) << pty.seen;
  ASSERT_TRUE(test_support::read_until(pty, "Convert another? [y/n]: ")) << pty.seen;
  type(pty, "n\r");
  EXPECT_EQ(test_support::wait_end(pty), 0);
  EXPECT_EQ(pty.seen.find('\x1b'), std::string::npos) << pty.seen;
  EXPECT_TRUE(holds(test_support::read_file(dir.file("out.doc")), "Inserted."));
}

// A terminal of `width` columns and `height` rows that plays what a program
// sent: text with the wrap held back in the last column, CR, LF, backspace
// and the relative motions "ESC [ n A/B/C/D". Rows scrolled off the top are
// kept above the others.
struct PlayedScreen {
  int width;
  int height;
  std::vector<std::string> rows;
  size_t top = 0;  // the first row on the screen
  int row = 0, column = 0;
  bool wrap_pending = false;

  PlayedScreen(int w, int h) : width(w), height(h), rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), ' ')) {}
  void line_feed() {
    if (row < height - 1) {
      ++row;
    } else {
      ++top;
      rows.emplace_back(static_cast<size_t>(width), ' ');
    }
  }
  void play(const std::string& sent) {
    for (size_t i = 0; i < sent.size(); ++i) {
      const char c = sent[i];
      if (c == '\r') {
        column = 0, wrap_pending = false;
      } else if (c == '\n') {
        line_feed(), wrap_pending = false;
      } else if (c == '\b') {
        if (column > 0) --column;
        wrap_pending = false;
      } else if (c == '\x1b') {
        size_t j = i + 2;
        int n = 0;
        while (j < sent.size() && sent[j] >= '0' && sent[j] <= '9') n = n * 10 + (sent[j++] - '0');
        if (i + 1 >= sent.size() || sent[i + 1] != '[' || j >= sent.size()) {
          ADD_FAILURE() << "not a cursor motion at " << i;
          return;
        }
        if (n == 0) n = 1;
        switch (sent[j]) {
          case 'A': row = std::max(0, row - n); break;
          case 'B': row = std::min(height - 1, row + n); break;
          case 'C': column = std::min(width - 1, column + n); break;
          case 'D': column = std::max(0, column - n); break;
          default: ADD_FAILURE() << "unexpected sequence ending in " << sent[j];
        }
        wrap_pending = false;
        i = j;
      } else {
        if (wrap_pending) column = 0, line_feed(), wrap_pending = false;
        rows[top + static_cast<size_t>(row)][static_cast<size_t>(column)] = c;
        if (column == width - 1) {
          wrap_pending = true;
        } else {
          ++column;
        }
      }
    }
  }
  // The rows from `first` on (counted from the first row ever shown),
  // joined, without the blanks at the end.
  std::string text_from(size_t first, size_t count) const {
    std::string joined;
    for (size_t r = first; r < first + count && r < rows.size(); ++r) joined += rows[r];
    return joined.substr(0, joined.find_last_not_of(' ') + 1);
  }
};

// docupdate's line editor at its 50-character limit, with Backspace on both
// sides of where a narrow terminal wraps the line: the screen shows exactly
// the text that the run uses.
TEST(TerminalUse, TheLineEditorShowsTheTextUsedOnAnyWidth) {
  const std::string template_prompt = "Enter file name or template: ";
  const std::string backup_prompt = "Enter optional backup extension (ENTER for default \".odc\"): ";
  const std::string typed = "abcdefghijklmnopqrstuvwxyzABCDEFGHI";  // to column 63
  // 35 typed, 6 taken back (back over column 60), 21 more reach the limit
  // of 50, 3 more are ignored, 2 taken back and 2 typed again.
  const std::string keys = typed + std::string(6, '\x7f') + "0123456789012345678901" + "QQQ" +
                           std::string(2, '\x7f') + "YZ";
  const std::string used = typed.substr(0, 29) + "0123456789012345678" + "YZ";
  ASSERT_EQ(used.size(), 50u);
  // The last: the backup prompt fills the bottom row exactly.
  const struct {
    int width;
    int height;
  } terminals[] = {{120, 25}, {80, 25}, {60, 25}, {60, 4}};
  for (const auto& [width, height] : terminals) {
    SCOPED_TRACE(std::to_string(width) + " by " + std::to_string(height));
    ScratchDir dir;
    TerminalSession pty;
    pty.columns = static_cast<unsigned short>(width);
    pty.rows = static_cast<unsigned short>(height);
    ASSERT_TRUE(test_support::start_session(pty, DOCUPDATE_PATH, {}, dir.path));
    ASSERT_TRUE(test_support::read_until(pty, template_prompt)) << pty.seen;
    for (char k : keys) ASSERT_TRUE(test_support::send_keys(pty, std::string(1, k)));
    type(pty, "\r");
    ASSERT_TRUE(test_support::read_until(pty, backup_prompt)) << pty.seen;
    type(pty, "bakx\x7f\x7f" "k");
    type(pty, "\r");
    EXPECT_EQ(test_support::wait_end(pty), 0);
    PlayedScreen screen(width, height);
    screen.play(pty.seen);
    const size_t template_rows = width < 80 ? 2 : 1;
    const size_t backup_rows = width < 64 ? 2 : 1;
    EXPECT_EQ(screen.text_from(0, template_rows), template_prompt + used) << pty.seen;
    EXPECT_EQ(screen.text_from(template_rows + 1, backup_rows), backup_prompt + "bak") << pty.seen;
    EXPECT_EQ(screen.text_from(template_rows + backup_rows + 2, 2),
              "No matching files for template \"" + used + ".doc\".")
        << pty.seen;
  }
}

}  // namespace

// Ctrl-Z at docupdate's prompt, then fg: the shell has written its lines
// below the prompt and put its own settings back meanwhile. The prompt
// comes again on a line of its own with the text typed so far, so that the
// screen shows the text the run uses.
TEST(TerminalUse, APromptStoppedAndBroughtBackShowsItsTextAgain) {
  const std::string template_prompt = "Enter file name or template: ";
  ScratchDir dir;
  TerminalSession pty;
  ASSERT_TRUE(test_support::start_session(pty, DOCUPDATE_PATH, {}, dir.path));
  ASSERT_TRUE(test_support::read_until(pty, template_prompt)) << pty.seen;
  type(pty, "ab");
  // What a job-control shell does at Ctrl-Z and at fg.
  ASSERT_EQ(kill(pty.child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pty.child, &status, WUNTRACED), pty.child);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &pty.before), 0);
  const std::string shell_lines = "\r\n[1]+  Stopped                 docupdate\r\n$ fg\r\ndocupdate\r\n";
  ASSERT_EQ(write(pty.slave, shell_lines.data(), shell_lines.size()), static_cast<ssize_t>(shell_lines.size()));
  ASSERT_EQ(kill(pty.child, SIGCONT), 0);
  // Keys typed before the program has taken the terminal back would reach
  // it through the shell's line settings: wait until it has (it looks four
  // times a second), however busy the machine.
  termios now{};
  for (int waited = 0; waited < 5000; waited += 10) {
    ASSERT_EQ(tcgetattr(pty.slave, &now), 0);
    if ((now.c_lflag & ICANON) == 0) break;
    usleep(10 * 1000);
  }
  ASSERT_EQ(now.c_lflag & ICANON, 0u) << "the terminal was not taken back";
  type(pty, "c\x7f" "cd\r");
  ASSERT_TRUE(test_support::read_until(pty, "(ENTER for default \".odc\"): ")) << pty.seen;
  type(pty, "\r");
  EXPECT_EQ(test_support::wait_end(pty), 0);
  PlayedScreen screen(80, 25);
  screen.play(pty.seen);
  std::string last_prompt_row;
  for (size_t r = 0; r < screen.rows.size(); ++r) {
    const std::string row = screen.text_from(r, 1);
    if (row.rfind(template_prompt, 0) == 0) last_prompt_row = row;
  }
  EXPECT_EQ(last_prompt_row, template_prompt + "abcd") << pty.seen;
  EXPECT_NE(pty.seen.find("No matching files for template \"abcd.doc\"."), std::string::npos) << pty.seen;
}
