// docupdate run without arguments: the two prompts, typed through a pipe
// and on a real pseudo-terminal.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "tests/document_builder.h"
#include "tests/support.h"
#include "tests/terminal_session.h"

namespace {

using test_support::Bytes;
using test_support::RunResult;
using test_support::ScratchDir;

// The blank that ends each prompt counts in the comparisons: output for a typed answer keeps it,
// while output for an empty answer is expected without it.
const std::string TEMPLATE_PROMPT = "Enter file name or template: ";
const std::string BACKUP_PROMPT = "Enter optional backup extension (ENTER for default \".odc\"): ";

// Version 6 makes the conversion visible: once docupdate has rewritten the letter, byte 3 of the
// file must read 10.
Bytes old_letter() {
  test_support::OldDocument doc;
  doc.version = 6;
  doc.body = test_support::text_bytes("Dear reader");
  return test_support::build_document(doc);
}

// The empty argument list is what makes docupdate prompt. Standard input holds just the typed
// text, so a text that stops short of an Enter tests the end of input.
RunResult run_typed(const ScratchDir& dir, const std::string& typed) {
  return test_support::run_program(DOCUPDATE_PATH, {}, dir.path, typed, 10);
}

TEST(DocupdatePrompts, PipedAnswersConvertWithTheDefaultBackup) {
  ScratchDir dir;
  const Bytes original = old_letter();
  ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), original));
  RunResult r = run_typed(dir, "letter\n\n");
  ASSERT_FALSE(r.timed_out);
  // Nothing was typed at the second prompt, so substr takes the last blank off BACKUP_PROMPT.
  EXPECT_EQ(r.status, 0);
  // The output reads as the screen would: each prompt with its answer as it
  // stood at Enter, then the report; no cursor motions anywhere.
  EXPECT_EQ(r.out, TEMPLATE_PROMPT + "letter\n\n" + BACKUP_PROMPT.substr(0, BACKUP_PROMPT.size() - 1) +
                       "\n\nletter.doc: Updated.\n");
  EXPECT_EQ(test_support::read_file(dir.file("letter.odc")), original);
  Bytes converted = test_support::read_file(dir.file("letter.doc"));
  // This must stop the test rather than just record a failure, since the next check indexes byte
  // 3.
  ASSERT_GE(converted.size(), 4u);
  EXPECT_EQ(converted[3], 10) << "the version byte of the header block";
}

// "lettx", DEL and "er" make "letter". The literal is split after \x7f because the "e" is a hex
// digit and would otherwise be read as part of the escape.
TEST(DocupdatePrompts, TypedBackupExtensionWithCorrections) {
  ScratchDir dir;
  const Bytes original = old_letter();
  ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), original));
  // DEL erases as Backspace does; "bakx" is cut to ".bak"; CR LF is one Enter.
  RunResult r = run_typed(dir, "lettx\x7f" "er\r\nbakx\r\n");
  ASSERT_FALSE(r.timed_out);
  // The row shows "bakx" as typed; the cut to three letters shows in the backup's name alone.
  EXPECT_EQ(r.out, TEMPLATE_PROMPT + "letter\n\n" + BACKUP_PROMPT + "bakx\n\nletter.doc: Updated.\n");
  EXPECT_EQ(test_support::read_file(dir.file("letter.bak")), original);
  EXPECT_FALSE(test_support::file_exists(dir.file("letter.odc")));
}

TEST(DocupdatePrompts, EndOfInputAtAPromptIsAnAbort) {
  struct Case {
    const char* typed;
    std::string out;
  };
  // The first four run out of input at one prompt or the other, with and without a partial answer.
  // In the last, two Enters follow the Escape: they would carry the run through to a conversion if
  // Escape did not end it at once. The message follows the partial answer on the same row.
  const Case cases[] = {
      {"", TEMPLATE_PROMPT + "User requested abort.\n"},
      {"let", TEMPLATE_PROMPT + "letUser requested abort.\n"},
      {"letter\n", TEMPLATE_PROMPT + "letter\n\n" + BACKUP_PROMPT + "User requested abort.\n"},
      {"letter\n.b", TEMPLATE_PROMPT + "letter\n\n" + BACKUP_PROMPT + ".bUser requested abort.\n"},
      {"letter\x1b\n\n", TEMPLATE_PROMPT + "letterUser requested abort.\n"},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory, so a backup left by one cannot spoil the listing of the
    // next.
    ScratchDir dir;
    const Bytes original = old_letter();
    ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), original));
    RunResult r = run_typed(dir, c.typed);
    ASSERT_FALSE(r.timed_out) << c.typed;
    EXPECT_EQ(r.status, 0) << c.typed;
    EXPECT_EQ(r.out, c.out) << c.typed;
    EXPECT_EQ(test_support::list_dir(dir.path), std::vector<std::string>{"letter.doc"}) << c.typed;
    EXPECT_EQ(test_support::read_file(dir.file("letter.doc")), original) << c.typed;
  }
}

TEST(DocupdatePrompts, EmptyTemplateEndsTheRunWithoutAMessage) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), old_letter()));
  // The second line names a real document, so a prompt that asked again after the empty answer
  // would convert it and leave a backup in the listing below.
  RunResult r = run_typed(dir, "\nletter\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Enter file name or template:\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test_support::list_dir(dir.path), std::vector<std::string>{"letter.doc"});
}

// --- On a pseudo-terminal ---------------------------------------------------

using test_support::TerminalSession;

bool start(TerminalSession& pty, const std::string& cwd) {
  return test_support::start_session(pty, DOCUPDATE_PATH, {}, cwd);
}

