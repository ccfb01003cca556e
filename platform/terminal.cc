#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/screen.h"
#include "platform/signals.h"

namespace platform {

namespace {

// The terminal's settings as they were before the one-key mode, while the
// program holds the terminal in that mode (settings_saved).
termios saved_settings;
bool settings_saved = false;
int depth = 0;
// A pipe or file on standard input that has ended stays ended: later looks
// need no system call (the updater looks before every file).
bool input_ended = false;
// A wait for ever is made of slices this long, so that a program moved to
// the background while it waits notices it before it reads.
constexpr int WAIT_SLICE_MS = 250;

// Called at exit and from the termination handler: only calls that are safe
// in a signal handler. In the background the shell has the terminal, with
// its own settings put back when it stopped us: nothing is given back then.
void restore_settings() {
  if (settings_saved && !stdin_terminal_in_background()) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
  }
}

void install_restorers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restore_settings);
  at_termination(restore_settings);
}

// Puts the terminal into one-key mode while keys are wanted and the program
// is in the foreground. Looked at again before every read: a job stopped
// (Ctrl-Z) and brought back finds the settings its shell put back. True
// when it took the terminal back from such settings.
bool hold_terminal() {
  if (depth == 0 || !stdin_is_terminal() || stdin_terminal_in_background()) return false;
  termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
  if (settings_saved && (now.c_lflag & (ICANON | ECHO)) == 0) return false;
  const bool taken_back = settings_saved;
  if (!settings_saved) {
    saved_settings = now;
    settings_saved = true;
    install_restorers();
  }
  termios raw = saved_settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  return taken_back;
}

}  // namespace

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool stdin_terminal_in_background() {
  // Not our controlling terminal (tcgetpgrp fails): no job control applies.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground != -1 && foreground != getpgrp();
}

void keys_begin() {
  if (depth++ > 0) return;
  hold_terminal();
}

void keys_end() {
  if (depth == 0 || --depth > 0) return;
  restore_settings();
  settings_saved = false;
}

int wait_key(int timeout_ms) {
  if (input_ended) return -1;
  const bool terminal = stdin_is_terminal();
  // Reports held back are written out before the program waits for a key,
  // and before it takes one: what the key answers is out first.
  if (timeout_ms != 0) screen_flush();
  for (;;) {
    if (terminal) {
      if (stdin_terminal_in_background()) return -1;
      if (hold_terminal()) return WAIT_TAKEN_BACK;
    }
    const int slice = terminal && (timeout_ms < 0 || timeout_ms > WAIT_SLICE_MS) ? WAIT_SLICE_MS : timeout_ms;
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) {
      if (timeout_ms < 0) continue;
      if (slice == timeout_ms) return -2;
      timeout_ms -= slice;
      continue;
    }
    if (terminal && stdin_terminal_in_background()) return -1;
    screen_flush();
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && !terminal) input_ended = true;
    return n == 1 ? c : -1;
  }
}

int poll_key() {
  int k = wait_key(0);
  return k < 0 ? -1 : k;
}

}  // namespace platform
