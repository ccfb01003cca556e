/*
 * Runs the in-memory disk through its function table, as code under test would, and then reads
 * names, bytes, modes, counters and log straight from the disk. Each test puts its own files there
 * first, since the fixture empties the disk before it. The cases cover positions, the two ways of
 * installing a document, listings, forced failures with a disk that fills up, and file identity.
 */
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

class MemoryFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_memory_disk(); }
  // The table holds only functions, so this reference stays good when a test resets the disk again
  // in its body.
  const FileSystem& fs = memory_file_system();
};

TEST_F(MemoryFileSystemTest, ReadSeekWriteKeepPositions) {
  put_memory_file("in.doc", {1, 2, 3, 4, 5});
  Handle in = fs.open_read("in.doc");
  ASSERT_NE(in, NO_HANDLE);
  uint8_t buffer[8] = {};
  EXPECT_EQ(fs.read(in, buffer, 3), 3);
  // Position 3 goes back to 1, so the next read gets the 4 bytes 2, 3, 4, 5 of the 8 asked for.
  // They stay in `buffer`, whose first two, 2 and 3, are written to out.doc below.
  EXPECT_TRUE(fs.seek_relative(in, -2));
  EXPECT_EQ(fs.read(in, buffer, 8), 4);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(fs.read(in, buffer, 8), 0);
  EXPECT_FALSE(fs.seek_relative(in, -10));
  EXPECT_EQ(fs.write(in, buffer, 1), -1);  // opened for reading only

  Handle out = fs.create_replacement("out.doc", nullptr);
  ASSERT_NE(out, NO_HANDLE);
  EXPECT_EQ(fs.write(out, buffer, 2), 2);
  EXPECT_FALSE(memory_file_exists("out.doc"));  // no name until committed
  EXPECT_TRUE(fs.commit_replacement(out, true));
  EXPECT_TRUE(fs.close(in));
  EXPECT_FALSE(fs.close(in));
  EXPECT_EQ(memory_file_bytes("out.doc"), Bytes({2, 3}));
  EXPECT_EQ(open_memory_handles(), 0u);
}

// The installation's steps, as on POSIX: with links the old file is linked
// to the backup name; without (FAT) it is renamed there. A read-only older
// backup stays; a document another run holds is in use.
TEST_F(MemoryFileSystemTest, InstallDocumentLinksOrRenames) {
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "links" : "no links");
    reset_memory_disk();
    memory_disk().links = links;
    put_memory_file("a.doc", {1}, 0640);
    put_memory_file("a.odc", {2});
    OpenOutcome outcome;
    Handle doc = fs.open_document("a.doc", &outcome);
    ASSERT_NE(doc, NO_HANDLE);
    EXPECT_EQ(fs.open_document("a.doc", &outcome), NO_HANDLE);
    EXPECT_EQ(outcome, OpenOutcome::in_use);
    Handle out = fs.create_replacement("a.doc", "a.$dc");
    EXPECT_EQ(memory_file_exists("a.$dc"), !links);
    const uint8_t b = 3;
    EXPECT_EQ(fs.write(out, &b, 1), 1);
    EXPECT_EQ(fs.install_document(out, doc, {"a.doc", "a.odc", "a.$dc", true, true}), InstallOutcome::installed);
    EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"a.doc", "a.odc"}));
    EXPECT_EQ(memory_file_bytes("a.doc"), Bytes({3}));
    EXPECT_EQ(memory_file_bytes("a.odc"), Bytes({1}));
    EXPECT_EQ(memory_disk().files["a.doc"]->mode, 0640u);
    // The log ends with the backup step that succeeded, the rename over a.doc and the close of the
    // document, so the third line from the end tells how the backup was made.
    EXPECT_EQ(memory_disk().log[memory_disk().log.size() - 3].substr(0, 4), links ? "link" : "rena");

    // Mode 0444 lacks the owner's write bit, so the old backup is not removed and the converted
    // file stays as a.$dc.
    put_memory_file("a.odc", {2}, 0444);
    doc = fs.open_document("a.doc", &outcome);
    out = fs.create_replacement("a.doc", "a.$dc");
    EXPECT_EQ(fs.install_document(out, doc, {"a.doc", "a.odc", "a.$dc", true, true}), InstallOutcome::kept_aside);
    EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"a.$dc", "a.doc", "a.odc"}));
    EXPECT_EQ(memory_file_bytes("a.doc"), Bytes({3}));
    EXPECT_EQ(open_memory_handles(), 0u);
  }
}

TEST_F(MemoryFileSystemTest, ListsOneDirectoryWithAttributes) {
  put_memory_file("b.doc", {});
  put_memory_file("a.doc", {}, 0444);
  put_memory_file(".hidden.doc", {});
  put_memory_special("link.doc");
  put_memory_directory("sub");
  put_memory_file("sub/x.doc", {});
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(fs.list_directory("", &entries));
  // Five, not six: sub/x.doc belongs to sub. The order is by name, with the dot first.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, ".hidden.doc");
  EXPECT_EQ(entries[0].attributes, ATTR_ARCHIVE | ATTR_HIDDEN);
  EXPECT_EQ(entries[1].attributes, ATTR_ARCHIVE | ATTR_READ_ONLY);
  EXPECT_EQ(entries[2].attributes, ATTR_ARCHIVE);
  EXPECT_EQ(entries[3].attributes, ATTR_SYSTEM);
  EXPECT_EQ(entries[4].attributes, ATTR_DIRECTORY);
  ASSERT_TRUE(fs.list_directory("sub/", &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "x.doc");
  EXPECT_FALSE(fs.list_directory("missing", &entries));
}

TEST_F(MemoryFileSystemTest, InjectedFaults) {
  put_memory_file("in", {1, 2, 3});
  fail_memory_call(MemoryOp::read, 2);
  Handle in = fs.open_read("in");
  uint8_t buffer[4];
  EXPECT_EQ(fs.read(in, buffer, 1), 1);
  // The failed read does not move the position, so the third call reads the second byte.
  EXPECT_EQ(fs.read(in, buffer, 1), -1);
  EXPECT_EQ(fs.read(in, buffer, 1), 1);

  put_memory_file("out", {9});
  Handle out = fs.create_replacement("out", nullptr);
  memory_disk().space_left = 3;
  EXPECT_EQ(fs.write(out, buffer, 2), 2);
  EXPECT_EQ(fs.write(out, buffer, 2), 1);  // the disk is full
  EXPECT_EQ(fs.write(out, buffer, 2), 0);
  // The commit has already named the file out~ when the rename fails; that name is removed again
  // and the old file keeps its byte.
  fail_memory_call(MemoryOp::rename, 1, -1);
  EXPECT_FALSE(fs.commit_replacement(out, true));
  EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(memory_file_bytes("out"), Bytes({9}));
  EXPECT_EQ(memory_disk().calls[static_cast<size_t>(MemoryOp::rename)], 1u);
}

TEST_F(MemoryFileSystemTest, SameFileFollowsLinks) {
  put_memory_file("a", {1});
  // Same bytes as the first, but a file of its own.
  put_memory_file("b", {1});
  ASSERT_TRUE(link_memory_file("a", "c"));
  EXPECT_TRUE(fs.same_file("a", "c"));
  EXPECT_FALSE(fs.same_file("a", "b"));
  EXPECT_FALSE(fs.same_file("a", "missing"));
}

}  // namespace
}  // namespace platform
