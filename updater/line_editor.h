// The updater's line editor: one answer typed on the prompt's own screen
// line, echoed by placing the cursor directly.
#pragma once

#include <cstddef>
#include <string>

namespace updater {

// Prints `prompt` and lets the user type up to `limit` printable characters
// (33 to 126; the blank cannot be typed). Backspace removes the last one,
// Enter ends the line with two line breaks and returns true; Escape empties
// the line and returns false, writing nothing more, so whatever is printed
// next stands on the same screen row behind the text typed. Every other key
// is ignored.
bool edit_line(const char* prompt, std::string& line, size_t limit);

}  // namespace updater
