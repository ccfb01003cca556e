#include "updater/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tests/support.h"

namespace updater {
namespace {

using test_support::Bytes;
using test_support::file_exists;
using test_support::list_dir;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// A run state on the real disk, with one entry in `dir`.
struct Fixture {
  ScratchDir dir;
  RunState state;
  MatchedFile entry;
  explicit Fixture(const std::string& name, const platform::FileSystem* fs = nullptr) {
    state.fs = fs != nullptr ? fs : &platform::posix_file_system();
    state.directory_part = dir.path + "/";
    entry.name = name;
    state.current = &entry;
    state.base_name = name.substr(0, name.rfind('.'));
  }
  // What the conversion would do: write the new bytes to the temporary file.
  void write_output(const std::string& text) {
    ASSERT_EQ(state.fs->write(state.output_handle, reinterpret_cast<const uint8_t*>(text.data()),
                              text.size()),
              static_cast<long>(text.size()));
  }
};

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

mode_t mode_of(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(OutputNames, BuiltOnTheDirectoryPart) {
  RunState state;
  MatchedFile entry{"a.v1.doc"};
  state.current = &entry;
  state.directory_part = "old/";
  state.base_name = "a.v1";
  state.backup_extension = ".bak";
  EXPECT_EQ(input_name(state), "old/a.v1.doc");
  EXPECT_EQ(temporary_name(state), "old/a.v1.$dc");
  EXPECT_EQ(backup_name(state), "old/a.v1.bak");
  entry.name = "README";
  state.base_name = "README";
  EXPECT_EQ(temporary_name(state), "old/README.$dc");
  EXPECT_EQ(backup_name(state), "old/README.bak");
}

TEST(InstallOutput, OlderBackupIsReplacedAndPermissionsKept) {
  Fixture f("memo.doc");
  write_file(f.dir.file("memo.doc"), "old version");
  chmod(f.dir.file("memo.doc").c_str(), 0640);
  write_file(f.dir.file("memo.odc"), "older backup");
  write_file(f.dir.file("memo.$dc"), "left by an interrupted run");
  ASSERT_TRUE(open_file_pair(f.state));
  f.write_output("new version");
  ASSERT_TRUE(install_output(f.state));
  EXPECT_EQ(f.state.input_handle, platform::NO_HANDLE);
  EXPECT_EQ(f.state.output_handle, platform::NO_HANDLE);
  EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{"memo.doc", "memo.odc"}));
  EXPECT_EQ(read_file(f.dir.file("memo.doc")), bytes("new version"));
  EXPECT_EQ(read_file(f.dir.file("memo.odc")), bytes("old version"));
  EXPECT_EQ(mode_of(f.dir.file("memo.doc")), 0640u);
}

TEST(InstallOutput, ReadOnlyOlderBackupKeepsTheDocument) {
  Fixture f("memo.doc");
  write_file(f.dir.file("memo.doc"), "old version");
  write_file(f.dir.file("memo.odc"), "older backup");
  chmod(f.dir.file("memo.odc").c_str(), 0444);
  ASSERT_TRUE(open_file_pair(f.state));
  f.write_output("new version");
  EXPECT_FALSE(install_output(f.state));
  EXPECT_EQ(f.state.result_code, RESULT_RENAME_FAILED);
  EXPECT_EQ(read_file(f.dir.file("memo.doc")), bytes("old version"));
  EXPECT_EQ(read_file(f.dir.file("memo.odc")), bytes("older backup"));
  EXPECT_EQ(read_file(f.dir.file("memo.$dc")), bytes("new version"));
}

// Renames of the temporary file fail; everything else is the real disk.
bool rename_refusing_temporary(const char* from, const char* to) {
  const size_t n = std::strlen(from);
  if (n >= 4 && std::strcmp(from + n - 4, ".$dc") == 0) return false;
  return platform::posix_file_system().rename(from, to);
}

TEST(InstallOutput, SecondRenameFailingLeavesOldFileAsBackup) {
  platform::FileSystem fs = platform::posix_file_system();
  fs.rename = rename_refusing_temporary;
  Fixture f("memo.doc", &fs);
  write_file(f.dir.file("memo.doc"), "old version");
  ASSERT_TRUE(open_file_pair(f.state));
  f.write_output("new version");
  EXPECT_FALSE(install_output(f.state));
  EXPECT_EQ(f.state.result_code, RESULT_RENAME_FAILED);
  EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{"memo.$dc", "memo.odc"}));
  EXPECT_EQ(read_file(f.dir.file("memo.odc")), bytes("old version"));
  EXPECT_EQ(read_file(f.dir.file("memo.$dc")), bytes("new version"));
}

