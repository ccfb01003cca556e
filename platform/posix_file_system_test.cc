#include "platform/file_system.h"

#include <cstring>
#include <span>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/directory_search.h"
#include "tests/support.h"

namespace platform {
namespace {

// Larger than a few of the blocks the file layer reads and writes large
// files in.
constexpr size_t MANY_BATCHES = 2 * 1024 * 1024;

using test_support::list_dir;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;
using Names = std::vector<std::string>;

const FileSystem& fs = posix_file_system();

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

Handle open_document(const std::string& path) {
  OpenOutcome outcome;
  return fs.open_document(path.c_str(), &outcome);
}

// A replacement's bytes while it has no name: through its descriptor.
std::string through_descriptor(Handle h) { return "/proc/self/fd/" + std::to_string(h); }

bool write_text(Handle h, const std::string& text) {
  return fs.write(h, reinterpret_cast<const uint8_t*>(text.data()), text.size()) == static_cast<long>(text.size());
}

// The document is locked from its opening to its closing: another opening
// of it (another run) finds it in use and leaves it alone.
TEST(PosixFileSystem, AnOpenDocumentIsInUseForAnotherOpening) {
  ScratchDir dir;
  write_file(dir.file("a.doc"), "old");
  OpenOutcome first;
  OpenOutcome second;
  Handle h = fs.open_document(dir.file("a.doc").c_str(), &first);
  ASSERT_NE(h, NO_HANDLE);
  EXPECT_EQ(first, OpenOutcome::opened);
  EXPECT_EQ(fs.open_document(dir.file("a.doc").c_str(), &second), NO_HANDLE);
  EXPECT_EQ(second, OpenOutcome::in_use);
  EXPECT_TRUE(fs.close(h));
  h = fs.open_document(dir.file("a.doc").c_str(), &second);
  EXPECT_EQ(second, OpenOutcome::opened);
  fs.close(h);
  EXPECT_EQ(fs.open_document(dir.file("none.doc").c_str(), &second), NO_HANDLE);
  EXPECT_EQ(second, OpenOutcome::failed);
  mkdir(dir.file("sub.doc").c_str(), 0755);
  EXPECT_EQ(fs.open_document(dir.file("sub.doc").c_str(), &second), NO_HANDLE);
  EXPECT_EQ(second, OpenOutcome::failed);
}

// A replacement has no name while it is written: the directory holds
// nothing new, and one that is closed instead of committed leaves nothing.
// A name given for it that is taken, by any file, makes it fail and the file
// stays as it was.
TEST(PosixFileSystem, AReplacementIsUnseenUntilItIsCommitted) {
  ScratchDir dir;
  write_file(dir.file("out.doc"), "earlier");
  write_file(dir.file("left.$dc"), "left by an earlier run");
  Handle h = fs.create_replacement(dir.file("out.doc").c_str(), nullptr);
  ASSERT_NE(h, NO_HANDLE);
  ASSERT_TRUE(write_text(h, "new"));
  ASSERT_EQ(fs.flush(h), FLUSH_DONE);
  EXPECT_EQ(read_file(through_descriptor(h)).size(), 3u);
  EXPECT_EQ(list_dir(dir.path), (Names{"left.$dc", "out.doc"}));
  EXPECT_TRUE(fs.close(h));
  EXPECT_EQ(list_dir(dir.path), (Names{"left.$dc", "out.doc"}));
  EXPECT_EQ(read_file(dir.file("out.doc")), test_support::Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));

