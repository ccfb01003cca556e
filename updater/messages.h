// The updater's message table, indexed by result code, and the reports that
// print it.
#pragma once

#include <string>

#include "updater/run_state.h"

namespace updater {

constexpr int MESSAGE_COUNT = 24;

// Text of a result code; "" for a number outside the table.
const char* message_text(int code);

// The report of the current result code: the file report after a file's name,
// or the run report on a line of its own.
std::string format_report(const RunState& state);
void report_result(const RunState& state);

// The report line of a matched temporary file (its extension is ".$dc"),
// which is never converted: converting would write over the file itself.
extern const char* const TEMPORARY_FILE_MESSAGE;
void report_temporary_file();

}  // namespace updater
