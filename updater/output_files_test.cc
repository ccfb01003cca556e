#include "updater/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/memory_file_system.h"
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

// What another program does to the document while it converts, if anything.
void (*meddle)(const std::string& document) = nullptr;
void meddle_with(const char* document) {
  if (meddle != nullptr) meddle(document);
}

std::string sibling(const std::string& document, const std::string& name) {
  return document.substr(0, document.rfind('/') + 1) + name;
}

int refuse_rename(const char*, const char*) {
  errno = EIO;
  return -1;
}

// The outcomes of the replacement on the real disk. The document's name
// always holds a file; the old file is kept under its name or the backup's;
// a document that another program changed or replaced meanwhile is left to
// that program, and a leftover temporary file is never deleted.
TEST(InstallOutput, OutcomesOnTheRealDisk) {
  struct Case {
    const char* what;
    void (*prepare)(const ScratchDir& dir);
    void (*during)(const std::string& document);
    bool rename_fails;
    int16_t code;
    std::vector<std::string> names;
    const char* document;  // the bytes each name holds afterwards
    const char* backup;
    const char* temporary;
  } cases[] = {
      {"updated", nullptr, nullptr, false, RESULT_UPDATED, {"memo.doc", "memo.odc"}, "new version", "old version", nullptr},
      {"an older backup replaced", [](const ScratchDir& d) { write_file(d.file("memo.odc"), "older"); }, nullptr,
       false, RESULT_UPDATED, {"memo.doc", "memo.odc"}, "new version", "old version", nullptr},
      // What a run killed while the backup took its name leaves.
      {"the backup already a link of the document",
       [](const ScratchDir& d) { ASSERT_EQ(link(d.file("memo.doc").c_str(), d.file("memo.odc").c_str()), 0); },
       nullptr, false, RESULT_UPDATED, {"memo.doc", "memo.odc"}, "new version", "old version", nullptr},
      {"a hidden link of the document beside an older backup",
       [](const ScratchDir& d) {
         write_file(d.file("memo.odc"), "older");
         ASSERT_EQ(link(d.file("memo.doc").c_str(), d.file(".memo.odc.new").c_str()), 0);
       },
       nullptr, false, RESULT_UPDATED, {"memo.doc", "memo.odc"}, "new version", "old version", nullptr},
      {"a read-only older backup",
       [](const ScratchDir& d) {
         write_file(d.file("memo.odc"), "older");
         chmod(d.file("memo.odc").c_str(), 0444);
       },
       nullptr, false, RESULT_RENAME_FAILED, {"memo.$dc", "memo.doc", "memo.odc"}, "old version", "older",
       "new version"},
      {"the rename over the document fails", nullptr, nullptr, true, RESULT_RENAME_FAILED,
       {"memo.$dc", "memo.doc", "memo.odc"}, "old version", "old version", "new version"},
      {"the temporary name taken meanwhile", nullptr,
       [](const std::string& doc) { write_file(sibling(doc, "memo.$dc"), "someone's"); }, false,
       RESULT_CREATE_ERROR, {"memo.$dc", "memo.doc"}, "old version", nullptr, "someone's"},
      {"replaced meanwhile",
       nullptr,
       [](const std::string& doc) {
         write_file(sibling(doc, "other"), "another program's");
         rename(sibling(doc, "other").c_str(), doc.c_str());
       },
       false, RESULT_CHANGED, {"memo.doc"}, "another program's", nullptr, nullptr},
      {"rewritten in place meanwhile", nullptr, [](const std::string& doc) { write_file(doc, "rewritten"); },
       false, RESULT_CHANGED, {"memo.doc"}, "rewritten", nullptr, nullptr},
      {"rewritten in place to the same size",
       nullptr,
       [](const std::string& doc) {
         write_file(doc, "OLD VERSION");
         const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
         utimensat(AT_FDCWD, doc.c_str(), later, 0);
       },
       false, RESULT_CHANGED, {"memo.doc"}, "OLD VERSION", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f("memo.doc");
    write_file(f.dir.file("memo.doc"), "old version");
    chmod(f.dir.file("memo.doc").c_str(), 0640);
    if (c.prepare != nullptr) c.prepare(f.dir);
    meddle = c.during;
    f.state.before_install = meddle_with;
    ASSERT_TRUE(open_file_pair(f.state));
    f.write_output("new version");
    if (c.rename_fails) platform::set_posix_rename(refuse_rename);
    EXPECT_EQ(install_output(f.state), c.code == RESULT_UPDATED);
    platform::set_posix_rename(nullptr);
    EXPECT_EQ(f.state.result_code, c.code);
    EXPECT_EQ(f.state.input_handle, platform::NO_HANDLE);
    EXPECT_EQ(f.state.output_handle, platform::NO_HANDLE);
    EXPECT_EQ(list_dir(f.dir.path), c.names);
    EXPECT_EQ(read_file(f.dir.file("memo.doc")), bytes(c.document));
    if (c.backup != nullptr) {
      EXPECT_EQ(read_file(f.dir.file("memo.odc")), bytes(c.backup));
    }
    if (c.temporary != nullptr) {
      EXPECT_EQ(read_file(f.dir.file("memo.$dc")), bytes(c.temporary));
    }
    if (c.code == RESULT_UPDATED) {
      EXPECT_EQ(mode_of(f.dir.file("memo.doc")), 0640u);
    }
  }
  meddle = nullptr;
}

// A document whose name is as long as a name may be, with an older backup:
// the hidden link that takes the backup's name on its way must fit too.
TEST(InstallOutput, TheLongestNameReplacesAnOlderBackup) {
  const std::string base(NAME_MAX - 4, 'm');
  Fixture f(base + ".doc");
  write_file(f.dir.file(base + ".doc"), "old version");
  write_file(f.dir.file(base + ".odc"), "older");
  ASSERT_TRUE(open_file_pair(f.state));
  f.write_output("new version");
  EXPECT_TRUE(install_output(f.state));
  EXPECT_EQ(f.state.result_code, RESULT_UPDATED);
  EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{base + ".doc", base + ".odc"}));
  EXPECT_EQ(read_file(f.dir.file(base + ".doc")), bytes("new version"));
  EXPECT_EQ(read_file(f.dir.file(base + ".odc")), bytes("old version"));
}