  EXPECT_EQ(fs.create_replacement(dir.file("left.doc").c_str(), dir.file("left.$dc").c_str()), NO_HANDLE);
  EXPECT_EQ(read_file(dir.file("left.$dc")).size(), 22u);
  mkdir(dir.file("sub").c_str(), 0755);
  EXPECT_EQ(fs.create_replacement(dir.file("sub").c_str(), nullptr), NO_HANDLE);
  // An empty name names no file, nor can a name longer than a name may be
  // be given later: nothing is written that could never take its name.
  EXPECT_EQ(fs.create_replacement("", nullptr), NO_HANDLE);
  const std::string long_base(NAME_MAX - 3, 'y');
  write_file(dir.file(long_base + ".d"), "a document");
  EXPECT_EQ(fs.create_replacement(dir.file(long_base + ".d").c_str(), dir.file(long_base + ".$dc").c_str()), NO_HANDLE);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// An output whose name is as long as a name may be: the hidden name the new
// file has before it takes the output's must fit as well.
TEST(PosixFileSystem, AnOutputOfTheLongestNameIsReplacedToo) {
  ScratchDir dir;
  const std::string name(NAME_MAX, 'z');
  for (const char* earlier : {"", "earlier bytes"}) {
    SCOPED_TRACE(earlier);
    if (*earlier != '\0') write_file(dir.file(name), earlier);
    const Handle h = fs.create_replacement(dir.file(name).c_str(), nullptr);
    ASSERT_NE(h, NO_HANDLE);
    ASSERT_TRUE(write_text(h, "new"));
    EXPECT_TRUE(fs.commit_replacement(h, false));
    EXPECT_EQ(read_file(dir.file(name)), test_support::Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(list_dir(dir.path), Names{name});
  }
}

// An output its user may not write is refused, as writing it in place would
// be: a rename in a writable directory must not replace it behind the
// permission. (Root may write it, so the check runs as another user there.)
TEST(PosixFileSystem, AReadOnlyOutputIsNotReplaced) {
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  write_file(dir.file("kept.doc"), "protected");
  ASSERT_EQ(chmod(dir.file("kept.doc").c_str(), 0444), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    errno = 0;
    const Handle h = fs.create_replacement(dir.file("kept.doc").c_str(), nullptr);
    _exit(h == NO_HANDLE && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no other user to run as";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(dir.file("kept.doc")).size(), 9u);
  EXPECT_EQ(list_dir(dir.path), (Names{"kept.doc"}));
}

// The importer's output, replaced only by a complete file, in one step. A
// new file gets the ordinary permissions, an existing one keeps its own; a
// symbolic link leads to the file that is replaced; a device is written as
// it is; a commit that fails at its rename leaves the earlier file whole and
// nothing beside it. A directory that cannot be synced after the rename
// fails the commit, with the new file already in place.
TEST(PosixFileSystem, CommitReplacesTheOutputInOneStep) {
  struct Case {
    const char* what;
    const char* existing;  // the earlier output, or null
    mode_t mode;           // its mode
    bool symlinked;        // the output name is a link to "target"
    bool rename_fails;
    mode_t expected_mode;
    bool directory_sync_fails = false;
  } cases[] = {
      {"new", nullptr, 0, false, false, 0644},
      {"existing", "earlier bytes", 0600, false, false, 0600},
      {"existing, open to its group", "earlier bytes", 0664, false, false, 0664},
      {"symbolic link", "earlier bytes", 0640, true, false, 0640},
      {"rename fails", "earlier bytes", 0644, false, true, 0644},
      {"the directory's sync fails", "earlier bytes", 0640, false, false, 0640, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string out = dir.file("out.doc");
    const std::string file = c.symlinked ? dir.file("target") : out;
    if (c.existing != nullptr) {
      write_file(file, c.existing);
      chmod(file.c_str(), c.mode);
    }
    if (c.symlinked) symlink("target", out.c_str());
    const mode_t old_mask = umask(022);
    Handle h = fs.create_replacement(out.c_str(), nullptr);
    ASSERT_NE(h, NO_HANDLE);
    const std::string text(700 * 1024, 'n');
    ASSERT_TRUE(write_text(h, text));
    if (c.rename_fails) set_posix_rename([](const char*, const char*) { return -1; });
    if (c.directory_sync_fails) set_posix_directory_sync([](int) {
      errno = EIO;
      return -1;
    });
    const bool committed = fs.commit_replacement(h, true);
    set_posix_rename(nullptr);
    set_posix_directory_sync(nullptr);
    umask(old_mask);
    EXPECT_EQ(committed, !c.rename_fails && !c.directory_sync_fails);
    const std::string want = c.rename_fails ? c.existing : text;
    EXPECT_EQ(read_file(file), test_support::Bytes(want.begin(), want.end()));
    EXPECT_EQ(mode_of(file), c.expected_mode);
    Names names = c.symlinked ? Names{"out.doc", "target"} : Names{"out.doc"};
    EXPECT_EQ(list_dir(dir.path), names);
    if (c.symlinked) {
      struct stat st;
      ASSERT_EQ(lstat(out.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
  // A device is neither replaced nor renamed over. Where /dev/null is no
  // longer a device (something else broke it), the check would rename over it.
  struct stat st;
  if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "/dev/null is not a device here";
  Handle h = fs.create_replacement("/dev/null", nullptr);
  ASSERT_NE(h, NO_HANDLE);
  ASSERT_TRUE(write_text(h, "gone"));
  EXPECT_TRUE(fs.commit_replacement(h, true));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A file-size limit fails the write instead of ending the program, so that
// the partial file can go; the earlier output keeps its bytes.
TEST(PosixFileSystem, AFileSizeLimitIsAFailedWrite) {
  ScratchDir dir;
  write_file(dir.file("out.doc"), "earlier");
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    Handle h = fs.create_replacement(dir.file("out.doc").c_str(), nullptr);
    const std::string text(1024 * 1024, 'x');
    const bool written = h != NO_HANDLE && write_text(h, text) && fs.flush(h) == FLUSH_DONE;
    const bool committed = !written && fs.commit_replacement(h, true);
    _exit(h == NO_HANDLE ? 3 : written ? 2 : committed ? 1 : 0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(dir.file("out.doc")).size(), 7u);
  EXPECT_EQ(list_dir(dir.path), (Names{"out.doc"}));
}

TEST(PosixFileSystem, ReadSeekAndSameFile) {
  ScratchDir dir;
  write_file(dir.file("f"), "abcdef");
  link(dir.file("f").c_str(), dir.file("g").c_str());
  write_file(dir.file("h"), "abcdef");
  Handle h = fs.open_read(dir.file("f").c_str());
  uint8_t buffer[8] = {};
  EXPECT_EQ(fs.read(h, buffer, 4), 4);
  EXPECT_TRUE(fs.seek_relative(h, -2));
  EXPECT_EQ(fs.read(h, buffer, 8), 4);  // short at the end
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_EQ(fs.read(h, buffer, 8), 0);
  fs.close(h);
  EXPECT_TRUE(fs.same_file(dir.file("f").c_str(), dir.file("g").c_str()));
  EXPECT_FALSE(fs.same_file(dir.file("f").c_str(), dir.file("h").c_str()));
  EXPECT_FALSE(fs.same_file(dir.file("f").c_str(), dir.file("none").c_str()));
}

// A read larger than the buffer goes straight to the reader's memory: a seek
// back after it reads the file's bytes there, not what the buffer held.
TEST(PosixFileSystem, ASeekBackAfterALargeReadReadsTheFile) {
  ScratchDir dir;
  std::string text(2 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 7 + i / 251) % 256);
  write_file(dir.file("big"), text);
  Handle h = fs.open_read(dir.file("big").c_str());
  ASSERT_NE(h, NO_HANDLE);
  std::vector<uint8_t> bytes(600 * 1024);
  // The buffer's first block read whole, in small reads.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(fs.read(h, bytes.data(), 4096), 4096);
  ASSERT_EQ(fs.read(h, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  ASSERT_TRUE(fs.seek_relative(h, -10));
  ASSERT_EQ(fs.read(h, bytes.data(), 10), 10);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), text.substr(512 * 1024 + 600 * 1024 - 10, 10));
  EXPECT_TRUE(fs.close(h));
}

// Reads in small blocks, each starting a few bytes back as the updater's
// refills do, come out as the file's bytes wherever the larger reads behind
// them begin and end: copied, or handed out in place (where the reader may
// change the bytes it has done with), and so when the file has no batch of
// its own (all of them taken).
TEST(PosixFileSystem, ReadsAndRelativeSeeksOverManyBlocks) {
  ScratchDir dir;
  struct Case {
    const char* what;
    bool in_place;
    int others_open;  // files opened before, each taking a batch
    size_t size;
  } cases[] = {{"copied", false, 0, MANY_BATCHES + 123},
               {"in place", true, 0, MANY_BATCHES + 123},
               {"in place, whole batches", true, 0, MANY_BATCHES},
               {"in place, no batch left", true, 4, MANY_BATCHES + 123}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text(c.size, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 7 + i / 251) % 256);
    write_file(dir.file("big"), text);
    std::vector<Handle> others;
    for (int i = 0; i < c.others_open; ++i) others.push_back(fs.open_read(dir.file("big").c_str()));
    Handle h = open_document(dir.file("big"));
    ASSERT_NE(h, NO_HANDLE);
    EXPECT_FALSE(fs.seek_relative(h, -1));  // before the start
    uint8_t own[4096];
    uint8_t* block = own;
    const auto read_block = [&](size_t count) {
      block = own;
      return c.in_place ? fs.read_in_place(h, count, &block) : fs.read(h, block, count);
    };
    size_t position = 0;
    for (;;) {
      long got = read_block(sizeof own);
      ASSERT_GE(got, 0);
      if (c.others_open > 0) {
        ASSERT_EQ(block, own);
      }
      for (long i = 0; i < got; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(text[position + i])) << position;
      position += static_cast<size_t>(got);
      if (got < static_cast<long>(sizeof own)) break;
      const long back = static_cast<long>(position % 13);
      // The reader's own use of the bytes it will not read again.
      std::memset(block, 0xA5, sizeof own - static_cast<size_t>(back));
      ASSERT_TRUE(fs.seek_relative(h, -back));
      position -= static_cast<size_t>(back);
    }
    EXPECT_EQ(position, text.size());
    EXPECT_EQ(read_block(sizeof own), 0);
    // A seek far back leaves what was read ahead.
    ASSERT_TRUE(fs.seek_relative(h, -static_cast<long>(text.size()) + 5));
    ASSERT_EQ(read_block(3), 3);
    EXPECT_EQ(block[0], static_cast<uint8_t>(text[5]));
    // Seeks beyond what was read ahead, either way, with bytes of it unread.
    ASSERT_TRUE(fs.seek_relative(h, 1200 * 1024));
    ASSERT_EQ(read_block(3), 3);
    EXPECT_EQ(block[0], static_cast<uint8_t>(text[1200 * 1024 + 8]));
    ASSERT_TRUE(fs.seek_relative(h, -900 * 1024));
    ASSERT_EQ(read_block(3), 3);
    EXPECT_EQ(block[0], static_cast<uint8_t>(text[300 * 1024 + 11]));
    EXPECT_TRUE(fs.close(h));
    for (Handle o : others) EXPECT_TRUE(fs.close(o));
  }
}

// A file closed while the next batch is still being read ahead leaves its
// buffers clean for the file opened after it: each file opened and closed in
// turn reads its own bytes.
TEST(PosixFileSystem, AFileClosedEarlyLeavesNothingBehindForTheNext) {
  ScratchDir dir;
  const std::string names[] = {"a", "b"};
  for (size_t k = 0; k < 2; ++k) write_file(dir.file(names[k]), std::string(MANY_BATCHES, static_cast<char>('a' + k)));
  uint8_t own[4096];
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::string& name = names[round % 2];
    Handle h = fs.open_read(dir.file(name).c_str());
    ASSERT_NE(h, NO_HANDLE);
    // Some rounds stop in the first batch, others after it.
    const int blocks = round % 4 == 0 ? 40 : 1;
    for (int i = 0; i < blocks; ++i) {
      uint8_t* block = own;
      ASSERT_EQ(fs.read_in_place(h, sizeof own, &block), static_cast<long>(sizeof own));
      for (uint8_t byte : std::span(block, sizeof own)) ASSERT_EQ(byte, static_cast<uint8_t>(name[0]));
    }
    EXPECT_TRUE(fs.close(h));
  }
}

// A read that fails under the file layer's feet, whether it was made ahead
// on the worker or when the block was asked for, is reported as a failed
// read before the file's end, never as bytes: the descriptor is swapped for
// one that cannot be read right after the first block.
TEST(PosixFileSystem, AFailedReadAheadIsAFailedRead) {
  ScratchDir dir;
  write_file(dir.file("big"), std::string(MANY_BATCHES, 'x'));
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "copied");
    Handle h = fs.open_read(dir.file("big").c_str());
    ASSERT_NE(h, NO_HANDLE);
    uint8_t own[4096];
    uint8_t* block = own;
    const auto read_block = [&] {
      block = own;
      return in_place ? fs.read_in_place(h, sizeof own, &block) : fs.read(h, block, sizeof own);
    };
    ASSERT_EQ(read_block(), static_cast<long>(sizeof own));
    const int unreadable = open(dir.file("out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(unreadable, 0);
    ASSERT_EQ(dup2(unreadable, h), h);
    ::close(unreadable);
    size_t read_after = 0;
    long got;
    while ((got = read_block()) > 0) {
      for (long i = 0; i < got; ++i) ASSERT_EQ(block[i], 'x');
      read_after += static_cast<size_t>(got);
    }
    EXPECT_EQ(got, -1);
    EXPECT_LT(read_after + sizeof own, MANY_BATCHES);
    fs.close(h);
  }
}

// The end of a document is found by a look at its size after a short read,
// not by a read of nothing: a file that grew or shrank since the open is
// still read to its real end, later reads there give nothing, and a seek
// back after the end reads the same bytes again.
TEST(PosixFileSystem, ReadsReachTheRealEndOfAFileThatChangedSinceTheOpen) {
  ScratchDir dir;
  struct Case {
    size_t at_open, now;  // sizes at the open and when it is read
  } cases[] = {{0, 0}, {5000, 5000}, {5000, 9000}, {5000, MANY_BATCHES}, {9000, 5000}, {MANY_BATCHES, 7}};
  for (const Case& c : cases) {
    std::string text(std::max(c.at_open, c.now), '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 11 % 251);
    write_file(dir.file("doc"), text.substr(0, c.at_open));
    Handle h = open_document(dir.file("doc"));
    ASSERT_NE(h, NO_HANDLE);
    write_file(dir.file("doc"), text.substr(0, c.now));  // the same file, rewritten
    std::string got;
    uint8_t block[4096];
    for (int reads = 0; reads < 3; ++reads) {  // on past the end: nothing more
      long n;
      while ((n = fs.read(h, block, sizeof block)) > 0) got.append(reinterpret_cast<char*>(block), n);
      ASSERT_EQ(n, 0);
    }
    EXPECT_EQ(got, text.substr(0, c.now)) << c.at_open << " -> " << c.now;
    if (c.now >= 3) {
      ASSERT_TRUE(fs.seek_relative(h, -3));
      ASSERT_EQ(fs.read(h, block, sizeof block), 3);
      EXPECT_EQ(block[0], static_cast<uint8_t>(text[c.now - 3]));
    }
    EXPECT_TRUE(fs.close(h));
  }
}

// Blocks built in the room the file layer hands out go out in order, with
// ordinary writes among them; a failure met by the bytes that go out to make
// room is reported by the next write, and by the flush and the close.
TEST(PosixFileSystem, BlocksBuiltInTheWriteRoomArriveInOrder) {
  ScratchDir dir;
  uint8_t own[4096];
  // Three files hold the first batches: the output's is the last one, so
  // that room beyond it would be seen by the address sanitizer.
  write_file(dir.file("in"), "x");
  std::vector<Handle> others;
  for (int i = 0; i < 3; ++i) others.push_back(fs.open_read(dir.file("in").c_str()));
  Handle h = fs.create_replacement(dir.file("out").c_str(), nullptr);
  ASSERT_NE(h, NO_HANDLE);
  std::string expected;
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    uint8_t* block = own;
    const bool in_room = i % 3 != 2;  // every third block from a buffer of its own
    if (in_room) {
      fs.write_room(h, sizeof own, &block);
      EXPECT_NE(block, own);
    }
    const size_t n = sizeof own - static_cast<size_t>(i);
    const char fill = static_cast<char>('a' + i % 26);
    std::memset(block, fill, n);
    ASSERT_EQ(fs.write(h, block, n), static_cast<long>(n));
    expected.append(n, fill);
  }
  EXPECT_TRUE(fs.commit_replacement(h, false));
  for (Handle o : others) EXPECT_TRUE(fs.close(o));
  EXPECT_EQ(read_file(dir.file("out")), test_support::Bytes(expected.begin(), expected.end()));

  Handle f = fs.create_replacement(dir.file("full.doc").c_str(), nullptr);
  ASSERT_NE(f, NO_HANDLE);
  const int device = open("/dev/full", O_WRONLY);
  ASSERT_GE(device, 0);
  ASSERT_EQ(dup2(device, f), f);
  ::close(device);
  long got = 0;
  int blocks = 0;
  for (; blocks < 600; ++blocks) {
    uint8_t* block = own;
    fs.write_room(f, sizeof own, &block);
    std::memset(block, 'x', sizeof own);
    got = fs.write(f, block, sizeof own);
    if (got != static_cast<long>(sizeof own)) break;
  }
  EXPECT_LT(blocks, 600);
  EXPECT_GE(got, 0);  // a full disk: a short write
  EXPECT_EQ(fs.flush(f), FLUSH_SHORT);
  EXPECT_FALSE(fs.close(f));
}

// The writes of a replacement may wait in memory: they arrive in order by
// flush or commit, and a failure that shows only then is reported by the
// flush, every later write and the close. The descriptor is swapped for one
// that fails under the file layer's feet.
TEST(PosixFileSystem, HeldBackWritesArriveInOrderOrReportTheirFailure) {
  for (const char* name : std::initializer_list<const char*>{"t.$dc", nullptr}) {
    SCOPED_TRACE(name == nullptr ? "a name of its own" : name);
    ScratchDir dir;
    const std::string given = name == nullptr ? std::string() : dir.file(name);
    const char* temporary = name == nullptr ? nullptr : given.c_str();
    Handle h = fs.create_replacement(dir.file("t.doc").c_str(), temporary);
    ASSERT_NE(h, NO_HANDLE);
    std::string expected;
    for (int i = 0; i < 600; ++i) {
      const std::string block(4000 + i % 100, static_cast<char>('a' + i % 26));
      ASSERT_EQ(fs.write(h, reinterpret_cast<const uint8_t*>(block.data()), block.size()),
                static_cast<long>(block.size()));
      expected += block;
    }
    EXPECT_EQ(fs.flush(h), FLUSH_DONE);
    EXPECT_EQ(read_file(through_descriptor(h)).size(), expected.size());
    const uint8_t tail[3] = {'x', 'y', 'z'};
    EXPECT_EQ(fs.write(h, tail, 3), 3);
    EXPECT_TRUE(fs.commit_replacement(h, false));
    expected += "xyz";
    EXPECT_EQ(read_file(dir.file("t.doc")), test_support::Bytes(expected.begin(), expected.end()));

    struct Case {
      const char* device;
      int open_flags;
      int outcome;
    } cases[] = {{"/dev/full", O_WRONLY, FLUSH_SHORT}, {"/dev/null", O_RDONLY, FLUSH_FAILED}};
    for (const Case& c : cases) {
      Handle f = fs.create_replacement(dir.file(std::string("f") + c.device[5]).c_str(), nullptr);
      ASSERT_NE(f, NO_HANDLE);
      EXPECT_EQ(fs.write(f, tail, 3), 3);  // waits
      const int device = open(c.device, c.open_flags);
      ASSERT_GE(device, 0);
      ASSERT_EQ(dup2(device, f), f);
      ::close(device);
      EXPECT_EQ(fs.flush(f), c.outcome) << c.device;
      const long later = fs.write(f, tail, 3);
      if (c.outcome == FLUSH_SHORT) {
        EXPECT_LT(later, 3) << c.device;
        EXPECT_GE(later, 0) << c.device;
      } else {
        EXPECT_EQ(later, -1) << c.device;
      }
      EXPECT_EQ(fs.flush(f), c.outcome) << c.device;
      EXPECT_FALSE(fs.close(f)) << c.device;
    }
  }
}

TEST(PosixFileSystem, ListDirectoryGivesAttributesInByteOrder) {
  ScratchDir dir;
  write_file(dir.file("b.doc"), "x");
  write_file(dir.file("B.doc"), "x");
  write_file(dir.file("a.doc"), "x");
  write_file(dir.file(".hidden.doc"), "x");
  write_file(dir.file("ro.doc"), "x");
  chmod(dir.file("ro.doc").c_str(), 0444);
  mkdir(dir.file("sub.doc").c_str(), 0755);
  symlink("a.doc", dir.file("link.doc").c_str());
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(fs.list_directory((dir.path + "/").c_str(), &entries));
  std::vector<std::pair<std::string, int>> got;
  for (const auto& e : entries) got.emplace_back(e.name, e.attributes);
  std::vector<std::pair<std::string, int>> want = {
      {".hidden.doc", ATTR_ARCHIVE | ATTR_HIDDEN},
      {"B.doc", ATTR_ARCHIVE},
      {"a.doc", ATTR_ARCHIVE},
      {"b.doc", ATTR_ARCHIVE},
      {"link.doc", ATTR_SYSTEM},
      {"ro.doc", ATTR_ARCHIVE | ATTR_READ_ONLY},
      {"sub.doc", ATTR_DIRECTORY},
  };
  EXPECT_EQ(got, want);
  EXPECT_FALSE(fs.list_directory(dir.file("missing").c_str(), &entries));

  // Listing by a pattern gives the matching entries of the same listing.
  for (const std::string pattern : {"*.doc", "?.DOC", "s*", "none", "*.*"}) {
    std::vector<DirectoryEntry> matching;
    ASSERT_TRUE(fs.list_matching(dir.path.c_str(), pattern, &matching)) << pattern;
    std::vector<std::pair<std::string, int>> matched;
    for (const auto& e : matching) matched.emplace_back(e.name, e.attributes);
    std::vector<std::pair<std::string, int>> picked;
    for (const auto& w : want) {
      if (wildcard_match(pattern, w.first)) picked.push_back(w);
    }
    EXPECT_EQ(matched, picked) << pattern;
  }
  std::vector<DirectoryEntry> matching;
  EXPECT_FALSE(fs.list_matching(dir.file("missing").c_str(), "*", &matching));
}

}  // namespace
}  // namespace platform
