// The arguments of a run typed at the console, when none were given on the
// command line.
#pragma once

#include <string>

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

}  // namespace updater
