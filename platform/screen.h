// The updater's screen: every report and prompt text goes through here, to
// standard output, unbuffered (each text is out when printed).
#pragma once

#include <string>

namespace platform {

void screen_write(const std::string& text);

// For tests: collect the output in `sink` (nullptr restores standard output).
void screen_redirect(std::string* sink);

}  // namespace platform
