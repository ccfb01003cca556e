// Whatever a document file or a WordStar file holds, and whatever the disk
// does, no user data is lost: docupdate leaves each document either
// converted beside a backup of its old bytes or untouched, wsimport writes
// only its output and never touches its inputs. Most runs go through the
// conversion of one file on the in-memory disk; a smaller number run the
// built programs on the real disk, and the interrupt tests send them
// signals in the middle of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/document_reader.h"
#include "fuzz/import_harness.h"
#include "fuzz/sample_inputs.h"
#include "fuzz/update_harness.h"
#include "platform/memory_file_system.h"
#include "tests/support.h"

namespace {

using platform::MemoryOp;
using test_support::Bytes;

// One to four random edits: a byte set, a bit flipped, a byte put in or
// taken out, a code byte or a zero written, a stretch doubled.
Bytes mutate(Bytes b, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    size_t at = pick(b.size());
    switch (rng() % 7) {
      case 0: if (!b.empty()) b[at] = static_cast<uint8_t>(rng()); break;
      case 1: if (!b.empty()) b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 2: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
      case 3: if (!b.empty()) b.erase(b.begin() + static_cast<long>(at)); break;
      case 4: if (!b.empty()) b[at] = static_cast<uint8_t>(0xE0 + rng() % 32); break;
      case 5: if (!b.empty()) b[at] = 0; break;
      case 6: {
        size_t n = std::min(b.size() - at, pick(64) + 1);
        Bytes copy(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        b.insert(b.begin() + static_cast<long>(at), copy.begin(), copy.end());
        break;
      }
    }
  }
  return b;
}

// Runs the conversion of "a.doc" holding `bytes` on a fresh memory disk and
// checks the disk against the outcome of the code it reports.
int16_t update_and_check(const Bytes& bytes, const std::string& what) {
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", bytes);
  int16_t code = update_harness::update_on_memory_disk();
  std::string wrong = update_harness::check_outcome(code, bytes);
  EXPECT_EQ(wrong, "") << what << " (code " << code << ")";
  return code;
}

TEST(NothingLost, DocupdateOnEveryTruncationOfALargeDocument) {
  const Bytes doc = samples::large_document();
  ASSERT_GT(doc.size(), 6000u);
  ASSERT_EQ(update_and_check(doc, "the whole document"), 0);
  std::map<int, int> codes;
  for (size_t n = 0; n < doc.size(); ++n) {
    int16_t code = update_and_check(Bytes(doc.begin(), doc.begin() + static_cast<long>(n)),
                                    "truncated to " + std::to_string(n) + " bytes");
    ++codes[code];
    if (::testing::Test::HasFailure()) break;
  }
  // Short files are no documents; every later cut ends inside a record.
  EXPECT_EQ((std::map<int, int>{{5, 2}, {7, static_cast<int>(doc.size()) - 2}}), codes);
}

TEST(NothingLost, DocupdateOnRandomMutations) {
  std::mt19937 rng(20240611);
  std::vector<Bytes> originals = {samples::large_document()};
  for (const Bytes& d : samples::seed_documents()) originals.push_back(d);
  std::map<int, int> codes;
  for (int i = 0; i < 3000 && !::testing::Test::HasFailure(); ++i) {
    const Bytes& original = originals[static_cast<size_t>(i) % originals.size()];
    ++codes[update_and_check(mutate(original, rng), "mutation " + std::to_string(i))];
  }
  // The mutations reach both ends: some still convert, some fail.
  EXPECT_GT(codes[0], 100);
  EXPECT_GT(3000 - codes[0], 100);
}

// Every file operation of one conversion made to fail in turn, each call of
// it on its own and every call from it on.
struct FaultCase {
  MemoryOp op;
  const char* name;
  std::set<int> codes;  // the codes the failure may give
};

TEST(NothingLost, DocupdateWithEachFileOperationFailingInTurn) {
  // A document in which a record lies across the end of the first read
  // block, so the reader moves back in the file before it reads on.
  Bytes doc;
  platform::MemoryDisk clean;
  for (size_t pad = 0; pad < 100; ++pad) {
    doc = samples::sample_document(6, 60, true, pad);
    platform::reset_memory_disk();
    platform::put_memory_file("a.doc", doc);
    ASSERT_EQ(update_harness::update_on_memory_disk(), 0);
    clean = platform::memory_disk();
    if (clean.calls[static_cast<size_t>(MemoryOp::seek_relative)] > 0) break;
  }

  const std::vector<FaultCase> cases = {
      {MemoryOp::create, "create", {10}},
      {MemoryOp::open_read_write, "open", {11}},
      // A first read that fails leaves the buffer empty: no header record.
      {MemoryOp::read, "read", {4, 5}},
      {MemoryOp::write, "write", {3}},
      {MemoryOp::seek_relative, "seek", {4}},
      // A failed close of the converted file may have lost bytes; a failed
      // close of the input loses nothing.
      {MemoryOp::close, "close", {0, 3}},
      {MemoryOp::sync, "sync", {3}},
      {MemoryOp::copy_permissions, "permissions", {18}},
      // The converted file's naming fails (3), or the backup's link (18).
      {MemoryOp::link, "link", {3, 18}},
      {MemoryOp::rename, "rename", {18}},
  };
  int runs = 0;
  for (const FaultCase& c : cases) {
    const size_t calls = clean.calls[static_cast<size_t>(c.op)];
    ASSERT_GT(calls, 0u) << c.name;
    for (size_t nth = 1; nth <= calls; ++nth) {
      for (long times : {1L, -1L}) {
        platform::reset_memory_disk();
        platform::put_memory_file("a.doc", doc);
        platform::fail_memory_call(c.op, nth, times);
        int16_t code = update_harness::update_on_memory_disk();
        ++runs;
        std::string where = std::string(c.name) + " call " + std::to_string(nth) + (times < 0 ? " and later" : "");
        EXPECT_TRUE(c.codes.count(code)) << where << " gave code " << code;
        EXPECT_EQ(update_harness::check_outcome(code, doc), "") << where;
      }
    }
  }
  // A disk that fills up at each block written, and one byte before.
  const size_t writes = clean.calls[static_cast<size_t>(MemoryOp::write)];
  for (long space = 0; space <= static_cast<long>(writes * updater::WRITE_BUFFER_SIZE); space += 2048) {
    for (long room : {space, space + 1, space - 1}) {
      if (room < 0) continue;
      platform::reset_memory_disk();
      platform::put_memory_file("a.doc", doc);
      platform::memory_disk().space_left = room;
      int16_t code = update_harness::update_on_memory_disk();
      ++runs;
      EXPECT_TRUE(code == 13 || code == 0) << "room for " << room << " bytes gave code " << code;
      EXPECT_EQ(update_harness::check_outcome(code, doc), "") << "room for " << room << " bytes";
    }
  }
  EXPECT_GT(runs, 40);
}

// The deletes: of the temporary file after a conversion that is not kept,
// and of an older backup that is in the way.
TEST(NothingLost, DocupdateWithFailingDeletes) {
  // Already current: the temporary file is deleted; when that fails it
  // stays, and the document is untouched.
  platform::reset_memory_disk();
  const Bytes doc = samples::large_document();
  platform::put_memory_file("a.doc", doc);
  ASSERT_EQ(update_harness::update_on_memory_disk(), 0);
  const Bytes current = platform::memory_file_bytes("a.doc");
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", current);
  platform::fail_memory_call(MemoryOp::remove, 1, -1);
  int16_t code = update_harness::update_on_memory_disk();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(update_harness::check_outcome(code, current, {}, true), "");

  // An older backup is in the way and cannot be deleted: code 18, the
  // document keeps its name and bytes, the converted file lies under the
  // temporary name, the older backup is still there.
  const Bytes older = {'o', 'l', 'd'};
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", doc);
  platform::put_memory_file("a.odc", older);
  platform::fail_memory_call(MemoryOp::remove, 1, -1);
  EXPECT_EQ(update_harness::update_on_memory_disk(), 18);
  EXPECT_EQ(platform::memory_file_bytes("a.doc"), doc);
  EXPECT_EQ(platform::memory_file_bytes("a.odc"), older);
  Bytes converted = platform::memory_file_bytes("a.$dc");
  format::ReadFinding finding;
  EXPECT_TRUE(format::check_updated_document(converted.data(), converted.size(), finding)) << finding.what;
  EXPECT_EQ(platform::open_memory_handles(), 0u);

  // Deleted as it should be: the older backup is replaced.
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", doc);
  platform::put_memory_file("a.odc", older);
  ASSERT_EQ(update_harness::update_on_memory_disk(), 0);
  EXPECT_EQ(update_harness::check_outcome(0, doc), "");
}

// The built program on the real disk: damaged copies of a document side by
// side in one folder, converted in one run.
TEST(NothingLost, DocupdateProgramOnDamagedCopies) {
  const Bytes doc = samples::large_document();
  test_support::ScratchDir dir;
  std::mt19937 rng(7);
  std::map<std::string, Bytes> originals;
  auto add = [&](const Bytes& bytes) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03zu", originals.size());
    originals[name] = bytes;
    ASSERT_TRUE(test_support::write_file(dir.file(std::string(name) + ".doc"), bytes));
  };
  add(doc);
  for (size_t n = 0; n < doc.size(); n += doc.size() / 97) add(Bytes(doc.begin(), doc.begin() + static_cast<long>(n)));
  for (int i = 0; i < 100; ++i) add(mutate(doc, rng));

