// The importer's console: every message and prompt goes to standard error
// (the terminal), so that redirecting standard output catches none of them.
// Answer lines and one-key choices come from standard input through one
// shared buffer, so a script can pipe every answer in.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes a message or prompt to standard error. On a terminal, a pipe or a
// device it goes out at once; into a plain file (a log) messages are held
// back and written in batches: everything held goes out before an answer
// is read, at exit, and when a termination signal ends the program.
void console_print(std::string_view text);

// One byte of standard input; -1 at the end of input, and when standard
// input is a terminal of which the program is in the background.
int console_read_byte();

// The next byte of standard input when it has been read already (a typed
// line comes whole), without taking it; -1 when none is at hand. Never
// reads, so never waits.
int console_peek_buffered();

// True when answers are typed at a terminal (not piped, not a test's input).
bool console_input_is_terminal();

// One key: on a terminal without echo and without waiting for Enter (the
// terminal's settings restored right after), a key that sends an escape
// sequence giving its extended key value (above 255; see keys.h) and a lone
// Escape 27; otherwise the next byte. -1 at the end of input, and in the
// background (see terminal.h).
int console_read_key();

// For tests: print into `sink` instead of standard error, and take input
// from `input` instead of standard input (nullptr restores both).
void console_redirect(std::string* sink, const std::string* input);

}  // namespace platform
