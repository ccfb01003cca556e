// Keyboard access on standard input. On a terminal, keys are read one at a
// time, without echo and without waiting for Enter; the terminal's own
// settings come back on every way out (normal end, Ctrl-C, SIGTERM). When
// standard input is not a terminal, bytes are read as they come.
//
// A program in the background of a shell's job control (its process group
// is not the terminal's foreground group) must not touch the terminal: the
// terminal would stop it ("Stopped (tty output)" for a change of settings,
// "(tty input)" for a read). There it sees no key at all, never waits and
// never changes the settings; once brought to the foreground it reads keys
// as usual.
#pragma once

namespace platform {

bool stdin_is_terminal();

// True when standard input is a terminal that belongs to another process
// group than ours (a background job): reading it or changing its settings
// would stop the program.
bool stdin_terminal_in_background();

// Switches the terminal to one-key, no-echo reading. Nested calls are
// counted; the settings are restored when the last one is undone. Does
// nothing when standard input is not a terminal, and leaves the settings
// alone while the program is in the background.
void keys_begin();
void keys_end();

// A byte waiting on standard input, without blocking: -1 when none is there
// (or at the end of input, or in the background).
int poll_key();

// Waits for one byte from standard input: -1 at the end of input, and at
// once in the background (nothing there can answer). `timeout_ms` < 0 waits
// for ever; otherwise -2 when nothing came in time. WAIT_TAKEN_BACK when
// the program was stopped and brought back to the foreground meanwhile
// (its shell has written on the screen since): no byte was read.
constexpr int WAIT_TAKEN_BACK = -3;
int wait_key(int timeout_ms = -1);

}  // namespace platform
