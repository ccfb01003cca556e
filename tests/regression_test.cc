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

// A termination signal that arrives between the two renames of the
// replacement (the document already under its backup name, the converted
// file not yet under the document's name) ends the program with the
// document's own name free. The replacement must hold such signals off until
// both renames are done. Here the signal is raised from inside the first
// rename, in a child process converting one document on the real disk.
platform::FileSystem signalling_disk;
bool signalling_rename(const char* from, const char* to) {
  bool ok = platform::posix_file_system().rename(from, to);
  const size_t n = std::strlen(from);
  if (ok && n > 4 && std::strcmp(from + n - 4, ".doc") == 0) raise(SIGTERM);
  return ok;
}

TEST(Regression, SignalBetweenTheTwoRenamesLeavesTheDocumentInPlace) {
  test_support::ScratchDir dir;
  const test_support::Bytes doc = samples::sample_document(6, 5);
  ASSERT_TRUE(test_support::write_file(dir.file("a.doc"), doc));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    signalling_disk = platform::posix_file_system();
    signalling_disk.rename = signalling_rename;
    updater::RunState rs;
    rs.fs = &signalling_disk;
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
  test_support::Bytes now = test_support::read_file(dir.file("a.doc"));
  format::ReadFinding finding;
  EXPECT_TRUE(format::check_updated_document(now.data(), now.size(), finding)) << finding.what;
  EXPECT_FALSE(test_support::file_exists(dir.file("a.$dc")));
}

}  // namespace
