// Keyboard access on standard input. On a terminal, keys are read one at a
// time, without echo and without waiting for Enter; the terminal's own
// settings come back on every way out (normal end, Ctrl-C, SIGTERM). When
// standard input is not a terminal, bytes are read as they come.
#pragma once

namespace platform {

bool stdin_is_terminal();

// Switches the terminal to one-key, no-echo reading. Nested calls are
// counted; the settings are restored when the last one is undone. Does
// nothing when standard input is not a terminal.
void keys_begin();
void keys_end();

// A byte waiting on standard input, without blocking: -1 when none is there
// (or at the end of input).
int poll_key();

// Waits for one byte from standard input: -1 at the end of input.
// `timeout_ms` < 0 waits for ever; otherwise -2 when nothing came in time.
int wait_key(int timeout_ms = -1);

}  // namespace platform
