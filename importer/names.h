// Names typed at the console, and the output name offered by default.
#pragma once

#include <string>

namespace importer {

// Reads one answer line from standard input. A line feed ends it; Escape
// ends the reading at once, leaving the rest of the line unread. True with
// the characters exactly as typed when at least one was typed and the line
// ended with a line feed. An empty line, Escape, the end of the input, or a
// line longer than the longest path the system allows give no name (a cut
// line would name another file).
bool read_name_line(std::string* name);

// The input's base name with the extension "doc"; when the input's own
// extension is "doc" (in any letter case), an empty extension, so the
// output never takes the input's name. Only the last path component is
// looked at: a directory may hold dots of its own.
std::string default_output_name(const std::string& input_name);

}  // namespace importer
