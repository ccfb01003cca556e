#include "platform/file_system.h"

#include <cstring>
#include <span>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/directory_search.h"
#include "tests/support.h"

namespace platform {
namespace {

// Larger than a few of the batches the file layer reads and writes large
// files in, so that reads ahead and writes behind come into play.
constexpr size_t MANY_BATCHES = 2 * 1024 * 1024;

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

const FileSystem& fs = posix_file_system();

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The temporary file may have no name until it is renamed: its bytes are
// read through its descriptor while it is open, and it is given a name
// (its own plus "~") once it is closed.
std::string through_descriptor(Handle h) { return "/proc/self/fd/" + std::to_string(h); }

std::string named(const std::string& temporary) {
  const std::string name = temporary + "~";
  EXPECT_TRUE(fs.rename(temporary.c_str(), name.c_str())) << temporary;
  return name;
}

TEST(PosixFileSystem, RenameNeverReplaces) {
  ScratchDir dir;
  write_file(dir.file("a"), "old");
  write_file(dir.file("b"), "taken");
  EXPECT_FALSE(fs.rename(dir.file("a").c_str(), dir.file("b").c_str()));
  EXPECT_EQ(read_file(dir.file("b")), test_support::Bytes({'t', 'a', 'k', 'e', 'n'}));
  EXPECT_TRUE(fs.rename(dir.file("a").c_str(), dir.file("c").c_str()));
  EXPECT_FALSE(test_support::file_exists(dir.file("a")));
  EXPECT_EQ(read_file(dir.file("c")).size(), 3u);
}

TEST(PosixFileSystem, RemoveRefusesReadOnlyAndDirectories) {
  ScratchDir dir;
  write_file(dir.file("ro"), "x");
  chmod(dir.file("ro").c_str(), 0444);
  mkdir(dir.file("sub").c_str(), 0755);
  write_file(dir.file("rw"), "x");
  EXPECT_FALSE(fs.remove(dir.file("ro").c_str()));
  EXPECT_FALSE(fs.remove(dir.file("sub").c_str()));
  EXPECT_FALSE(fs.remove(dir.file("missing").c_str()));
  EXPECT_TRUE(fs.remove(dir.file("rw").c_str()));
  EXPECT_EQ(test_support::list_dir(dir.path), (std::vector<std::string>{"ro", "sub"}));
}

TEST(PosixFileSystem, CreateIsPrivateAndReplacesOnlyWritablePlainFiles) {
  ScratchDir dir;
  write_file(dir.file("left.$dc"), "left behind by an earlier run");
  chmod(dir.file("left.$dc").c_str(), 0666);
  Handle h = fs.create_temporary(dir.file("left.$dc").c_str(), nullptr);
  ASSERT_NE(h, NO_HANDLE);
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(fs.write(h, bytes, 3), 3);
  EXPECT_TRUE(fs.close(h));
  const std::string left = named(dir.file("left.$dc"));
  EXPECT_EQ(mode_of(left), 0600u);
  EXPECT_EQ(read_file(left), test_support::Bytes({1, 2, 3}));

  mkdir(dir.file("dir.$dc").c_str(), 0755);
  write_file(dir.file("ro.$dc"), "kept");
  chmod(dir.file("ro.$dc").c_str(), 0444);
  symlink("target", dir.file("link.$dc").c_str());
  for (const char* name : {"dir.$dc", "ro.$dc", "link.$dc"}) {
    EXPECT_EQ(fs.create_temporary(dir.file(name).c_str(), nullptr), NO_HANDLE) << name;
  }
  EXPECT_EQ(read_file(dir.file("ro.$dc")).size(), 4u);
  EXPECT_FALSE(test_support::file_exists(dir.file("target")));
}

// The updater's temporary file: the rules above, and a name that is a
// hard link to the document itself is never emptied.
TEST(PosixFileSystem, CreateTemporaryLeavesAnotherNameOfTheDocumentAlone) {
  ScratchDir dir;
  write_file(dir.file("a.doc"), "document");
  ASSERT_EQ(link(dir.file("a.doc").c_str(), dir.file("a.$dc").c_str()), 0);
  write_file(dir.file("b.doc"), "document");
  write_file(dir.file("b.$dc"), "left behind");
  mkdir(dir.file("c.$dc").c_str(), 0755);
  EXPECT_EQ(fs.create_temporary(dir.file("a.$dc").c_str(), dir.file("a.doc").c_str()), NO_HANDLE);
  EXPECT_EQ(read_file(dir.file("a.$dc")).size(), 8u);
  EXPECT_EQ(fs.create_temporary(dir.file("c.$dc").c_str(), dir.file("c.doc").c_str()), NO_HANDLE);
  for (const char* name : {"b.$dc", "d.$dc"}) {
    Handle h = fs.create_temporary(dir.file(name).c_str(), dir.file("b.doc").c_str());
    ASSERT_NE(h, NO_HANDLE) << name;
    EXPECT_TRUE(fs.close(h));
    const std::string made = named(dir.file(name));
    EXPECT_EQ(mode_of(made), 0600u);
    EXPECT_TRUE(read_file(made).empty()) << name;
  }
  EXPECT_EQ(read_file(dir.file("b.doc")).size(), 8u);
}

// Where the file system can, the temporary file has no name while it is
// written: it takes the document's name by a link, or its own when the
// replacement fails, and a dropped one leaves nothing. The first temporary
// file of a run is named at once, which shows that naming works; each case
// makes one of those first.
class UnnamedTemporary : public ::testing::Test {
 protected:
  void SetUp() override {
    const int probe = open(dir.path.c_str(), O_WRONLY | O_TMPFILE, 0600);
    if (probe < 0) GTEST_SKIP() << "no files without a name here";
    ::close(probe);
    Handle first = fs.create_temporary(dir.file("first.$dc").c_str(), nullptr);
    ASSERT_NE(first, NO_HANDLE);
    ASSERT_TRUE(fs.close(first));
    ASSERT_TRUE(fs.rename(dir.file("first.$dc").c_str(), dir.file("first").c_str()));
    write_file(dir.file("a.doc"), "old");
  }

