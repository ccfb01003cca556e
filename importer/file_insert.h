// The console dialogue around opening an input: the one-key choice, the
// question before a file named by a file-insert command is read, and the
// dialogue for a file that cannot be opened.
#pragma once

#include <string>

#include "importer/importer_state.h"
#include "platform/file_system.h"

namespace importer {

// A file-insert name as CP/M and MS-DOS wrote it, in this system's terms:
// without a drive prefix ("B:Z3USE" is "Z3USE") and with "/" for every
// backslash ("SUB\PART.WS" is "SUB/PART.WS"). Other names come back as
// they are.
std::string local_insert_name(const std::string& name);

// Opens the file a file-insert command names: as written; when that fails,
// as local_insert_name gives it; then the one entry of that directory whose
// name matches it regardless of letter case, when there is exactly one
// (WordStar files name their inserts in upper case, copies here are often
// lower case). `*name` becomes the name opened. NO_HANDLE when none opens.
platform::Handle open_insert(const platform::FileSystem& fs, std::string* name);

// Prints `prompt` and reads one key until it is one of the bytes of
// `choices` (compared exactly); returns its index. A printable key is echoed,
// any other shows as nothing. At the end of standard
// input the answer is the "ignore" key 'i' (or the last choice).
int ask_choice(const std::string& prompt, const char* choices);

// Shows the file-insert command held in `dot_line` up to the end of `name`
// and asks whether to read the file. True for 'c' (continue).
bool ask_insert(const Importer& im, const std::string& name);

// Reports that `name` could not be opened and asks what to do. True with a
// replacement in `*name` for 'u' and a typed name; false when the user
// ignores the file or gives no name. A name `from_text` (a file-insert
// command's) is shown as the text is; any other (the main input's, a typed
// one) as the programs show names from the disk.
bool ask_other_name(std::string* name, bool from_text);

}  // namespace importer
