// wsimport's output when the import cannot finish: the disk fills, the
// file-size limit is reached, or a signal ends the program part way. An
// earlier file of the output's name keeps every byte, no partial file is
// left under that name or beside it, and an output name that is a symbolic
// link has the file it points to written, as an import that finishes shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;
using Names = std::vector<std::string>;

// A WordStar text of about `bytes` bytes: paragraphs of two lines.
std::string long_wordstar(size_t bytes) {
  std::string t = ".HE A long file\r\n";
  for (int p = 0; t.size() < bytes; ++p) {
    t += "Paragraph " + std::to_string(p) + " of a long text, in words of some length\x8d\nand its second line.\r\n";
  }
  return t + "\x1a";
}

const std::string EARLIER = "an earlier output: these bytes must stay";

bool is_imported(const Bytes& bytes) {
  format::ReadFinding finding;
  return format::check_imported_document(bytes.data(), bytes.size(), finding);
}

std::string link_target(const std::string& path) {
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// What stands under the output's name before the import.
enum class Before { nothing, earlier_file, link_to_earlier_file };

void prepare_output(const std::string& dir, Before before) {
  if (before == Before::earlier_file) {
    ASSERT_TRUE(test_support::write_file(dir + "/out.doc", EARLIER));
    ASSERT_EQ(chmod((dir + "/out.doc").c_str(), 0640), 0);
  }
  if (before == Before::link_to_earlier_file) {
    ASSERT_EQ(mkdir((dir + "/kept").c_str(), 0755), 0);
    ASSERT_TRUE(test_support::write_file(dir + "/kept/real.doc", EARLIER));
    ASSERT_EQ(symlink("kept/real.doc", (dir + "/out.doc").c_str()), 0);
  }
}

// After an import that did not finish: the output's name as before, and no
// other file made.
void expect_untouched(const std::string& dir, Before before, const std::string& what) {
  const std::string out = dir + "/out.doc";
  switch (before) {
    case Before::nothing:
      EXPECT_FALSE(test_support::file_exists(out)) << what << ": a partial file under the output name";
      EXPECT_EQ(test_support::list_dir(dir), Names{}) << what;
      break;
    case Before::earlier_file: {
      const Bytes now = test_support::read_file(out);
      EXPECT_EQ(std::string(now.begin(), now.end()), EARLIER) << what;
      EXPECT_EQ(test_support::list_dir(dir), Names{"out.doc"}) << what;
      break;
    }
    case Before::link_to_earlier_file: {
      EXPECT_EQ(link_target(out), "kept/real.doc") << what;
      const Bytes now = test_support::read_file(dir + "/kept/real.doc");
      EXPECT_EQ(std::string(now.begin(), now.end()), EARLIER) << what;
      EXPECT_EQ(test_support::list_dir(dir), (Names{"kept", "out.doc"})) << what;
      EXPECT_EQ(test_support::list_dir(dir + "/kept"), Names{"real.doc"}) << what;
      break;
    }
  }
}

const Before EVERY_BEFORE[] = {Before::nothing, Before::earlier_file, Before::link_to_earlier_file};

std::string name_of(Before before) {
  return before == Before::nothing ? "no earlier output"
         : before == Before::earlier_file ? "an earlier output"
                                          : "a link to an earlier output";
}

// The import that finishes: the output replaced whole, its permission bits
// kept, a link's target written and the link left as it is.
TEST(WsimportOutput, AFinishedImportReplacesTheOutputWhole) {
  for (Before before : EVERY_BEFORE) {
    SCOPED_TRACE(name_of(before));
    ScratchDir dir, input;
    ASSERT_TRUE(test_support::write_file(input.file("in.ws"), long_wordstar(40000)));
    prepare_output(dir.path, before);
    test_support::RunResult r = test_support::run_program(WSIMPORT_PATH, {input.file("in.ws"), "out.doc"}, dir.path, "n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = before == Before::link_to_earlier_file ? dir.file("kept/real.doc") : dir.file("out.doc");
    EXPECT_TRUE(is_imported(test_support::read_file(written)));
    struct stat st;
    ASSERT_EQ(stat(written.c_str(), &st), 0);
    if (before == Before::earlier_file) {
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    if (before == Before::link_to_earlier_file) {
      EXPECT_EQ(link_target(dir.file("out.doc")), "kept/real.doc");
      EXPECT_EQ(test_support::list_dir(dir.file("kept")), Names{"real.doc"});
    }
    EXPECT_EQ(test_support::list_dir(dir.path), before == Before::link_to_earlier_file ? (Names{"kept", "out.doc"}) : Names{"out.doc"});
  }
}

// Started with standard input and error closed (`<&- 2>&-`, or by a
// daemon), the first files opened would take those numbers: the new output
// would be standard error, and the messages of the import would be written
// into the document.
TEST(WsimportOutput, ClosedStandardStreamsGetNoneOfTheFiles) {
  ScratchDir dir;
  std::string text;
  for (int p = 0; p < 400; ++p) text += "Paragraph " + std::to_string(p) + ".\r\n.CP 3\r\n";
  ASSERT_TRUE(test_support::write_file(dir.file("in.ws"), text + "\x1a"));
  test_support::RunResult r = test_support::run_program(WSIMPORT_PATH, {"in.ws", "out.doc"}, dir.path, "", 20, [] {
    close(STDIN_FILENO);
    close(STDERR_FILENO);
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(is_imported(test_support::read_file(dir.file("out.doc"))));
  EXPECT_EQ(test_support::list_dir(dir.path), (Names{"in.ws", "out.doc"}));
}

// A disk that fills up part way: a small tmpfs of its own (so root only).
TEST(WsimportOutput, AFullDiskLeavesTheOutputAsItWas) {
  for (Before before : EVERY_BEFORE) {
    SCOPED_TRACE(name_of(before));
    test_support::Mount disk;
    test_support::mount_tmpfs(disk, 256 * 1024);
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    ScratchDir input;
    ASSERT_TRUE(test_support::write_file(input.file("in.ws"), long_wordstar(2 << 20)));
    prepare_output(disk.point, before);
    test_support::RunResult r = test_support::run_program(WSIMPORT_PATH, {input.file("in.ws"), "out.doc"}, disk.point, "n\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error writing to file"), std::string::npos) << r.err;
    expect_untouched(disk.point, before, "full disk");
  }
}

// The file-size limit of the process: the write that passes it fails (or,
// where the program does not ignore SIGXFSZ, the signal ends it).
TEST(WsimportOutput, TheFileSizeLimitLeavesTheOutputAsItWas) {
  for (bool signal_ignored : {true, false}) {
    for (Before before : EVERY_BEFORE) {
      const std::string what = name_of(before) + (signal_ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ as it comes");
      SCOPED_TRACE(what);
      ScratchDir dir, input;
      ASSERT_TRUE(test_support::write_file(input.file("in.ws"), long_wordstar(2 << 20)));
      prepare_output(dir.path, before);
      test_support::RunResult r = test_support::run_program(
          WSIMPORT_PATH, {input.file("in.ws"), "out.doc"}, dir.path, "n\n", 20, [signal_ignored] {
            signal(SIGXFSZ, signal_ignored ? SIG_IGN : SIG_DFL);
            const rlimit limit = {256 * 1024, 256 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
          });
      // The program may take SIGXFSZ as a failed write of its own.
      if (r.signal != SIGXFSZ || signal_ignored) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Error writing to file"), std::string::npos) << r.err;
      }
      expect_untouched(dir.path, before, what);
    }
  }
}

// A paragraph larger than the memory the process may have (a text with soft
// returns only is one paragraph; gathered and translated it takes a little
// over twice its size): the program's own message, not a crash, and the
// output as it was.
TEST(WsimportOutput, AParagraphBeyondTheMemoryLimitLeavesTheOutputAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not fit AddressSanitizer's shadow memory";
#endif
  std::string text;
  while (text.size() < (48u << 20)) text += "a word or two of one long paragraph\x8d\n";
  text += "\x1a";
  ScratchDir input;
  ASSERT_TRUE(test_support::write_file(input.file("in.ws"), text));
  for (Before before : EVERY_BEFORE) {
    SCOPED_TRACE(name_of(before));
    ScratchDir dir;
    prepare_output(dir.path, before);
    test_support::RunResult r =
        test_support::run_program(WSIMPORT_PATH, {input.file("in.ws"), "out.doc"}, dir.path, "n\n", 60, [] {
          const rlimit limit = {64u << 20, 64u << 20};
          setrlimit(RLIMIT_AS, &limit);
        });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Not enough memory"), std::string::npos) << r.err;
    expect_untouched(dir.path, before, name_of(before));
  }
}

// A signal part way: the input is a pipe that has given part of the text
// and then waits, so the program is surely in the middle of its output.
TEST(WsimportOutput, ASignalPartWayLeavesTheOutputAsItWas) {
  const std::string text = long_wordstar(1 << 20);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    for (Before before : EVERY_BEFORE) {
      const std::string what = name_of(before) + ", " + strsignal(sig);
      SCOPED_TRACE(what);
      ScratchDir dir, input;
      ASSERT_EQ(mkfifo(input.file("in.ws").c_str(), 0600), 0);
      prepare_output(dir.path, before);
      pid_t pid = test_support::start_program(WSIMPORT_PATH, {input.file("in.ws"), "out.doc"}, dir.path);
      ASSERT_GT(pid, 0);
      // Opened only once the program opens it; the first half of the text
      // goes in, the rest never.
      int fifo = open(input.file("in.ws").c_str(), O_WRONLY);
      ASSERT_GE(fifo, 0);
      size_t sent = 0;
      while (sent < text.size() / 2) {
        ssize_t n = write(fifo, text.data() + sent, text.size() / 2 - sent);
        ASSERT_GT(n, 0);
        sent += static_cast<size_t>(n);
      }
      // Until it has read all of that, its output well begun.
      usleep(100 * 1000);
      kill(pid, sig);
      bool late = false;
      int status = test_support::wait_program(pid, 20, &late);
      close(fifo);
      EXPECT_FALSE(late);
      EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
      expect_untouched(dir.path, before, what);
    }
  }
}

}  // namespace
