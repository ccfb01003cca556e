#include "platform/buffered_file.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace platform {
namespace {

const FileSystem& fs = posix_file_system();

off_t disk_use(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return static_cast<off_t>(st.st_blocks) * 512;
}

// Replacements of many MiB, written as the updater writes (blocks built in
// the room the file layer hands out, each a little short of it), with
// writes from the writer's own bytes among them and a flush part way, over no file, a smaller one and a larger one: where the
// disk space is taken ahead of the writes (ext4), what they did not fill is
// given back, so that each file holds exactly its bytes and the disk no
// more than they need, also when the last bytes written stand before the end.
TEST(BufferedFile, ALargeReplacementHoldsItsBytesAndNoMoreSpace) {
  constexpr size_t MIB = 1 << 20;
  for (size_t earlier : {size_t{0}, 9 * MIB, 40 * MIB}) {
    SCOPED_TRACE(earlier);
    test_support::ScratchDir dir;
    const std::string out = dir.file("out");
    if (earlier != 0) {
      ASSERT_TRUE(test_support::write_file(out, std::string(earlier, 'e')));
    }
    Handle h = fs.create_replacement(out.c_str(), nullptr);
    ASSERT_NE(h, NO_HANDLE);
    std::string expected;
    for (int i = 0; expected.size() < 20 * MIB; ++i) {
      uint8_t* block = nullptr;
      fs.write_room(h, 4096, &block);
      ASSERT_NE(block, nullptr);
      const size_t n = 4096 - static_cast<size_t>(i % 7);
      std::memset(block, 'a' + i % 26, n);
      ASSERT_EQ(fs.write(h, block, n), static_cast<long>(n));
      expected.append(n, static_cast<char>('a' + i % 26));
      if (i == 2000) {
        ASSERT_EQ(fs.flush(h), FLUSH_DONE);
      }
      // Now and then bytes of the writer's own, a few and more than a
      // block: they go out after every byte waiting before them.
      if (i % 1500 == 700) {
        const std::string own(i % 3000 == 700 ? 600 * 1024 + 3 : 5000, static_cast<char>('A' + i % 26));
        ASSERT_EQ(fs.write(h, reinterpret_cast<const uint8_t*>(own.data()), own.size()),
                  static_cast<long>(own.size()));
        expected += own;
      }
    }
    // A few bytes written again after a seek back: the file keeps its end.
    ASSERT_TRUE(fs.seek_relative(h, -100));
    ASSERT_EQ(fs.write(h, reinterpret_cast<const uint8_t*>("zzzzzzzzzz"), 10), 10);
    expected.replace(expected.size() - 100, 10, "zzzzzzzzzz");
    ASSERT_TRUE(fs.commit_replacement(h, true));
    const test_support::Bytes got = test_support::read_file(out);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::memcmp(got.data(), expected.data(), got.size()) == 0);
    EXPECT_LE(disk_use(out), static_cast<off_t>(expected.size() + MIB));
  }
}

}  // namespace
}  // namespace platform
