// A program run on a pseudo-terminal for the end-to-end tests: keys typed
// on the master side, what the program shows read back, and the terminal's
// settings as they were before the run and as they stand afterwards.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace test_support {

struct TerminalSession {
  TerminalSession() = default;
  ~TerminalSession();  // kills a program still running, closes both sides
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  int master = -1;
  int slave = -1;  // kept open here too, so the settings can be read after the run
  pid_t child = -1;
  std::string seen;    // everything the program sent to the terminal
  termios before{};    // the settings as they stood before the program started
  int end_signal = 0;  // the signal that ended the program, if one did
  // Set before start_session: the terminal's size (columns 0: as it comes), and a
  // run as a background job of the terminal's session (its own process
  // group, while the session's leader keeps the foreground). A job that the
  // terminal stops is killed and ends with the status STOPPED_STATUS.
  unsigned short columns = 0;
  unsigned short rows = 25;  // with `columns`
  bool background = false;
};

constexpr int STOPPED_STATUS = 125;

// Opens a terminal and starts `program` with `args` in `cwd`, the terminal
// being its controlling terminal and its standard input, output and error.
bool start_session(TerminalSession& session, const std::string& program,
                   const std::vector<std::string>& args, const std::string& cwd);

// Writes `keys` to the terminal as if typed, all at once.
bool send_keys(TerminalSession& session, const std::string& keys);

// Reads what comes until `text` has been seen, or `seconds` are up.
bool read_until(TerminalSession& session, const std::string& text, double seconds = 10);

// Waits for the end of the program, reading what it still shows; its exit
// status, or -1 (killed by a signal, recorded in end_signal, or still running
// after `seconds`).
int wait_end(TerminalSession& session, double seconds = 10);

// The terminal's settings as they stand now.
bool terminal_settings(const TerminalSession& session, termios& now);

}  // namespace test_support
