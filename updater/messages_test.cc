/*
 * Pins the exact wording of the reports. Each test fills a RunState by hand, sets a result code
 * and compares the string from format_report, so neither a file nor the screen is involved; the
 * last test checks the table and its bounds through message_text.
 */
#include "updater/messages.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

struct ReportCase {
  int code;
  const char* report;
};

TEST(ReportResult, FormatsOfEveryKindOfCode) {
  // One state serves all the cases and only the code changes, so the names and diagnostics set
  // here must show up just in the reports that use them. Codes 5 and 9 are the ends of the
  // diagnostic range; 4 and 10 lie right outside it.
  RunState state;
  state.template_text = "letters/*.doc";
  state.directory_part = "letters/";
  state.base_name = "memo";
  state.streams.last_record = 0xF5;
  state.streams.offset = 0x1A2B;
  state.streams.block_size = 0;
  const ReportCase cases[] = {
      {0, "Updated.\n"},
      {1, "Already in updated format.\n"},
      {3, "Write error.\n"},
      {4, "Read error.\n"},
      {5, "Invalid format (err 5): Invalid header.\n      Last record : f5\n"
          "      Offset      : 1a2b\n      Blocksize   : 0\n"},
      {9, "Invalid format (err 9): Invalid size parameter.\n      Last record : f5\n"
          "      Offset      : 1a2b\n      Blocksize   : 0\n"},
      {10, "Error creating file.\n"},
      {13, "Insufficient disk space.\n"},
      {15, "User requested abort.\n"},
      {16, "Duplicate source and backup extension.\n"},
      {17, "No matching files for template \"letters/*.doc\".\n"},
      {18, "Could not rename file.\n      Converted file saved as letters/memo.$dc.\n"},
      {20, "File path too long.\n"},
  };
  for (const auto& c : cases) {
    state.result_code = static_cast<int16_t>(c.code);
    EXPECT_EQ(format_report(state), c.report) << "code " << c.code;
  }
}

// A template can come from a script or a listing of the disk; its control
// bytes must not reach the terminal as commands in any report that shows it.
TEST(ReportResult, ControlBytesOfTheTemplateShowAsQuestionMarks) {
  // Escape (1b) and bell (07) each become one question mark, while the printable "[2J" stays. The
  // character after each hex escape must not be a hex digit, or the compiler would take it into
  // the escape.
  RunState state;
  state.template_text = "\x1b[2Jx\x07/*.doc";
  state.directory_part = "\x1b[2Jx\x07/";
  state.base_name = "memo";
  const ReportCase cases[] = {
      {17, "No matching files for template \"?[2Jx?/*.doc\".\n"},
      {18, "Could not rename file.\n      Converted file saved as ?[2Jx?/memo.$dc.\n"},
  };
  for (const auto& c : cases) {
    state.result_code = static_cast<int16_t>(c.code);
    EXPECT_EQ(format_report(state), c.report) << "code " << c.code;
  }
}

// Zero prints as a single digit, without padding, and ffff shows that the top bit is not taken for
// a sign.
TEST(ReportResult, DiagnosticsPrintAsSixteenBitHex) {
  RunState state;
  state.result_code = RESULT_UNEXPECTED_END;
  state.streams.last_record = 0;
  state.streams.offset = 0xFFFF;
  state.streams.block_size = 0x1000;
  EXPECT_EQ(format_report(state),
            "Invalid format (err 7): Unexpected end of file.\n      Last record : 0\n"
            "      Offset      : ffff\n      Blocksize   : 1000\n");
}

// Samples spread over the table reveal an entry inserted or lost before them. 23 is the last valid
// code; 24 and -1 lie just outside and give an empty text.
TEST(MessageTable, HasOneTextPerCode) {
  EXPECT_STREQ(message_text(0), "Updated");
  EXPECT_STREQ(message_text(2), "Invalid format");
  EXPECT_STREQ(message_text(12), "Insufficient memory");
  EXPECT_STREQ(message_text(14), "Invalid backup extension");
  EXPECT_STREQ(message_text(19), "Template too long");
  EXPECT_STREQ(message_text(20), "File path too long");
  EXPECT_STREQ(message_text(21), "In use by another program, left as it is");
  EXPECT_STREQ(message_text(22), "Changed by another program while it was converted, left as it is");
  EXPECT_STREQ(message_text(23), "Could not sync the directory: a power cut may undo this run's updates");
  EXPECT_STREQ(message_text(24), "");
  EXPECT_STREQ(message_text(-1), "");
}

}  // namespace
}  // namespace updater