// A failed ASSERT here leaves this function but not the test that called it, which goes on to its
// next step.
void type(TerminalSession& pty, const std::string& keys) {
  ASSERT_TRUE(test_support::send_keys(pty, keys));
  usleep(100 * 1000);  // a person's pause: a lone Escape is told by it
}

// Plays what the terminal received onto an 80 by 25 screen: text, and the
// relative cursor motions "ESC [ n A/B/C/D".
platform::ScreenGrid play(const std::string& sent) {
  platform::ScreenGrid grid;
  platform::grid_clear(grid);
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] != '\x1b') {
      platform::grid_write(grid, std::string_view(&sent[i], 1));
      continue;
    }
    // Skips ESC and "[" to the first digit. For ESC [ 1 2 D at i = 0, j starts at 2, n becomes 1
    // and then 12, and j stops at 4, on the D.
    size_t j = i + 2;
    int n = 0;
    while (j < sent.size() && sent[j] >= '0' && sent[j] <= '9') n = n * 10 + (sent[j++] - '0');
    // Both bounds are tested here, so an escape cut off at the end of the text is reported and
    // sent[j] below is never read past the end.
    if (i + 1 >= sent.size() || sent[i + 1] != '[' || j >= sent.size()) {
      // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
      // the screen played so far is returned.
      ADD_FAILURE() << "not a cursor motion at " << i;
      break;
    }
    int row = grid.cursor.row, column = grid.cursor.column;
    switch (sent[j]) {
      case 'A': row -= n; break;
      case 'B': row += n; break;
      case 'C': column += n; break;
      case 'D': column -= n; break;
      default: ADD_FAILURE() << "unexpected sequence ending in " << sent[j];
    }
    platform::grid_set_cursor(grid, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    // Leaves i on the closing letter; the loop's own step then moves past it.
    i = j;
  }
  return grid;
}

TEST(DocupdatePrompts, OnATerminalTypingWithBackspaceAndEscape) {
  ScratchDir dir;
  const Bytes original = old_letter();
  ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), original));
  TerminalSession pty;
  ASSERT_TRUE(start(pty, dir.path));
  const termios& before = pty.before;
  // Echo and line mode must be on at the start, or finding them off during the prompt would prove
  // nothing about docupdate.
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_lflag & ICANON);

  // Keys sent before the prompt appears could still meet the terminal's old settings and be echoed
  // by it.
  ASSERT_TRUE(test_support::read_until(pty, TEMPLATE_PROMPT)) << pty.seen;
  type(pty, "letx");
  // While the prompt waits, keys are neither echoed by the terminal nor held
  // back until Enter.
  termios during;
  ASSERT_TRUE(test_support::terminal_settings(pty, during));
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_FALSE(during.c_lflag & ICANON);
  type(pty, "\x7f");       // Backspace, as terminals send it
  type(pty, "\x1b[D");     // the left cursor key: ignored
  type(pty, "\x1bOP");     // F1: ignored
  type(pty, "ter");
  type(pty, "\x1b");       // a lone Escape
  EXPECT_EQ(test_support::wait_end(pty), 0);

  // The raw bytes include the cursor motions of the corrections, so the test compares what a
  // person would see once they are played.
  platform::ScreenGrid screen = play(pty.seen);
  EXPECT_EQ(platform::grid_row_text(screen, 0), TEMPLATE_PROMPT + "letterUser requested abort.")
      << pty.seen;
  EXPECT_EQ(platform::grid_row_text(screen, 1), "");
  termios after;
  ASSERT_TRUE(test_support::terminal_settings(pty, after));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(test_support::read_file(dir.file("letter.doc")), original);
  EXPECT_EQ(test_support::list_dir(dir.path), std::vector<std::string>{"letter.doc"});
}

TEST(DocupdatePrompts, OnATerminalEnterTwiceConverts) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), old_letter()));
  TerminalSession pty;
  ASSERT_TRUE(start(pty, dir.path));
  ASSERT_TRUE(test_support::read_until(pty, TEMPLATE_PROMPT)) << pty.seen;
  type(pty, "letter\r");
  // The second Enter waits for its prompt, so each answer is typed to the question it belongs to.
  ASSERT_TRUE(test_support::read_until(pty, BACKUP_PROMPT)) << pty.seen;
  type(pty, "\r");
  EXPECT_EQ(test_support::wait_end(pty), 0);
  platform::ScreenGrid screen = play(pty.seen);
  EXPECT_EQ(platform::grid_row_text(screen, 0), TEMPLATE_PROMPT + "letter");
  EXPECT_EQ(platform::grid_row_text(screen, 2), BACKUP_PROMPT.substr(0, BACKUP_PROMPT.size() - 1));
  EXPECT_EQ(platform::grid_row_text(screen, 4), "letter.doc: Updated.");
  EXPECT_TRUE(test_support::file_exists(dir.file("letter.odc")));
}

TEST(DocupdatePrompts, OnATerminalCtrlCEndsTheRunAndGivesTheSettingsBack) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("letter.doc"), old_letter()));
  TerminalSession pty;
  ASSERT_TRUE(start(pty, dir.path));
  const termios& before = pty.before;
  ASSERT_TRUE(test_support::read_until(pty, TEMPLATE_PROMPT)) << pty.seen;
  type(pty, "let");
  type(pty, "\x03");  // the terminal's interrupt key
  // The run must die of the signal itself, not exit with a status, so the settings compared below
  // have to be given back before it dies.
  EXPECT_EQ(test_support::wait_end(pty), -1);
  EXPECT_EQ(pty.end_signal, SIGINT);
  termios after;
  ASSERT_TRUE(test_support::terminal_settings(pty, after));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(test_support::list_dir(dir.path), std::vector<std::string>{"letter.doc"});
}

}  // namespace