  test_support::RunResult r = test_support::run_program(DOCUPDATE_PATH, {"*.doc"}, dir.path, "", 120);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;

  std::set<std::string> expected;
  int converted = 0;
  for (const auto& [base, bytes] : originals) {
    expected.insert(base + ".doc");
    Bytes now = test_support::read_file(dir.file(base + ".doc"));
    if (test_support::file_exists(dir.file(base + ".odc"))) {
      ++converted;
      expected.insert(base + ".odc");
      EXPECT_EQ(test_support::read_file(dir.file(base + ".odc")), bytes) << base;
      format::ReadFinding finding;
      EXPECT_TRUE(format::check_updated_document(now.data(), now.size(), finding)) << base << ": " << finding.what;
    } else {
      EXPECT_EQ(now, bytes) << base;
    }
  }
  std::vector<std::string> listed = test_support::list_dir(dir.path);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  EXPECT_GT(converted, 1);
}

// wsimport: the conversion of every truncation and of random mutations of a
// WordStar text of our own completes, never changes its inputs and writes a
// well-formed document into its output and nowhere else.
void import_and_check(const Bytes& text, const std::string& answers, const std::string& what) {
  platform::reset_memory_disk();
  const Bytes insert = samples::sample_insert();
  platform::put_memory_file("main.ws", text);
  platform::put_memory_file("part.ws", insert);
  import_harness::ImportResult result = import_harness::import_on_memory_disk("main.ws", "out.doc", answers);
  EXPECT_TRUE(result.completed && !result.fatal) << what << ": " << result.console;
  EXPECT_EQ(import_harness::check_import({{"main.ws", text}, {"part.ws", insert}}, "out.doc"), "") << what;
}

