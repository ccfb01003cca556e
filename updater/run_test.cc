#include "updater/run.h"

#include <gtest/gtest.h>

#include "fuzz/sample_inputs.h"
#include "platform/memory_file_system.h"
#include "platform/screen.h"
#include "updater/prompts.h"
#include "tests/support.h"

namespace updater {
namespace {

using test_support::ScratchDir;
using test_support::write_file;

TEST(SettleBackupExtension, LengthRuleAndLeadingDot) {
  struct Case {
    const char* argument;
    const char* extension;  // nullptr: code 14
  };
  const Case cases[] = {
      {"bak", ".bak"},  {".bak", ".bak"}, {".b", ".b"}, {"b", ".b"}, {"", ".odc"},
      {"BAK", ".BAK"},  {"bake", nullptr}, {".bake", nullptr}, {"bakery", nullptr},
      // Refused beyond the length rule: a backup in another directory, and
      // the temporary extension itself.
      {"a/b", nullptr}, {".$dc", nullptr}, {"$DC", nullptr},
      // and wildcards, which would make backups named "x.a*" or "x.?".
      {"a*", nullptr}, {"?", nullptr}, {".b?k", nullptr}, {"*", nullptr},
  };
  for (const auto& c : cases) {
    RunState state;
    bool ok = settle_backup_extension(state, c.argument);
    EXPECT_EQ(ok, c.extension != nullptr) << c.argument;
    if (c.extension != nullptr) {
      EXPECT_EQ(state.backup_extension, c.extension);
    } else {
      EXPECT_EQ(state.result_code, RESULT_BAD_BACKUP_EXTENSION);
      EXPECT_EQ(state.backup_extension, ".odc");
    }
  }
}

// Keys for the poll, one look after another: '\xff' stands for "nothing
// waiting", which ends a look.
std::string keys;
size_t key_index = 0;
int scripted_poll() {
  if (key_index >= keys.size()) return -1;
  unsigned char c = static_cast<unsigned char>(keys[key_index++]);
  return c == 0xff ? -1 : c;
}
void no_keys_mode() {}

DriverSeams scripted(const std::string& script) {
  keys = script;
  key_index = 0;
  DriverSeams seams = platform_seams();
  seams.poll_key = scripted_poll;
  seams.keys_begin = no_keys_mode;
  seams.keys_end = no_keys_mode;
  return seams;
}

TEST(CheckAbort, DrainsWaitingKeysAndOnlyEscapeCounts) {
  DriverSeams seams = scripted(std::string("ab\0\x3b", 4) + "\xff" + "x\x1bleft\xff");
  EXPECT_FALSE(check_abort(seams));  // a, b and an extended key's two bytes
  EXPECT_EQ(key_index, 5u);
  EXPECT_TRUE(check_abort(seams));
  EXPECT_EQ(key_index, 7u);  // what follows Escape stays unread
}

// As good as endless for one look, and Escape at last: a look that drains
// it whole answers true at once, where waiting for it to run dry would hang.
size_t ys_given = 0;
int endless_y() { return ++ys_given > 1000000 ? 0x1b : 'y'; }

// `yes | docupdate '*.doc'`: the input never runs dry, and each look still
// ends, so that the run goes on; an Escape that comes later still counts.
TEST(CheckAbort, InputThatNeverRunsDryStillEndsEachLook) {
  DriverSeams seams = scripted("");
  seams.poll_key = endless_y;
  ys_given = 0;
  EXPECT_FALSE(check_abort(seams));
  DriverSeams late_escape = scripted(std::string(3 * KEYS_PER_LOOK, 'y') + "\x1b");
  EXPECT_FALSE(check_abort(late_escape));
  EXPECT_FALSE(check_abort(late_escape));
  EXPECT_FALSE(check_abort(late_escape));
  EXPECT_TRUE(check_abort(late_escape));
}

struct Screen {
  std::string out;
  Screen() { platform::screen_redirect(&out); }
  ~Screen() { platform::screen_redirect(nullptr); }
};

TEST(RunUpdater, EscapeBetweenFilesStopsBeforeTheNext) {
  ScratchDir dir;
  for (const char* name : {"a.doc", "b.doc", "c.doc"}) write_file(dir.file(name), "not a document");
  Screen screen;
  run_updater({dir.path + "/*"}, scripted("\xff\x1b"));
  EXPECT_EQ(screen.out,
            "a.doc: Invalid format (err 5): Invalid header.\n      Last record : 0\n"
            "      Offset      : 0\n      Blocksize   : 2\n"
            "User requested abort.\n");
}

uint8_t* no_memory(size_t) { return nullptr; }
int buffers_out = 0;
uint8_t* counted_obtain(size_t size) {
  if (size == STAGING_SIZE) return nullptr;  // the third buffer cannot be had
  ++buffers_out;
  return new uint8_t[size];
}
void counted_give_back(uint8_t* buffer) {
  --buffers_out;
  delete[] buffer;
}

// Each converted file reaches the disk before it takes its name, and the
// directory after the run; --no-sync in front of the arguments skips both.
TEST(RunUpdater, SyncsUnlessTold) {
  for (bool no_sync : {false, true}) {
    SCOPED_TRACE(no_sync ? "--no-sync" : "synced");
    platform::reset_memory_disk();
    for (const char* name : {"a.doc", "b.doc"}) platform::put_memory_file(name, samples::sample_document(6, 3));
    DriverSeams seams = scripted("");
    seams.fs = &platform::memory_file_system();
    Screen screen;
    std::vector<std::string> args = {"*"};
    if (no_sync) args.insert(args.begin(), "--no-sync");
    run_updater(args, seams);
    EXPECT_EQ(screen.out, "a.doc: Updated.\nb.doc: Updated.\n");
    std::vector<std::string> syncs;
    for (const std::string& line : platform::memory_disk().log) {
      if (line.rfind("sync", 0) == 0) syncs.push_back(line);
    }
    const std::vector<std::string> synced = {"sync a.doc", "sync b.doc", "sync_directory "};
    EXPECT_EQ(syncs, no_sync ? std::vector<std::string>() : synced);
  }
}

// A directory that cannot be synced after the renames is told after the
// documents' lines (and after a run report); nothing is undone. Without
// the sync there is nothing to fail.
TEST(RunUpdater, AFailedDirectorySyncIsReported) {
  const std::string not_synced = "Could not sync the directory: a power cut may undo this run's updates.\n";
  struct Case {
    const char* keys;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"", {"*"}, "a.doc: Updated.\nb.doc: Updated.\n" + not_synced},
      {"\xff\x1b", {"*"}, "a.doc: Updated.\nUser requested abort.\n" + not_synced},
      {"", {"--no-sync", "*"}, "a.doc: Updated.\nb.doc: Updated.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    platform::reset_memory_disk();
    for (const char* name : {"a.doc", "b.doc"}) platform::put_memory_file(name, samples::sample_document(6, 3));
    platform::FileSystem fs = platform::memory_file_system();
    fs.sync_directory = [](const char*) { return false; };
    DriverSeams seams = scripted(c.keys);
    seams.fs = &fs;
    Screen screen;
    run_updater(c.args, seams);
    EXPECT_EQ(screen.out, c.out);
    EXPECT_EQ(platform::memory_file_bytes("a.odc"), samples::sample_document(6, 3));
  }
}

TEST(RunUpdater, NoMemoryGivesOnlyTheRunReport) {
  ScratchDir dir;
  write_file(dir.file("a.doc"), "x");
  for (auto obtain : {no_memory, counted_obtain}) {
    DriverSeams seams = scripted("");
    seams.obtain_buffer = obtain;
    seams.give_back_buffer = counted_give_back;
    Screen screen;
    run_updater({dir.path + "/*"}, seams);
    EXPECT_EQ(screen.out, "Insufficient memory.\n");
    EXPECT_EQ(buffers_out, 0);
  }
}

TEST(RunUpdater, RunLevelReports) {
  ScratchDir dir;
  write_file(dir.file("a.doc"), "x");
  const std::string d = dir.path + "/";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{d + "*.none"}, "No matching files for template \"" + d + "*.none\".\n"},
      {{d + "nothing"}, "No matching files for template \"" + d + "nothing.doc\".\n"},
      {{d + "*", "bake"}, "Invalid backup extension.\n"},
      {{std::string(78, 'a'), "bake"}, "Template too long.\n"},
      {{std::string(64, 'd') + "/x"}, "File path too long.\n"},
      {{d + "a.doc", "doc"}, "a.doc: Duplicate source and backup extension.\n"},
      {{d + "a.doc", "DOC", "ignored"},
       "a.doc: Duplicate source and backup extension.\n" + std::string(WILDCARD_HINT)},
  };
  for (const auto& c : cases) {
    Screen screen;
    run_updater(c.args, scripted(""));
    EXPECT_EQ(screen.out, c.out) << c.args[0];
  }
}

TEST(UpdaterMain, HelpAndVersion) {
  const char* help[] = {"docupdate", "--help"};
  const char* version[] = {"docupdate", "--version"};
  Screen screen;
  EXPECT_EQ(updater_main(2, help, scripted("")), 0);
  EXPECT_EQ(screen.out, HELP_TEXT);
  screen.out.clear();
  EXPECT_EQ(updater_main(2, version, scripted("")), 0);
  EXPECT_EQ(screen.out, std::string("docupdate ") + DOCCONV_VERSION + "\n");
}

}  // namespace
}  // namespace updater
