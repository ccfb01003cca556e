// The importer's console: every message and prompt goes to standard error
// (the terminal), so that redirecting standard output catches none of them.
// Answer lines and one-key choices come from standard input through one
// shared buffer, so a script can pipe every answer in.
#pragma once

#include <string>

namespace platform {

void console_print(const std::string& text);

// One byte of standard input; -1 at the end of input.
int console_read_byte();

// One key: on a terminal without echo and without waiting for Enter (the
// terminal's settings restored right after); otherwise the next byte.
// -1 at the end of input.
int console_read_key();

// For tests: print into `sink` instead of standard error, and take input
// from `input` instead of standard input (nullptr restores both).
void console_redirect(std::string* sink, const std::string* input);

}  // namespace platform
