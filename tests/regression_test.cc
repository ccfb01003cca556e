// Inputs and events that fuzzing and the robustness tests found to break a
// program, each kept as the smallest case that shows the fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "format/document_reader.h"
#include "fuzz/sample_inputs.h"
#include "importer/importer_state.h"
#include "platform/file_system.h"
#include "tests/support.h"
#include "updater/output_files.h"
#include "updater/run_state.h"
#include "updater/work_buffers.h"

namespace {

// A negative number whose digits wrap the 16-bit value: the sign was
// applied by a multiplication in int, which overflowed. Found by
// dot_command_fuzz with the line ".CW -299999H".
TEST(Regression, NegativeDotNumberWrapsInSixteenBits) {
  EXPECT_EQ(importer::parse_number("-299999H"), static_cast<int16_t>(static_cast<uint16_t>(-(299999 % 65536))));
  EXPECT_EQ(importer::parse_number("-65535"), 1);
  EXPECT_EQ(importer::parse_number("-1"), -1);
  EXPECT_EQ(importer::parse_number("70000"), static_cast<int16_t>(70000 % 65536));
}

// A termination signal that arrives in the middle of the replacement (the
// old file already under its backup name, the converted file about to take
// the document's name) ends the program with the document's name still
// holding the old file. Here the signal is raised from inside the rename,
// in a child process converting one document on the real disk.
int signalling_rename(const char*, const char*) {
  raise(SIGTERM);
  return -1;
}

TEST(Regression, SignalBetweenTheTwoRenamesLeavesTheDocumentInPlace) {
  test_support::ScratchDir dir;
  const test_support::Bytes doc = samples::sample_document(6, 5);
  ASSERT_TRUE(test_support::write_file(dir.file("a.doc"), doc));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    platform::set_posix_rename(signalling_rename);
    updater::RunState rs;
    rs.fs = &platform::posix_file_system();
    updater::WorkBuffers buffers;
    buffers.lend_to(rs);
    updater::MatchedFile entry{"a.doc"};
    rs.current = &entry;
    rs.base_name = "a";
    updater::convert_file(rs);
    _exit(rs.result_code == 0 ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(test_support::read_file(dir.file("a.odc")), doc);
  ASSERT_TRUE(test_support::file_exists(dir.file("a.doc"))) << "the document's name is empty";
  EXPECT_EQ(test_support::read_file(dir.file("a.doc")), doc);
  // The complete converted file may lie under the temporary name.
  if (test_support::file_exists(dir.file("a.$dc"))) {
    test_support::Bytes converted = test_support::read_file(dir.file("a.$dc"));
    format::ReadFinding finding;
    EXPECT_TRUE(format::check_updated_document(converted.data(), converted.size(), finding)) << finding.what;
  }
}

}  // namespace
