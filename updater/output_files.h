// Output file replacement: each document is converted into a new file beside
// it; only a complete conversion turns the old file into the backup and
// gives the new file the document's name (platform/file_system.h tells how
// the file layer keeps the name from ever being without a file).
#pragma once

#include <string>

#include "updater/run_state.h"

namespace updater {

constexpr const char* TEMPORARY_EXTENSION = ".$dc";

// Names of the current entry, built on the template's directory part.
std::string input_name(const RunState& state);
std::string temporary_name(const RunState& state);
std::string backup_name(const RunState& state);

// Opens the document, locked against other runs (code 11, or code 21 when
// another program holds it), then creates the converted file (code 10, also
// when a file of the temporary name is there: it is never deleted).
bool open_file_pair(RunState& state);

// Puts the converted file in place of the old one, which becomes the
// backup; both files are closed on return. False with code 18 when the
// converted file could not take the name (it then lies under the temporary
// name), code 3 when it could not be made durable, code 10 when the
// temporary name was taken meanwhile, code 22 when the document was changed
// or replaced meanwhile (the converted file is dropped).
bool install_output(RunState& state);

// Closes whatever is open; the converted file is dropped.
void discard_output(RunState& state);

// The whole conversion of the current entry; its outcome is in the result
// code, and no file is open on return.
void convert_file(RunState& state);

}  // namespace updater
