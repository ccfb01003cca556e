// docupdate's reports on a plain file: standard output redirected to a log is
// written in batches, and must still read exactly as it does on a pipe (each
// row written as it is complete), whatever ends the run: the end of the list,
// a prompt, Escape, or a termination signal in the middle of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/sample_inputs.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;
using Names = std::vector<std::string>;

int wait_for(pid_t pid) {
  bool timed_out = false;
  const int status = test_support::wait_program(pid, 30, &timed_out);
  if (timed_out) ADD_FAILURE() << "the run did not end";
  return status;
}

using test_support::text_of;

// Documents a.doc, b.doc and c.doc, one that is no document, and a read-only
// one that is never listed.
void fill(const ScratchDir& dir) {
  const Bytes doc = samples::sample_document(6, 40);
  for (const char* name : {"a.doc", "b.doc", "c.doc"}) test_support::write_file(dir.file(name), doc);
  test_support::write_file(dir.file("bad.doc"), "not a document");
  test_support::write_file(dir.file("ro.doc"), doc);
  chmod(dir.file("ro.doc").c_str(), 0444);
}

TEST(DocupdateReports, OnAPlainFileTheyReadAsOnAPipe) {
  struct Case {
    const char* what;
    bool faults;  // docupdate_faults with --keys-from a.doc
    Names args;
    std::string input;
  };
  const Case cases[] = {
      {"a run over a list", false, {"*.doc"}, ""},
      {"keys typed that are not Escape", false, {"*"}, "keys\r\n"},
      {"prompts answered", false, {}, "*\n\n"},
      {"prompts left by Escape", false, {}, "*\x1b"},
      {"Escape during the first conversion", true, {"*"}, "x\x1b"},
      {"no matching files", false, {"none*.doc"}, ""},
      {"a refused backup extension", false, {"*", "$dc"}, ""},
      {"the help text", false, {"--help"}, ""},
  };
  for (const Case& c : cases) {
    Names args = c.args;
    std::string program = DOCUPDATE_PATH;
    if (c.faults) {
      program = DOCUPDATE_FAULTS_PATH;
      args.insert(args.begin(), {"--keys-from", "a.doc", "--"});
    }
    ScratchDir on_pipe;
    fill(on_pipe);
    test_support::RunResult piped = test_support::run_program(program, args, on_pipe.path, c.input);
    ASSERT_EQ(piped.status, 0) << c.what;
    ScratchDir on_file, logs;
    fill(on_file);
    const std::string log = logs.file("out");
    const int status = wait_for(test_support::start_logged(program, args, on_file.path, 1, log, c.input));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    EXPECT_EQ(text_of(log), piped.out) << c.what;
    EXPECT_EQ(test_support::list_dir(on_file.path), test_support::list_dir(on_pipe.path)) << c.what;
  }
}

// While the program waits for an answer, the rows before the prompt are in
// the log already.
TEST(DocupdateReports, OnAPlainFileTheyAreOutBeforeTheProgramWaitsForAKey) {
  ScratchDir dir, logs;
  fill(dir);
  const std::string log = logs.file("out");
  int answers = -1;
  pid_t pid = test_support::start_logged(DOCUPDATE_PATH, {}, dir.path, 1, log, "*\n", &answers);
  ASSERT_GT(pid, 0);
  const std::string first_answer = "Enter file name or template: *\n\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text_of(log) != first_answer && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(text_of(log), first_answer) << "the program waits with rows held back";
  EXPECT_EQ(write(answers, "\n", 1), 1);
  close(answers);
  const int status = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text_of(log).rfind(first_answer, 0), 0u);
  EXPECT_NE(text_of(log).find("c.doc: Updated.\n"), std::string::npos);
}

// A signal in the middle of a run: every report row completed before it is
// in the log, in order, and nothing after it; at most the document being
// reported when the signal came is converted without its row.
TEST(DocupdateReports, OnAPlainFileTheyAreCompleteAfterATerminationSignal) {
  // The last: a hang-up the run was started to ignore does not end it.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, -SIGHUP}) {
    const bool ignored = sig < 0;
    sig = ignored ? -sig : sig;
    ScratchDir dir, logs;
    const int count = 150;
    const Bytes doc = samples::sample_document(6, 600);
    auto name = [&](int i, const char* extension) {
      char n[32];
      std::snprintf(n, sizeof n, "f%03d%s", i, extension);
      return std::string(n);
    };
    for (int i = 0; i < count; ++i) ASSERT_TRUE(test_support::write_file(dir.file(name(i, ".doc")), doc));
    const std::string log = logs.file("out");
    pid_t pid = test_support::start_logged(DOCUPDATE_PATH, {"*.doc"}, dir.path, 1, log, "", nullptr,
                                       ignored ? sig : 0);
    ASSERT_GT(pid, 0);
    // Well into the list, far short of a batch of rows, and far from its end.
    const std::string wait_for_backup = dir.file(name(count / 3, ".odc"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!test_support::file_exists(wait_for_backup) && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
      kill(pid, sig);
      waitpid(pid, &status, 0);
    }
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an ignored signal ended the run";
      std::string rows;
      for (int i = 0; i < count; ++i) rows += name(i, ".doc") + ": Updated.\n";
      EXPECT_EQ(text_of(log), rows);
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the run ended before the signal";
    // Backups are made in the order of the list.
    int converted = 0;
    while (converted < count && test_support::file_exists(dir.file(name(converted, ".odc")))) ++converted;
    const std::string reported = text_of(log);
    std::string rows;
    int row_count = 0;
    while (rows.size() < reported.size() && row_count < count) rows += name(row_count++, ".doc") + ": Updated.\n";
    EXPECT_EQ(reported, rows) << "signal " << sig;
    EXPECT_GT(converted, count / 3);
    EXPECT_TRUE(row_count == converted || row_count == converted - 1)
        << "signal " << sig << ": " << converted << " converted, " << row_count << " reported";
  }
}

}  // namespace
