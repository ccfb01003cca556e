#include "updater/run.h"

#include <new>

#include "platform/printable_name.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "updater/messages.h"
#include "updater/output_files.h"
#include "updater/prompts.h"
#include "updater/templates.h"

namespace updater {

const char* const HELP_TEXT =
    "Usage: docupdate [--no-sync] [template [backup-extension]]\n"
    "\n"
    "Brings document files of format versions 0 to 9 up to version 10, in place,\n"
    "and keeps each old file as a backup beside the new one.\n"
    "\n"
    "Arguments:\n"
    "  template          a file name or a wildcard template, with or without a\n"
    "                    directory in front: \"?\" stands for one character, \"*\"\n"
    "                    for any run of characters, letter case does not matter;\n"
    "                    \".doc\" is added when the template has no \".\"\n"
    "  backup-extension  extension of the backup files, at most three characters\n"
    "                    after an optional \".\"; the default is \".odc\"\n"
    "\n"
    "Options:\n"
    "      --no-sync  do not wait for each converted file and the directory to\n"
    "                 reach the disk (faster, for scratch copies: a power cut may\n"
    "                 then undo recent updates, never lose a document)\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Quote a wildcard template, or the shell expands it before docupdate sees it:\n"
    "  docupdate '*.doc'\n"
    "  docupdate 'letters/*' bak\n"
    "\n"
    "Without arguments, docupdate asks for both. Escape pressed while files are\n"
    "converted stops the run before the next file. Exit status: always 0; the\n"
    "reports tell the outcome.\n";

namespace {

uint8_t* obtain_with_new(size_t size) { return new (std::nothrow) uint8_t[size]; }
void give_back_with_delete(uint8_t* buffer) { delete[] buffer; }

// No arguments: the user is asked for them. False ends the run: with code 15
// after Escape, or with no code when the template line was left empty.
bool ask_for_arguments(RunState& state) {
  return prompt_for_arguments(state, state.template_text);
}

bool obtain_work_buffers(RunState& state, const DriverSeams& seams) {
  ConversionStreams& s = state.streams;
  s.read_buffer = seams.obtain_buffer(READ_BUFFER_SIZE);
  if (s.read_buffer != nullptr) s.write_buffer = seams.obtain_buffer(WRITE_BUFFER_SIZE);
  if (s.write_buffer != nullptr) s.staging = seams.obtain_buffer(STAGING_SIZE);
  return s.staging != nullptr;
}

void give_back_work_buffers(RunState& state, const DriverSeams& seams) {
  ConversionStreams& s = state.streams;
  for (uint8_t** buffer : {&s.staging, &s.write_buffer, &s.read_buffer}) {
    if (*buffer != nullptr) seams.give_back_buffer(*buffer);
    *buffer = nullptr;
  }
}

bool settle_arguments(RunState& state, const std::vector<std::string>& args) {
  if (args.empty()) {
    // A typed extension meets the length rule by construction; the other
    // refusals still hold.
    return ask_for_arguments(state) && settle_backup_extension(state, state.backup_extension);
  }
  if (!apply_default_extension(state, state.template_text, args[0])) return false;
  if (args.size() >= 2 && !settle_backup_extension(state, args[1])) return false;
  return true;
}

void convert_matched_files(RunState& state, const DriverSeams& seams) {
  seams.keys_begin();
  for (const MatchedFile& entry : state.matched_files) {
    if (check_abort(seams)) {
      state.result_code = RESULT_USER_ABORT;
      break;
    }
    state.current = &entry;
    platform::screen_write(platform::printable_name(entry.name) + ": ");
    state.base_name = base_name_of(entry.name);
    const std::string extension = extension_of(entry.name);
    if (same_ignoring_case(extension, TEMPORARY_EXTENSION)) {
      // Its temporary name is its own name: converting it would empty it.
      report_temporary_file();
      continue;
    }
    if (same_ignoring_case(extension, state.backup_extension)) {
      state.result_code = RESULT_DUPLICATE_EXTENSION;
    } else {
      convert_file(state);
    }
    report_result(state);
    state.result_code = RESULT_UPDATED;
  }
  state.current = nullptr;
  seams.keys_end();
}

}  // namespace

DriverSeams platform_seams() {
  return {&platform::posix_file_system(), platform::poll_key, platform::keys_begin,
          platform::keys_end,             obtain_with_new,    give_back_with_delete};
}

bool check_abort(const DriverSeams& seams) {
  for (int looked = 0; looked < KEYS_PER_LOOK; ++looked) {
    int key = seams.poll_key();
    if (key < 0) return false;
    if (key == KEY_ESCAPE) return true;
  }
  return false;
}

bool settle_backup_extension(RunState& state, const std::string& argument) {
  // An empty argument (docupdate x '') asks for no extension of its own: the
  // default, as at the prompt, not a backup named "x.".
  if (argument.empty()) {
    state.backup_extension = ".odc";
    return true;
  }
  const bool has_dot = !argument.empty() && argument[0] == '.';
  bool accepted = argument.size() <= 3 || (argument.size() == 4 && has_dot);
  std::string extension = has_dot ? argument : "." + argument;
  // More refusals than the old rule: a "/" would put backups into another
  // directory, and ".$dc" would make the backup name the temporary name, so
  // that installing the converted file deletes it.
  if (extension.find('/') != std::string::npos) accepted = false;
  // Nor "*" or "?": backups literally named "x.a*" or "x.?" would be made.
  if (extension.find_first_of("*?") != std::string::npos) accepted = false;
  if (same_ignoring_case(extension, TEMPORARY_EXTENSION)) accepted = false;
  if (!accepted) {
    state.result_code = RESULT_BAD_BACKUP_EXTENSION;
    return false;
  }
  state.backup_extension = extension;
  return true;
}

void run_updater(const std::vector<std::string>& given, const DriverSeams& seams) {
  RunState state;
  state.fs = seams.fs;
  state.before_install = seams.before_install;
  std::vector<std::string> args = given;
  while (!args.empty() && args[0] == "--no-sync") {
    state.sync = false;
    args.erase(args.begin());
  }
  state.result_code = RESULT_UPDATED;
  if (!obtain_work_buffers(state, seams)) {
    give_back_work_buffers(state, seams);
    state.result_code = RESULT_NO_MEMORY;
    report_result(state);
    return;
  }
  bool synced = true;
  if (settle_arguments(state, args) &&
      split_directory(state, state.template_text, state.directory_part)) {
    if (!collect_matching_files(state, state.template_text)) {
      state.result_code = RESULT_NO_MATCHING_FILES;
    } else if (state.result_code == RESULT_UPDATED) {
      convert_matched_files(state, seams);
      // The renames of the run reach the disk together.
      if (state.sync && state.installed_any) synced = state.fs->sync_directory(state.directory_part.c_str());
    }
  }
  release_matching_files(state);
  if (state.result_code != RESULT_UPDATED) report_result(state);
  // Nothing is undone: each document has a whole file under its name and
  // each old file is under its own or its backup's, synced or not. The
  // user is told that the updates may not outlast a power cut.
  if (!synced) {
    state.result_code = RESULT_NOT_SYNCED;
    report_result(state);
  }
  if (shell_expanded_wildcard(args, *seams.fs)) platform::screen_write(WILDCARD_HINT);
  give_back_work_buffers(state, seams);
}

int updater_main(int argc, const char* const* argv, const DriverSeams& seams) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    platform::screen_write(HELP_TEXT);
  } else if (!args.empty() && args[0] == "--version") {
    platform::screen_write(std::string("docupdate ") + DOCCONV_VERSION + "\n");
  } else {
    run_updater(args, seams);
  }
  return 0;
}

}  // namespace updater