// Without hard links (FAT) the old file is renamed to the backup name; when
// the second rename fails it stays there and the converted file beside it.
TEST(InstallOutput, WithoutLinksTheOldFileIsRenamed) {
  for (bool second_fails : {false, true}) {
    platform::reset_memory_disk();
    platform::memory_disk().links = false;
    platform::put_memory_file("a.doc", bytes("old version"));
    RunState state;
    state.fs = &platform::memory_file_system();
    MatchedFile entry{"a.doc"};
    state.current = &entry;
    state.base_name = "a";
    ASSERT_TRUE(open_file_pair(state));
    ASSERT_EQ(state.fs->write(state.output_handle, bytes("new").data(), 3), 3);
    if (second_fails) platform::fail_memory_call(platform::MemoryOp::rename, 2);
    EXPECT_EQ(install_output(state), !second_fails);
    EXPECT_EQ(platform::memory_file_bytes("a.odc"), bytes("old version"));
    EXPECT_EQ(platform::memory_file_bytes(second_fails ? "a.$dc" : "a.doc"), bytes("new"));
    EXPECT_EQ(platform::memory_file_names().size(), 2u);
  }
}

// A backup this run made is never deleted for another document with the
// same base name, nor for one whose base name differs only in letter case
// (one file on FAT).
TEST(InstallOutput, NeverDeletesABackupMadeInTheSameRun) {
  for (const char* second_name : {"a.doc", "A.txt"}) {
    SCOPED_TRACE(second_name);
    Fixture f("a.DOC");
    write_file(f.dir.file("a.DOC"), "first old");
    write_file(f.dir.file(second_name), "second old");
    const std::string second_backup = std::string(second_name).substr(0, 1) + ".odc";
    if (second_backup != "a.odc") write_file(f.dir.file(second_backup), "older");
    ASSERT_TRUE(open_file_pair(f.state));
    f.write_output("first new");
    ASSERT_TRUE(install_output(f.state));

    MatchedFile second{second_name};
    f.state.current = &second;
    f.state.base_name = second_backup.substr(0, 1);
    ASSERT_TRUE(open_file_pair(f.state));
    f.write_output("second new");
    EXPECT_FALSE(install_output(f.state));
    EXPECT_EQ(f.state.result_code, RESULT_RENAME_FAILED);
    EXPECT_EQ(read_file(f.dir.file("a.odc")), bytes("first old"));
    EXPECT_EQ(read_file(f.dir.file(second_name)), bytes("second old"));
    EXPECT_EQ(read_file(f.dir.file(second_backup.substr(0, 1) + ".$dc")), bytes("second new"));
  }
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
    // The input is gone: code 11, and nothing is made.
    Fixture f("memo.doc");
    EXPECT_FALSE(open_file_pair(f.state));
    EXPECT_EQ(f.state.result_code, RESULT_OPEN_ERROR);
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
  {
    // Another run holds the document: code 21, nothing touched.
    Fixture f("memo.doc");
    write_file(f.dir.file("memo.doc"), "old");
    platform::OpenOutcome outcome;
    platform::Handle other = f.state.fs->open_document(f.dir.file("memo.doc").c_str(), &outcome);
    EXPECT_FALSE(open_file_pair(f.state));
    EXPECT_EQ(f.state.result_code, RESULT_IN_USE);
    discard_output(f.state);
    f.state.fs->close(other);
    EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{"memo.doc"}));
  }
}

// The converted file has no name while it is written, and is private.
TEST(OpenFilePair, TemporaryFileIsPrivateAndUnseenUntilInstalled) {
  Fixture f("memo.doc");
  write_file(f.dir.file("memo.doc"), "old");
  chmod(f.dir.file("memo.doc").c_str(), 0644);
  ASSERT_TRUE(open_file_pair(f.state));
  EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{"memo.doc"}));
  EXPECT_EQ(mode_of("/proc/self/fd/" + std::to_string(f.state.output_handle)), 0600u);
  discard_output(f.state);
  EXPECT_EQ(list_dir(f.dir.path), (std::vector<std::string>{"memo.doc"}));
}

}  // namespace
}  // namespace updater
