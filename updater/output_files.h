// Output file replacement: each document is converted into a temporary file
// beside it; only a complete conversion turns the old file into the backup
// and gives the temporary file the document's name.
#pragma once

#include <string>

#include "updater/run_state.h"

namespace updater {

constexpr const char* TEMPORARY_EXTENSION = ".$dc";

// Names of the current entry, built on the template's directory part.
std::string input_name(const RunState& state);
std::string temporary_name(const RunState& state);
std::string backup_name(const RunState& state);

// Creates the temporary file (code 10), then opens the input (code 11).
bool open_file_pair(RunState& state);

// Closes both files and puts the converted file in place of the old one,
// which becomes the backup. False with code 18 when a rename fails: the
// converted file then lies under the temporary name.
bool install_output(RunState& state);

// Closes whatever is open and deletes the temporary file this file's run
// made.
void discard_output(RunState& state);

// The whole conversion of the current entry; its outcome is in the result
// code, and no file is open on return.
void convert_file(RunState& state);

}  // namespace updater
