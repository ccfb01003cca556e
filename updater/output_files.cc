/*
 * Converts the current entry into a temporary file beside it and swaps that file into place.
 * convert_file runs the steps: open_file_pair, convert_document, then install_output or
 * discard_output, chosen by the result code in RunState. The two handles live there as well, and
 * NO_HANDLE marks one that is not open.
 */
#include "updater/output_files.h"

#include <algorithm>

#include "updater/convert_document.h"
#include "updater/streams.h"

namespace updater {

namespace {

// Resetting the handle makes a second call do nothing.
void close_handle(const RunState& state, platform::Handle& handle) {
  if (handle == platform::NO_HANDLE) return;
  state.fs->close(handle);
  handle = platform::NO_HANDLE;
}

std::string lower_case(std::string name) {
  // Changes only the letters A to Z, whatever the locale; other bytes stay as they are.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return name;
}

// Names that differ only in letter case are one file on FAT (A.DOC's backup
// A.odc is a.doc's a.odc): a backup this run made is known by either.
bool made_in_this_run(const RunState& state, const std::string& name) {
  return state.backups_made.count(lower_case(name)) != 0;
}

}  // namespace

std::string input_name(const RunState& state) {
  return state.directory_part + state.current->name;
}

std::string temporary_name(const RunState& state) {
  return state.directory_part + state.base_name + TEMPORARY_EXTENSION;
}

std::string backup_name(const RunState& state) {
  return state.directory_part + state.base_name + state.backup_extension;
}

// The document first: its lock keeps another run away from the temporary
// name as well.
bool open_file_pair(RunState& state) {
  const std::string input = input_name(state);
  platform::OpenOutcome opened = platform::OpenOutcome::failed;
  // The outcome starts as failed, so only an explicit in_use gives the "in use" code.
  state.input_handle = state.fs->open_document(input.c_str(), &opened);
  if (state.input_handle == platform::NO_HANDLE) {
    state.result_code = opened == platform::OpenOutcome::in_use ? RESULT_IN_USE : RESULT_OPEN_ERROR;
    return false;
  }
  const std::string temporary = temporary_name(state);
  state.output_handle = state.fs->create_replacement(input.c_str(), temporary.c_str());
  if (state.output_handle == platform::NO_HANDLE) {
    state.result_code = RESULT_CREATE_ERROR;
    // Tells a leftover temporary file from other causes, so that format_report can name it.
    state.temporary_in_the_way = state.fs->name_taken(temporary.c_str());
    // The document is still open here; convert_file closes it through discard_output.
    return false;
  }
  return true;
}

bool install_output(RunState& state) {
  // These strings must outlive the install call, because names holds only pointers into them.
  const std::string input = input_name(state);
  const std::string backup = backup_name(state);
  const std::string temporary = temporary_name(state);
  platform::DocumentNames names;
  names.document = input.c_str();
  names.backup = backup.c_str();
  names.temporary = temporary.c_str();
  // Entries with the same base name share one backup name. The second must not overwrite the
  // backup just made of the first, while a backup from an earlier run may be replaced.
  names.backup_replaceable = !made_in_this_run(state, backup);
  names.sync = state.sync;
  if (state.before_install != nullptr) state.before_install(input.c_str());
  const platform::InstallOutcome outcome = state.fs->install_document(state.output_handle, state.input_handle, names);
  // The install call closes both files whatever its outcome, so the handles are cleared before the
  // switch and cannot be closed twice.
  state.output_handle = platform::NO_HANDLE;
  state.input_handle = platform::NO_HANDLE;
  switch (outcome) {
    case platform::InstallOutcome::installed:
      // Stored in lower case, the form made_in_this_run looks up.
      state.backups_made.insert(lower_case(backup));
      state.installed_any = true;
      return true;
    case platform::InstallOutcome::write_failed:
      state.result_code = RESULT_WRITE_ERROR;
      return false;
    case platform::InstallOutcome::name_taken:
      state.result_code = RESULT_CREATE_ERROR;
      state.temporary_in_the_way = true;
      return false;
    case platform::InstallOutcome::changed:
      state.result_code = RESULT_CHANGED;
      return false;
    case platform::InstallOutcome::kept_aside:
      // Leads to the rename failure below, whose report names the temporary file that holds the
      // converted text.
      break;
  }
  state.result_code = RESULT_RENAME_FAILED;
  return false;
}

void discard_output(RunState& state) {
  close_handle(state, state.input_handle);
  close_handle(state, state.output_handle);
}

void convert_file(RunState& state) {
  reset_streams(state);
  state.temporary_in_the_way = false;
  if (open_file_pair(state)) convert_document(state);
  // The code decides, not the return values: a failed open has set one too. A document already in
  // the new format also ends in discard_output and stays untouched.
  if (state.result_code == RESULT_UPDATED) {
    install_output(state);
  } else {
    discard_output(state);
  }
}

}  // namespace updater
