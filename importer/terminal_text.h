// Text from a WordStar file as wsimport shows it on the terminal.
#pragma once

#include <cstddef>
#include <string>

namespace importer {

// `line` as text only: bit 7 goes (in WordStar it marks formatting, not
// another character), and a control byte is shown as ^ and its letter (ESC
// as ^[, DEL as ^?), so no escape sequence in a file can act on the
// terminal. Only the line's own ending, a carriage return and line feed,
// goes out as it is.
std::string terminal_text(const char* line);
// The same into `out`, which has room for twice the line's length; the
// count of characters put there.
size_t put_terminal_text(const char* line, char* out);

}  // namespace importer
