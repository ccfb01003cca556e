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

termios saved_settings;
bool settings_saved = false;
int depth = 0;
// A pipe or file on standard input that has ended stays ended: later looks
// need no system call (the updater looks before every file).
bool input_ended = false;

void restore_settings() {
  if (settings_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
}

void install_restorers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restore_settings);
  at_termination(restore_settings);
}

}  // namespace

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

void keys_begin() {
  if (depth++ > 0 || !stdin_is_terminal()) return;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  settings_saved = true;
  install_restorers();
  termios raw = saved_settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void keys_end() {
  if (depth == 0 || --depth > 0) return;
  if (settings_saved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    settings_saved = false;
  }
}

int wait_key(int timeout_ms) {
  if (input_ended) return -1;
  // Reports held back are written out before the program waits for a key,
  // and before it takes one: what the key answers is out first.
  if (timeout_ms != 0) screen_flush();
  for (;;) {
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return -2;
    screen_flush();
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && !stdin_is_terminal()) input_ended = true;
    return n == 1 ? c : -1;
  }
}

int poll_key() {
  int k = wait_key(0);
  return k < 0 ? -1 : k;
}

}  // namespace platform
