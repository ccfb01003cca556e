#include "updater/output_files.h"

#include "platform/signals.h"
#include "updater/convert_document.h"
#include "updater/streams.h"

namespace updater {

namespace {

void close_handle(const RunState& state, platform::Handle& handle, bool* ok = nullptr) {
  if (handle == platform::NO_HANDLE) return;
  bool closed = state.fs->close(handle);
  if (ok != nullptr) *ok = closed;
  handle = platform::NO_HANDLE;
}

bool made_in_this_run(const RunState& state, const std::string& name) {
  return state.backups_made.count(name) != 0;
}

bool rename_failed(RunState& state) {
  state.result_code = RESULT_RENAME_FAILED;
  return false;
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

bool open_file_pair(RunState& state) {
  const std::string temporary = temporary_name(state);
  const std::string input = input_name(state);
  state.temporary_created = false;
  // Making the temporary file first empties whatever has its name; when that
  // is the document itself (another name for the same file), nothing is made.
  state.output_handle = state.fs->create_temporary(temporary.c_str(), input.c_str());
  if (state.output_handle == platform::NO_HANDLE) {
    state.result_code = RESULT_CREATE_ERROR;
    return false;
  }
  state.temporary_created = true;
  state.input_handle = state.fs->open_read_write(input.c_str());
  if (state.input_handle == platform::NO_HANDLE) {
    state.result_code = RESULT_OPEN_ERROR;
    return false;
  }
  return true;
}

// The old file becomes the backup, then the converted file takes its name.
static bool rename_into_place(RunState& state) {
  const std::string input = input_name(state);
  const std::string backup = backup_name(state);
  if (!state.fs->rename(input.c_str(), backup.c_str())) {
    // An older backup of this name goes, but never one this run has just made
    // for another document with the same base name.
    if (made_in_this_run(state, backup)) return rename_failed(state);
    state.fs->remove(backup.c_str());
    if (!state.fs->rename(input.c_str(), backup.c_str())) return rename_failed(state);
  }
  state.backups_made.insert(backup);
  const std::string temporary = temporary_name(state);
  if (!state.fs->rename(temporary.c_str(), input.c_str())) return rename_failed(state);
  state.temporary_created = false;
  return true;
}

bool install_output(RunState& state) {
  // The temporary file was made private; it takes the document's permission
  // bits (and owner and group where allowed) before it takes the name.
  bool permissions_given = state.fs->copy_permissions(state.input_handle, state.output_handle);
  bool written = true;
  close_handle(state, state.output_handle, &written);
  close_handle(state, state.input_handle);
  if (!written) {
    // A close that fails may have lost written bytes: the old file stays.
    discard_output(state);
    state.result_code = RESULT_WRITE_ERROR;
    return false;
  }
  if (!permissions_given) return rename_failed(state);

  // Between the two renames the document has no file under its own name: a
  // signal that ends the program there is held off until both are done.
  platform::hold_termination_signals();
  bool installed = rename_into_place(state);
  platform::release_termination_signals();
  return installed;
}

void discard_output(RunState& state) {
  close_handle(state, state.input_handle);
  close_handle(state, state.output_handle);
  if (state.temporary_created) state.fs->remove(temporary_name(state).c_str());
  state.temporary_created = false;
}

void convert_file(RunState& state) {
  reset_streams(state);
  if (open_file_pair(state)) convert_document(state);
  if (state.result_code == RESULT_UPDATED) {
    install_output(state);
  } else {
    discard_output(state);
  }
  state.temporary_created = false;
}

}  // namespace updater
