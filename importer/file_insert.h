// The console dialogue around opening an input: the one-key choice, the
// question before a file named by a file-insert command is read, and the
// dialogue for a file that cannot be opened.
#pragma once

#include <string>

#include "importer/importer_state.h"

namespace importer {

// Prints `prompt` and reads one key until it is one of the bytes of
// `choices` (compared exactly); returns its index. At the end of standard
// input the answer is the "ignore" key 'i' (or the last choice).
int ask_choice(const std::string& prompt, const char* choices);

// Shows the file-insert command held in `dot_line` up to the end of `name`
// and asks whether to read the file. True for 'c' (continue).
bool ask_insert(const Importer& im, const std::string& name);

// Reports that `name` could not be opened and asks what to do. True with a
// replacement in `*name` for 'u' and a typed name; false when the user
// ignores the file or gives no name.
bool ask_other_name(std::string* name);

}  // namespace importer
