/*
 * Turns the outcome held in RunState into the text the user sees. format_report looks up the
 * code's message and adds what that kind of outcome needs, such as diagnostics or a file name;
 * report_result writes the string to the screen. Names go through printable_name first, since they
 * may hold control bytes.
 */
#include "updater/messages.h"

#include <cstdio>

#include "platform/printable_name.h"
#include "platform/screen.h"
#include "updater/output_files.h"

namespace updater {

using platform::printable_name;

namespace {

// The position is the result code, so a new text goes at the end along with a higher
// MESSAGE_COUNT; a missing one would leave a null pointer. format_report adds the final period,
// and the rename text ends in a blank because a file name follows it.
const char* const MESSAGES[MESSAGE_COUNT] = {
    "Updated",
    "Already in updated format",
    "Invalid format",
    "Write error",
    "Read error",
    "Invalid header",
    "Unknown code",
    "Unexpected end of file",
    "Checksum error",
    "Invalid size parameter",
    "Error creating file",
    "Error opening file",
    "Insufficient memory",
    "Insufficient disk space",
    "Invalid backup extension",
    "User requested abort",
    "Duplicate source and backup extension",
    "No matching files for template",
    "Could not rename file.\n      Converted file saved as ",
    "Template too long",
    "File path too long",
    "In use by another program, left as it is",
    "Changed by another program while it was converted, left as it is",
    "Could not sync the directory: a power cut may undo this run's updates",
};

// The diagnostic values print as 16-bit hexadecimal, lower case, no prefix.
std::string hex(uint16_t value) {
  // Four digits and the closing zero are the most a 16-bit value needs.
  char text[8];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

const char* const TEMPORARY_FILE_MESSAGE =
    "Temporary file, left as it is.\n";

const char* message_text(int code) {
  return (code >= 0 && code < MESSAGE_COUNT) ? MESSAGES[code] : "";
}

std::string format_report(const RunState& state) {
  const int code = state.result_code;
  const std::string text = message_text(code);
  // Codes 5 to 9 concern the document's contents, so only they show the stream position.
  if (code >= RESULT_INVALID_HEADER && code <= RESULT_INVALID_SIZE) {
    return std::string(message_text(RESULT_INVALID_FORMAT)) + " (err " + std::to_string(code) +
           "): " + text + ".\n      Last record : " + hex(state.streams.last_record) +
           "\n      Offset      : " + hex(state.streams.offset) +
           "\n      Blocksize   : " + hex(state.streams.block_size) + "\n";
  }
  if (code == RESULT_NO_MATCHING_FILES) return text + " \"" + printable_name(state.template_text) + "\".\n";
  if (code == RESULT_RENAME_FAILED) {
    return text + printable_name(state.directory_part + state.base_name) + TEMPORARY_EXTENSION + ".\n";
  }
  // Without the flag, the same code falls through to the plain one-line report.
  if (code == RESULT_CREATE_ERROR && state.temporary_in_the_way) {
    return text + ".\n(" + printable_name(temporary_name(state)) +
           " is left from an earlier run: move it away to update " + printable_name(input_name(state)) + ")\n";
  }
  return text + ".\n";
}

void report_result(const RunState& state) { platform::screen_write(format_report(state)); }

void report_temporary_file() { platform::screen_write(TEMPORARY_FILE_MESSAGE); }

}  // namespace updater
