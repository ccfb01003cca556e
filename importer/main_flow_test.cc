// Failures of the disk that a healthy system never gives, on the in-memory
// disk: each is reported once, ends the run with status 1, and leaves the
// output as far as it was written.
#include "importer/main_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace importer {
namespace {

using platform::MemoryOp;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Long enough for the output to fill a whole block before its end, and for
// the input to take several reads.
std::string long_text() {
  std::string text;
  while (text.size() < 3 * INPUT_BUFFER_SIZE) text += "Some words of text\r\n";
  return text + "\x1a";
}

// The writes of a clean conversion of `text`; the last one is the final flush.
size_t writes_of_clean_run(const std::string& text) {
  platform::reset_memory_disk();
  platform::put_memory_file("in.ws", bytes_of(text));
  std::string console;
  platform::console_redirect(&console, nullptr);
  EXPECT_EQ(run_importer({"in.ws", "out.doc"}, platform::memory_file_system()), 0);
  platform::console_redirect(nullptr, nullptr);
  return platform::memory_disk().calls[size_t(MemoryOp::write)];
}

TEST(ImporterRun, DiskFailuresEndTheRunWithStatusOne) {
  const size_t last_write = writes_of_clean_run(long_text());
  ASSERT_GE(last_write, 3u);
  const struct {
    const char* what;
    MemoryOp op;
    size_t nth;          // 0: a full disk instead of a failing call
    std::string console;
  } cases[] = {
      {"a full block cannot be written", MemoryOp::write, 1, "Error writing to file\nout.doc\n"},
      {"the disk fills up", MemoryOp::write, 0, "Error writing to file\nout.doc\n"},
      {"the last block cannot be written", MemoryOp::write, last_write, "Error writing to file \"out.doc\"\n"},
      {"the input cannot be read", MemoryOp::read, 2, "Error in reading file\"in.ws\"\n"},
      // The input is closed first, then the output.
      {"the output cannot be closed", MemoryOp::close, 2, "Error writing to file \"out.doc\"\n"},
      {"the output cannot take its name", MemoryOp::rename, 1, "Error writing to file \"out.doc\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::reset_memory_disk();
    platform::put_memory_file("in.ws", bytes_of(long_text()));
    // An earlier output of that name keeps every byte; the partial one goes.
    platform::put_memory_file("out.doc", {'o', 'l', 'd'});
    if (c.nth == 0) {
      platform::memory_disk().space_left = 3000;
    } else {
      platform::fail_memory_call(c.op, c.nth);
    }
    std::string console, answers = "n";
    platform::console_redirect(&console, &answers);
    EXPECT_EQ(run_importer({"in.ws", "out.doc"}, platform::memory_file_system()), 1);
    platform::console_redirect(nullptr, nullptr);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(platform::memory_file_bytes("out.doc"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(platform::memory_file_names(), (std::vector<std::string>{"in.ws", "out.doc"}));
    EXPECT_EQ(platform::open_memory_handles(), 0u);
  }
}

// A read failure part way leaves no output at all where there was none.
TEST(ImporterRun, AReadFailureLeavesNoPartialOutput) {
  platform::reset_memory_disk();
  std::string text = long_text();
  platform::put_memory_file("in.ws", bytes_of(text));
  platform::fail_memory_call(MemoryOp::read, 3);
  std::string console;
  platform::console_redirect(&console, nullptr);
  EXPECT_EQ(run_importer({"in.ws", "out.doc"}, platform::memory_file_system()), 1);
  platform::console_redirect(nullptr, nullptr);
  EXPECT_EQ(platform::memory_file_names(), (std::vector<std::string>{"in.ws"}));
}

// Names reach the terminal with their control bytes shown as "?": a name
// from an archive could otherwise send the terminal a command.
TEST(ImporterRun, NamesShowTheirControlBytesAsQuestionMarks) {
  // A letter outside ASCII is shown as it is.
  const std::string in = "iné\x1b]0;x\x07.ws", out = "out\x1b[1m.doc";
  const struct {
    const char* what;
    std::vector<std::string> args;
    MemoryOp fail;
    size_t nth;
    std::string console;
  } cases[] = {
      {"the offered name", {in}, MemoryOp::rename, 1,
       "Enter output file name [iné?]0;x?.doc]: Error writing to file \"iné?]0;x?.doc\"\n"},
      {"an output that cannot be created", {in, out}, MemoryOp::create, 1, "Cannot open output file \"out?[1m.doc\"\n"},
      {"an output that is the input", {in, in}, MemoryOp::create, 0, "Output file \"iné?]0;x?.ws\" is the file to convert\n"},
      {"an input that cannot be read", {in, out}, MemoryOp::read, 1, "Error in reading file\"iné?]0;x?.ws\"\n"},
      {"an input that cannot be opened", {in, out}, MemoryOp::open_read, 1,
       "File \"iné?]0;x?.ws\" not found\nu - use different filename or i - ignore? \n\n"
       "u - use different filename or i - ignore? i\n"},
      {"a block that cannot be written", {in, out}, MemoryOp::write, 1, "Error writing to file\nout?[1m.doc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::reset_memory_disk();
    platform::put_memory_file(in, bytes_of(long_text()));
    if (c.nth != 0) platform::fail_memory_call(c.fail, c.nth);
    std::string console, answers = "\n";
    platform::console_redirect(&console, &answers);
    EXPECT_EQ(run_importer(c.args, platform::memory_file_system()), 1);
    platform::console_redirect(nullptr, nullptr);
    EXPECT_EQ(console, c.console);
  }
}

}  // namespace
}  // namespace importer
