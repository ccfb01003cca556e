// The arguments of a run typed at the console, when none were given on the
// command line, and the hint for arguments that the shell made out of an
// unquoted wildcard.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

#include "updater/run_state.h"

namespace updater {

constexpr size_t TYPED_TEMPLATE_LIMIT = 50;
constexpr size_t TYPED_BACKUP_LIMIT = 4;

extern const char* const TEMPLATE_PROMPT;
extern const char* const BACKUP_PROMPT;

// Asks for the template, then for the backup extension. True with the
// completed template in `template_destination` and the backup extension in
// state.backup_extension. False with code 15 after Escape at either prompt,
// or with no code at all when the template line was left empty.
bool prompt_for_arguments(RunState& state, std::string& template_destination);

// The backup extension a typed line stands for: ".odc" for an empty line,
// the line itself when it begins with ".", else "." and its first three
// characters. A typed extension is never refused.
std::string typed_backup_extension(const std::string& line);

// Printed after the run's reports when the arguments look like a template the
// shell expanded: more than two words, or a second word that names an
// existing file (docupdate *.doc in a directory of two documents).
extern const char* const WILDCARD_HINT;
bool shell_expanded_wildcard(const std::vector<std::string>& args, const platform::FileSystem& fs);

}  // namespace updater