TEST(NothingLost, WsimportOnEveryTruncationAndRandomMutations) {
  const Bytes text = samples::sample_wordstar();
  for (size_t n = 0; n <= text.size() && !::testing::Test::HasFailure(); ++n) {
    // Inserts read for half of the cuts, ignored for the other half.
    import_and_check(Bytes(text.begin(), text.begin() + static_cast<long>(n)), n % 2 ? "c" : "",
                     "truncated to " + std::to_string(n) + " bytes");
  }
  std::mt19937 rng(1989);
  for (int i = 0; i < 2000 && !::testing::Test::HasFailure(); ++i) {
    import_and_check(mutate(text, rng), i % 2 ? "cc" : "", "mutation " + std::to_string(i));
  }
}

// The built program: status 0 or 1, in bounded time, with its inputs as
// they were and nothing but its output written.
TEST(NothingLost, WsimportProgramOnDamagedInputs) {
  const Bytes text = samples::sample_wordstar();
  const Bytes insert = samples::sample_insert();
  std::mt19937 rng(31);
  std::vector<Bytes> inputs;
  for (size_t n = 0; n < text.size(); n += text.size() / 12) inputs.push_back(Bytes(text.begin(), text.begin() + static_cast<long>(n)));
  for (int i = 0; i < 12; ++i) inputs.push_back(mutate(text, rng));
  for (size_t i = 0; i < inputs.size(); ++i) {
    test_support::ScratchDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("main.ws"), inputs[i]));
    ASSERT_TRUE(test_support::write_file(dir.file("part.ws"), insert));
    test_support::RunResult r = test_support::run_program(WSIMPORT_PATH, {"main.ws", "out.doc"}, dir.path, "cc", 20);
    EXPECT_FALSE(r.timed_out) << "input " << i;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "input " << i << " status " << r.status << r.err;
    EXPECT_EQ(test_support::read_file(dir.file("main.ws")), inputs[i]) << "input " << i;
    EXPECT_EQ(test_support::read_file(dir.file("part.ws")), insert) << "input " << i;
    EXPECT_EQ(test_support::list_dir(dir.path), (std::vector<std::string>{"main.ws", "out.doc", "part.ws"}))
        << "input " << i;
  }
}

