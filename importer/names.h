// Answers typed at the console: names, the output name offered by default,
// and whether to convert another file.
#pragma once

#include <string>

namespace importer {

// Reads one answer line from standard input. A line feed ends it; Escape
// ends the reading at once, leaving the rest of the line unread. On a
// terminal, the escape sequence of a cursor or function key (Escape with
// "[" or "O" and the rest of the sequence, all in the typed line) is an
// editing key and is dropped; only a lone Escape ends the reading. True with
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

// Asks "Convert another? [y/n]: ". True for 'y' or 'Y'; false for 'n', 'N',
// a line feed or the end of the input. After 'y' or 'n' the rest of that
// line is read and dropped ("yes" is a yes, and its "es" no answer to the
// next prompt); any other character asks again, and the next one of the same
// line is the answer.
bool ask_convert_another();

}  // namespace importer
