#include "updater/prompts.h"

#include "platform/terminal.h"
#include "updater/line_editor.h"
#include "updater/templates.h"

namespace updater {

const char* const TEMPLATE_PROMPT = "Enter file name or template: ";
const char* const BACKUP_PROMPT = "Enter optional backup extension (ENTER for default \".odc\"): ";

const char* const WILDCARD_HINT = "(the shell expanded the wildcard: quote it, as in docupdate '*.doc')\n";

bool shell_expanded_wildcard(const std::vector<std::string>& args, const platform::FileSystem& fs) {
  if (args.size() > 2) return true;
  // A name is the same file as itself only when it exists.
  return args.size() == 2 && !args[1].empty() && fs.same_file(args[1].c_str(), args[1].c_str());
}

std::string typed_backup_extension(const std::string& line) {
  if (line.empty()) return ".odc";
  if (line[0] == '.') return line;
  std::string extension = ".";
  extension.append(line, 0, 3);
  return extension;
}

bool prompt_for_arguments(RunState& state, std::string& template_destination) {
  // One-key reading for both prompts, so nothing typed ahead between them
  // is echoed by the terminal.
  platform::keys_begin();
  std::string line;  // the one line store both prompts use
  bool done = false;
  if (!edit_line(TEMPLATE_PROMPT, line, TYPED_TEMPLATE_LIMIT)) {
    state.result_code = RESULT_USER_ABORT;
  } else if (!line.empty()) {
    // At most 50 characters: always within the template's limit of 77, so
    // this cannot fail; were it to, its code stands.
    if (!apply_default_extension(state, template_destination, line)) {
    } else if (!edit_line(BACKUP_PROMPT, line, TYPED_BACKUP_LIMIT)) {
      state.result_code = RESULT_USER_ABORT;
    } else {
      state.backup_extension = typed_backup_extension(line);
      done = true;
    }
  }
  platform::keys_end();
  return done;
}

}  // namespace updater
