#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

class MemoryFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_memory_disk(); }
  const FileSystem& fs = memory_file_system();
};

TEST_F(MemoryFileSystemTest, ReadSeekWriteKeepPositions) {
  put_memory_file("in.doc", {1, 2, 3, 4, 5});
  Handle in = fs.open_read("in.doc");
  ASSERT_NE(in, NO_HANDLE);
  uint8_t buffer[8] = {};
  EXPECT_EQ(fs.read(in, buffer, 3), 3);
  EXPECT_TRUE(fs.seek_relative(in, -2));
  EXPECT_EQ(fs.read(in, buffer, 8), 4);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(fs.read(in, buffer, 8), 0);
  EXPECT_FALSE(fs.seek_relative(in, -10));
  EXPECT_EQ(fs.write(in, buffer, 1), -1);  // opened for reading only

  Handle out = fs.create_temporary("out.$dc", nullptr);
  ASSERT_NE(out, NO_HANDLE);
  EXPECT_EQ(fs.write(out, buffer, 2), 2);
  EXPECT_TRUE(fs.close(out));
  EXPECT_TRUE(fs.close(in));
  EXPECT_FALSE(fs.close(in));
  EXPECT_EQ(memory_file_bytes("out.$dc"), Bytes({2, 3}));
  EXPECT_EQ(open_memory_handles(), 0u);
}

TEST_F(MemoryFileSystemTest, RenameRemoveAndCreateKeepTheOldRules) {
  put_memory_file("a.doc", {1});
  put_memory_file("a.odc", {2}, 0444);
  put_memory_directory("b.$dc");
  EXPECT_FALSE(fs.rename("a.doc", "a.odc"));  // never replaces
  EXPECT_FALSE(fs.remove("a.odc"));           // read-only
  EXPECT_FALSE(fs.remove("b.$dc"));           // directory
  EXPECT_EQ(fs.create_temporary("b.$dc", nullptr), NO_HANDLE);
  EXPECT_EQ(fs.create_temporary("a.odc", nullptr), NO_HANDLE);
  // The temporary file of a document never empties another name of it.
  ASSERT_TRUE(link_memory_file("a.doc", "a.$dc"));
  EXPECT_EQ(fs.create_temporary("a.$dc", "a.doc"), NO_HANDLE);
  EXPECT_TRUE(fs.remove("a.$dc"));
  EXPECT_TRUE(fs.rename("a.doc", "c.doc"));
  EXPECT_FALSE(memory_file_exists("a.doc"));
  EXPECT_EQ(memory_file_bytes("c.doc"), Bytes({1}));
  EXPECT_TRUE(fs.remove("c.doc"));
  EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"a.odc", "b.$dc"}));
  EXPECT_EQ(memory_disk().log.front(), "rename a.doc a.odc -> failed");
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
  EXPECT_EQ(fs.read(in, buffer, 1), -1);
  EXPECT_EQ(fs.read(in, buffer, 1), 1);

  Handle out = fs.create_temporary("out", nullptr);
  memory_disk().space_left = 3;
  EXPECT_EQ(fs.write(out, buffer, 2), 2);
  EXPECT_EQ(fs.write(out, buffer, 2), 1);  // the disk is full
  EXPECT_EQ(fs.write(out, buffer, 2), 0);
  fail_memory_call(MemoryOp::rename, 1, -1);
  EXPECT_FALSE(fs.rename("out", "x"));
  EXPECT_FALSE(fs.rename("out", "y"));
  EXPECT_EQ(memory_disk().calls[static_cast<size_t>(MemoryOp::rename)], 2u);
}

TEST_F(MemoryFileSystemTest, SameFileFollowsLinks) {
  put_memory_file("a", {1});
  put_memory_file("b", {1});
  ASSERT_TRUE(link_memory_file("a", "c"));
  EXPECT_TRUE(fs.same_file("a", "c"));
  EXPECT_FALSE(fs.same_file("a", "b"));
  EXPECT_FALSE(fs.same_file("a", "missing"));
}

}  // namespace
}  // namespace platform