TEST(InstallOutput, NeverDeletesABackupMadeInTheSameRun) {
  Fixture f("a.DOC");
  write_file(f.dir.file("a.DOC"), "first old");
  write_file(f.dir.file("a.doc"), "second old");
  ASSERT_TRUE(open_file_pair(f.state));
  f.write_output("first new");
  ASSERT_TRUE(install_output(f.state));

  MatchedFile second{"a.doc"};
  f.state.current = &second;
  ASSERT_TRUE(open_file_pair(f.state));
  f.write_output("second new");
  EXPECT_FALSE(install_output(f.state));
  EXPECT_EQ(f.state.result_code, RESULT_RENAME_FAILED);
  EXPECT_EQ(read_file(f.dir.file("a.odc")), bytes("first old"));
  EXPECT_EQ(read_file(f.dir.file("a.doc")), bytes("second old"));
  EXPECT_EQ(read_file(f.dir.file("a.$dc")), bytes("second new"));
}

TEST(OpenFilePair, FailuresLeaveTheDocumentAndNoTemporaryFile) {
  {
    // A directory in the way of the temporary name: code 10, nothing removed.
    Fixture f("memo.doc");
    write_file(f.dir.file("memo.doc"), "old");
    mkdir(f.dir.file("memo.$dc").c_str(), 0755);
    EXPECT_FALSE(open_file_pair(f.state));
    EXPECT_EQ(f.state.result_code, RESULT_CREATE_ERROR);
    discard_output(f.state);
    EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{"memo.$dc", "memo.doc"}));
  }
  {
    // The input is gone: code 11, and the temporary file made goes again.
    Fixture f("memo.doc");
    EXPECT_FALSE(open_file_pair(f.state));
    EXPECT_EQ(f.state.result_code, RESULT_OPEN_ERROR);
    EXPECT_TRUE(file_exists(f.dir.file("memo.$dc")));
    discard_output(f.state);
    EXPECT_TRUE(list_dir(f.dir.path).empty());
  }
  {
    // The temporary name is another name of the document itself.
    Fixture f("memo");
    write_file(f.dir.file("memo"), "old");
    link(f.dir.file("memo").c_str(), f.dir.file("memo.$dc").c_str());
    EXPECT_FALSE(open_file_pair(f.state));
    EXPECT_EQ(f.state.result_code, RESULT_CREATE_ERROR);
    discard_output(f.state);
    EXPECT_EQ(read_file(f.dir.file("memo")), bytes("old"));
    EXPECT_EQ(read_file(f.dir.file("memo.$dc")), bytes("old"));
  }
}

TEST(OpenFilePair, TemporaryFileIsPrivateUntilInstalled) {
  Fixture f("memo.doc");
  write_file(f.dir.file("memo.doc"), "old");
  chmod(f.dir.file("memo.doc").c_str(), 0644);
  ASSERT_TRUE(open_file_pair(f.state));
  EXPECT_EQ(mode_of(f.dir.file("memo.$dc")), 0600u);
  discard_output(f.state);
  EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{"memo.doc"}));
}

}  // namespace
}  // namespace updater
