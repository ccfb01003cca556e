// wsimport's messages on a plain file: standard error redirected to a log is
// written in batches, and must still read exactly as it does on a pipe, with
// everything before a question in the log while the question waits, and
// every message written whole when a signal ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

using test_support::ScratchDir;

const std::string PROMPT = "Convert another? [y/n]: ";
const std::string NOT_SUPPORTED = "\nConditional break command not supported\n";

// WordStar text with a conditional-break line, which is reported, after
// every `every` lines of text: `lines` lines in all.
std::string reported_text(int lines, int every) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += i % every == every - 1 ? ".cp " + std::to_string(i % 50) + "\r\n"
                                   : "A line of text, number " + std::to_string(i) + ".\r\n";
  }
  return text + "\x1a";
}

using test_support::text_of;

// Waits until the log holds `wanted` bytes or more; false after 20 seconds.
bool wait_for_log(const std::string& log, size_t wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text_of(log).size() < wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Some 40 KiB of messages: several batches, the last one partly filled.
TEST(WsimportMessages, OnAPlainFileTheyReadAsOnAPipe) {
  ScratchDir dir, logs;
  ASSERT_TRUE(test_support::write_file(dir.file("in.ws"), reported_text(4000, 4)));
  const std::vector<std::string> args{"in.ws", "out.doc"};
  const test_support::RunResult piped = test_support::run_program(WSIMPORT_PATH, args, dir.path, "n\n");
  ASSERT_EQ(piped.status, 0);
  const size_t asked = piped.err.find(PROMPT);
  ASSERT_NE(asked, std::string::npos);
  ASSERT_GT(asked, size_t{40000});

  struct Case {
    const char* what;
    bool answer_at_once;
    int signal_at_prompt;  // 0: the question is answered
  };
  const Case cases[] = {
      {"answers piped in at once", true, 0},
      {"the question answered while it waits", false, 0},
      {"SIGTERM while the question waits", false, SIGTERM},
      {"SIGHUP while the question waits", false, SIGHUP},
  };
  for (const Case& c : cases) {
    // A log of its own: a run's log is made by the run, after it starts.
    const std::string log = logs.file("err" + std::to_string(&c - cases));
    int answers = -1;
    const pid_t pid = test_support::start_logged(WSIMPORT_PATH, args, dir.path, 2, log,
                                                 c.answer_at_once ? "n\n" : "", c.answer_at_once ? nullptr : &answers);
    ASSERT_GT(pid, 0) << c.what;
    if (!c.answer_at_once) {
      // Everything before the question is in the log while it waits.
      const size_t before = asked + PROMPT.size();
      EXPECT_TRUE(wait_for_log(log, before)) << c.what;
      EXPECT_EQ(text_of(log), piped.err.substr(0, before)) << c.what;
      if (c.signal_at_prompt != 0) {
        kill(pid, c.signal_at_prompt);
      } else {
        EXPECT_EQ(write(answers, "n\n", 2), 2);
      }
      close(answers);
    }
    bool timed_out = false;
    const int status = test_support::wait_program(pid, 20, &timed_out);
    ASSERT_FALSE(timed_out) << c.what;
    if (c.signal_at_prompt == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
      EXPECT_EQ(text_of(log), piped.err) << c.what;
    } else {
      EXPECT_EQ(text_of(log).rfind(piped.err.substr(0, asked + PROMPT.size()), 0), 0u) << c.what;
    }
    unlink(dir.file("out.doc").c_str());
  }
}

// A signal in the middle of the conversion: what the log holds is the start
// of what a whole run writes, ending where a message ends.
TEST(WsimportMessages, ASignalMidRunLeavesWholeMessages) {
  ScratchDir dir, logs;
  // Some 24 MiB of text with a message for every 400 lines: long enough to
  // be stopped well before its end.
  ASSERT_TRUE(test_support::write_file(dir.file("in.ws"), reported_text(800000, 400)));
  const std::vector<std::string> args{"in.ws", "out.doc"};
  const test_support::RunResult piped = test_support::run_program(WSIMPORT_PATH, args, dir.path, "n\n", 120);
  ASSERT_EQ(piped.status, 0);
  unlink(dir.file("out.doc").c_str());
  for (const int sig : {SIGTERM, SIGINT}) {
    const std::string log = logs.file("err" + std::to_string(sig));
    const pid_t pid = test_support::start_logged(WSIMPORT_PATH, args, dir.path, 2, log, "n\n");
    ASSERT_GT(pid, 0);
    // The first batch is out: more are held or yet to come.
    EXPECT_TRUE(wait_for_log(log, 1));
    kill(pid, sig);
    bool timed_out = false;
    const int status = test_support::wait_program(pid, 60, &timed_out);
    ASSERT_FALSE(timed_out);
    const std::string got = text_of(log);
    EXPECT_EQ(piped.err.compare(0, got.size(), got), 0) << "signal " << sig;
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
      EXPECT_LT(got.size(), piped.err.size()) << "signal " << sig;
      const std::string rest = piped.err.substr(got.size());
      EXPECT_TRUE(rest.rfind(NOT_SUPPORTED, 0) == 0 || rest.rfind("Conversion complete", 0) == 0)
          << "signal " << sig << ": the log ends inside a message";
      EXPECT_FALSE(test_support::file_exists(dir.file("out.doc"))) << "signal " << sig;
    }
    unlink(dir.file("out.doc").c_str());
  }
}

}  // namespace