  // a.$dc made for a.doc, "new" written to it and closed: not in the
  // directory yet.
  void convert() {
    Handle h = fs.create_temporary(dir.file("a.$dc").c_str(), dir.file("a.doc").c_str());
    ASSERT_NE(h, NO_HANDLE);
    ASSERT_EQ(fs.write(h, reinterpret_cast<const uint8_t*>("new"), 3), 3);
    ASSERT_TRUE(fs.close(h));
    EXPECT_FALSE(test_support::file_exists(dir.file("a.$dc")));
  }

  std::string text_of(const char* name) {
    const test_support::Bytes bytes = read_file(dir.file(name));
    return std::string(bytes.begin(), bytes.end());
  }

  bool rename(const char* from, const char* to) {
    return fs.rename(dir.file(from).c_str(), to[0] == '\0' ? to : dir.file(to).c_str());
  }

  ScratchDir dir;
};

TEST_F(UnnamedTemporary, TakesTheDocumentsNameOrItsOwnWhenTheReplacementFails) {
  convert();
  ASSERT_TRUE(rename("a.doc", "a.odc"));
  ASSERT_TRUE(rename("a.$dc", "a.doc"));
  EXPECT_EQ(text_of("a.doc"), "new");
  EXPECT_EQ(text_of("a.odc"), "old");
  EXPECT_FALSE(test_support::file_exists(dir.file("a.$dc")));

  // The backup name is taken: the converted file is under its own name
  // before the old backup goes and the rename is made again.
  write_file(dir.file("a.doc"), "old");
  convert();
  EXPECT_FALSE(rename("a.doc", "a.odc"));
  EXPECT_EQ(text_of("a.$dc"), "new");
  ASSERT_TRUE(fs.remove(dir.file("a.odc").c_str()));
  ASSERT_TRUE(rename("a.doc", "a.odc"));
  ASSERT_TRUE(rename("a.$dc", "a.doc"));
  EXPECT_EQ(text_of("a.doc"), "new");

  // The document's name was taken again after its rename.
  write_file(dir.file("a.doc"), "old");
  ASSERT_TRUE(fs.remove(dir.file("a.odc").c_str()));
  convert();
  ASSERT_TRUE(rename("a.doc", "a.odc"));
  write_file(dir.file("a.doc"), "other");
  EXPECT_FALSE(rename("a.$dc", "a.doc"));
  EXPECT_EQ(text_of("a.$dc"), "new");
  EXPECT_EQ(text_of("a.doc"), "other");
  EXPECT_EQ(text_of("a.odc"), "old");

  // The permissions cannot be given (from a handle that is not open): the
  // replacement stops with the converted file under its own name.
  ASSERT_TRUE(fs.remove(dir.file("a.$dc").c_str()));
  Handle h = fs.create_temporary(dir.file("a.$dc").c_str(), dir.file("a.doc").c_str());
  ASSERT_NE(h, NO_HANDLE);
  ASSERT_EQ(fs.write(h, reinterpret_cast<const uint8_t*>("new"), 3), 3);
  EXPECT_FALSE(fs.copy_permissions(1000, h));
  EXPECT_TRUE(fs.close(h));
  EXPECT_EQ(text_of("a.$dc"), "new");
}

TEST_F(UnnamedTemporary, ADroppedOrAbandonedOneLeavesNothing) {
  convert();
  EXPECT_TRUE(fs.remove(dir.file("a.$dc").c_str()));
  EXPECT_EQ(test_support::list_dir(dir.path), (std::vector<std::string>{"a.doc", "first"}));

  // The next temporary file begins: the one before keeps what it holds.
  convert();
  Handle next = fs.create_temporary(dir.file("b.$dc").c_str(), nullptr);
  ASSERT_NE(next, NO_HANDLE);
  EXPECT_EQ(text_of("a.$dc"), "new");
  EXPECT_TRUE(fs.close(next));
  EXPECT_TRUE(fs.remove(dir.file("b.$dc").c_str()));

  // A run killed while it writes.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Handle h = fs.create_temporary(dir.file("c.$dc").c_str(), nullptr);
    _exit(h != NO_HANDLE && fs.write(h, reinterpret_cast<const uint8_t*>("new"), 3) == 3 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test_support::list_dir(dir.path), (std::vector<std::string>{"a.$dc", "a.doc", "first"}));
}

// A file left under the temporary name is deleted before the conversion;
// after a listing of the directory that did not hold the name, it is not
// looked for, and one that another program put there later stays.
TEST_F(UnnamedTemporary, OnlyANameTheListingHeldIsLookedFor) {
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(fs.list_matching((dir.path + "/").c_str(), "*.doc", &entries));
  write_file(dir.file("a.$dc"), "another's");
  Handle h = fs.create_temporary(dir.file("a.$dc").c_str(), dir.file("a.doc").c_str());
  ASSERT_NE(h, NO_HANDLE);
  ASSERT_TRUE(fs.close(h));
  ASSERT_TRUE(rename("a.doc", "a.odc"));
  ASSERT_TRUE(rename("a.$dc", "a.doc"));
  EXPECT_EQ(text_of("a.$dc"), "another's");
  EXPECT_TRUE(read_file(dir.file("a.doc")).empty());

  ASSERT_TRUE(fs.list_matching((dir.path + "/").c_str(), "*.doc", &entries));
  convert();
}

// Neither the document's name nor its own can be had (a directory took it):
// the converted file is lost, and the document goes back to its name.
TEST_F(UnnamedTemporary, TheDocumentGoesBackWhenTheConvertedFileFindsNoName) {
  convert();
  ASSERT_TRUE(rename("a.doc", "a.odc"));
  ASSERT_EQ(mkdir(dir.file("a.$dc").c_str(), 0755), 0);
  EXPECT_FALSE(rename("a.$dc", ""));
  EXPECT_EQ(text_of("a.doc"), "old");
  EXPECT_FALSE(test_support::file_exists(dir.file("a.odc")));
}

TEST(PosixFileSystem, CreateOutputFollowsTheUmask) {
  ScratchDir dir;
  mode_t old = umask(022);
  Handle h = fs.create_output(dir.file("out.doc").c_str());
  umask(old);
  ASSERT_NE(h, NO_HANDLE);
  fs.close(h);
  EXPECT_EQ(mode_of(dir.file("out.doc")), 0644u);
}

TEST(PosixFileSystem, CopyPermissionsGivesTheDocumentsMode) {
  ScratchDir dir;
  write_file(dir.file("doc"), "x");
  chmod(dir.file("doc").c_str(), 0640);
  Handle from = fs.open_read_write(dir.file("doc").c_str());
  Handle to = fs.create_temporary(dir.file("tmp").c_str(), nullptr);
  ASSERT_NE(from, NO_HANDLE);
  ASSERT_NE(to, NO_HANDLE);
  EXPECT_TRUE(fs.copy_permissions(from, to));
  fs.close(from);
  fs.close(to);
  EXPECT_EQ(mode_of(named(dir.file("tmp"))), 0640u);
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
    Handle h = fs.open_read_write(dir.file("big").c_str());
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
    Handle h = fs.open_read_write(dir.file("doc").c_str());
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
  Handle h = fs.create_output(dir.file("out").c_str());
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
  EXPECT_TRUE(fs.close(h));
  for (Handle o : others) EXPECT_TRUE(fs.close(o));
  EXPECT_EQ(read_file(dir.file("out")), test_support::Bytes(expected.begin(), expected.end()));

  Handle f = fs.create_temporary(dir.file("full.$dc").c_str(), nullptr);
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

// The writes of the updater's temporary file and of the importer's output
// may wait in memory: they arrive in order by flush or close, and a failure
// that shows only then is reported by the flush, every later write and the
// close. The descriptor is swapped for one that fails under the file layer's
// feet.
TEST(PosixFileSystem, HeldBackWritesArriveInOrderOrReportTheirFailure) {
  const struct {
    const char* name;
    Handle (*create)(const char*);
  } makers[] = {{"create_temporary", [](const char* path) { return fs.create_temporary(path, nullptr); }},
                 {"create_output", fs.create_output}};
  for (const auto& maker : makers) {
    SCOPED_TRACE(maker.name);
    ScratchDir dir;
    Handle h = maker.create(dir.file("t.$dc").c_str());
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
    EXPECT_TRUE(fs.close(h));
    expected += "xyz";
    EXPECT_EQ(read_file(named(dir.file("t.$dc"))), test_support::Bytes(expected.begin(), expected.end()));

    struct Case {
      const char* device;
      int open_flags;
      int outcome;
    } cases[] = {{"/dev/full", O_WRONLY, FLUSH_SHORT}, {"/dev/null", O_RDONLY, FLUSH_FAILED}};
    for (const Case& c : cases) {
      const std::string name = dir.file(std::string("f") + c.device[5] + ".$dc");
      Handle f = maker.create(name.c_str());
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
