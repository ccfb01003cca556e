// The directory search behind a file template: the template's last component
// is matched against the entries of its directory, the way the document tools
// have always matched names, but for names of any length.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// Wildcard match of one name against a pattern, ignoring letter case (of
// the Latin letters of ASCII, the Latin-1 Supplement and Latin Extended-A,
// and of the Greek and Cyrillic letters): "?" stands for one character, "*"
// for any run of characters (none included). Characters are those of UTF-8;
// a byte that is not part of a UTF-8 character is one character of its own,
// matched exactly. "*.*" matches every name, with or without a ".", and a
// pattern ending in "." also matches the names without any "." that match the
// rest of it ("*." lists the names without an extension).
bool wildcard_match(const std::string& pattern, const std::string& name);

// Every entry of the template's directory (the part through its last "/", the
// current directory when there is none) whose name matches the last
// component, with its attribute bits, in byte order of the names. False when
// nothing matches or the directory cannot be read.
bool find_matching_entries(const FileSystem& fs, const std::string& template_text,
                           std::vector<DirectoryEntry>* found);

}  // namespace platform