// Interrupts: docupdate is stopped by a signal in the middle of a run over
// many documents.
struct InterruptedRun {
  test_support::ScratchDir dir;
  Bytes original;
  int count = 0;
  std::string name(int i, const char* extension) const {
    char n[32];
    std::snprintf(n, sizeof n, "f%03d%s", i, extension);
    return dir.file(n);
  }
};

void prepare(InterruptedRun& run, int count) {
  run.original = samples::sample_document(6, 600);
  run.count = count;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(test_support::write_file(run.name(i, ".doc"), run.original));
}

// Waits until the run has made its first backup (so it is in the middle of
// its list), then sends `sig`; returns the wait status.
int interrupt_when_started(pid_t pid, const InterruptedRun& run, int sig, int drain_fd = -1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!test_support::file_exists(run.name(0, ".odc")) && std::chrono::steady_clock::now() < deadline) {
    if (drain_fd >= 0) {
      char buf[4096];
      while (read(drain_fd, buf, sizeof buf) > 0) {
      }
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, sig);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Each document is converted with its backup or untouched; a temporary
// file may be left, but the document always has a file under its own name
// (the two renames of the replacement run with the signals held off).
// Returns how many were converted.
int check_documents(const InterruptedRun& run) {
  int converted = 0;
  for (int i = 0; i < run.count; ++i) {
    const std::string doc = run.name(i, ".doc"), backup = run.name(i, ".odc");
    const bool has_doc = test_support::file_exists(doc), has_backup = test_support::file_exists(backup);
    Bytes now = has_doc ? test_support::read_file(doc) : Bytes{};
    EXPECT_TRUE(has_doc) << doc << " has no file under its own name";
    if (has_backup) {
      EXPECT_EQ(test_support::read_file(backup), run.original) << backup;
      format::ReadFinding finding;
      EXPECT_TRUE(format::check_updated_document(now.data(), now.size(), finding)) << doc << ": " << finding.what;
      ++converted;
    } else {
      EXPECT_EQ(now, run.original) << doc;
    }
  }
  return converted;
}

pid_t start_docupdate(const InterruptedRun& run) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    if (chdir(run.dir.path.c_str()) != 0) _exit(126);
    execl(DOCUPDATE_PATH, DOCUPDATE_PATH, "*.doc", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(NothingLost, DocupdateInterruptedBySignals) {
  for (int sig : {SIGINT, SIGTERM}) {
    InterruptedRun run;
    prepare(run, 60);
    pid_t pid = start_docupdate(run);
    ASSERT_GT(pid, 0);
    int status = interrupt_when_started(pid, run, sig);
    int converted = check_documents(run);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal";
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_LT(converted, run.count);
  }
}

// On a terminal the run reads keys one at a time without echo; a signal in
// the middle of it gives the terminal its own settings back.
TEST(NothingLost, TerminalSettingsRestoredAfterInterrupt) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const std::string slave_name = ptsname(master);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  InterruptedRun run;
  prepare(run, 60);
  // Hold the terminal open so its settings can be read after the run ends;
  // the settings before are read before the run starts, which may change
  // them at once.
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int own = open(slave_name.c_str(), O_RDWR);
    if (own < 0) _exit(126);
    dup2(own, 0);
    dup2(own, 1);
    dup2(own, 2);
    if (chdir(run.dir.path.c_str()) != 0) _exit(126);
    execl(DOCUPDATE_PATH, DOCUPDATE_PATH, "*.doc", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  // Wait for the one-key mode, the sign that the file loop has begun.
  bool raw_seen = false;
  bool ended = false;
  int status = 0;
  termios during{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
    if (tcgetattr(slave, &during) == 0 && !(during.c_lflag & ICANON)) {
      raw_seen = true;
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!ended) {
    kill(pid, raw_seen ? SIGINT : SIGKILL);
    // Keep draining, so the program never waits on a full terminal.
    while (waitpid(pid, &status, WNOHANG) != pid) {
      char buf[4096];
      while (read(master, buf, sizeof buf) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_TRUE(raw_seen) << "the run never switched the terminal to one-key reading";
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  check_documents(run);
  close(slave);
  close(master);
}

}  // namespace
