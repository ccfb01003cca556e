// File names as the programs show them on the console.
#pragma once

#include <string>

namespace platform {

// Names come from the disk, and a control character in one would reach the
// terminal as a command, so it shows as "?". Other bytes (UTF-8 names) are
// left as they are.
std::string printable_name(const std::string& name);

}  // namespace platform
