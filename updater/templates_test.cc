/*
 * Checks template completion, directory splitting, name splitting and directory filtering without
 * touching a real disk. The text rules are tables of inputs and expected results run in loops,
 * while the search reads a fixed listing through a substitute FileSystem. Table rows that need a
 * RunState get a fresh one, so a result code set by one row cannot carry into the next.
 */
#include "updater/templates.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(ApplyDefaultExtension, AddsDocOnlyWhenThereIsNoDotAnywhere) {
  const std::pair<const char*, const char*> cases[] = {
      {"letter", "letter.doc"},
      {"*", "*.doc"},
      {"letter.txt", "letter.txt"},
      {"*.*", "*.*"},
      {"../letter", "../letter"},   // the "." of ".." keeps ".doc" away
      {"old.d/letter", "old.d/letter"},
      {"letters/memo", "letters/memo.doc"},
      {"", ".doc"},
  };
  for (const auto& [text, completed] : cases) {
    RunState state;
    std::string destination;
    EXPECT_TRUE(apply_default_extension(state, destination, text)) << text;
    EXPECT_EQ(destination, completed);
    EXPECT_EQ(state.result_code, 0);
  }
}

TEST(ApplyDefaultExtension, SeventySevenCharactersAtMost) {
  RunState state;
  std::string destination;
  EXPECT_TRUE(apply_default_extension(state, destination, std::string(77, 'a')));
  // The limit applies to the text before completion: 77 characters pass and grow to 77 + 4 = 81
  // with ".doc".
  EXPECT_EQ(destination.size(), 81u);
  EXPECT_FALSE(apply_default_extension(state, destination, std::string(78, 'a')));
  EXPECT_EQ(state.result_code, RESULT_TEMPLATE_TOO_LONG);
}

TEST(SplitDirectory, ThroughTheLastSlashAtMostSixtyThree) {
  struct Case {
    std::string template_text;
    bool ok;
    std::string directory;
  };
  // The closing "/" counts toward the limit, so 62 characters plus "/" just fit.
  const std::string d62(62, 'd');
  const Case cases[] = {
      {"*.doc", true, ""},
      {"a/b/*.doc", true, "a/b/"},
      {"/abs/x.doc", true, "/abs/"},
      {"a:x.doc", true, ""},        // colon and backslash are name characters here
      {"a\\b.doc", true, ""},
      {d62 + "/x.doc", true, d62 + "/"},  // 63 characters
      {d62 + "d/x.doc", false, ""},       // 64
  };
  for (const auto& c : cases) {
    RunState state;
    // The old content shows that the result is overwritten even when it is empty or the call
    // fails; a failure that returned without clearing it would leave "stale" here.
    std::string directory = "stale";
    EXPECT_EQ(split_directory(state, c.template_text, directory), c.ok) << c.template_text;
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(state.result_code, c.ok ? 0 : RESULT_PATH_TOO_LONG);
  }
}

TEST(EntryNames, SplitAtTheLastDot) {
  struct Case {
    const char* name;
    const char* base;
    const char* extension;
  };
  const Case cases[] = {
      {"letter.doc", "letter", ".doc"},
      {"a.v1.doc", "a.v1", ".doc"},
      {"README", "README", ""},
      {"trailing.", "trailing", "."},
      {"a-rather-long-name.document", "a-rather-long-name", ".document"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base_name_of(c.name), c.base) << c.name;
    EXPECT_EQ(extension_of(c.name), c.extension) << c.name;
  }
  EXPECT_TRUE(same_ignoring_case(".ODC", ".odc"));
  EXPECT_TRUE(same_ignoring_case(".$Dc", ".$dC"));
  EXPECT_FALSE(same_ignoring_case(".odc", ".odcx"));
  // These bytes differ by 0x20, just as "A" and "a" do, so folding that bit without a range check
  // would wrongly make them equal.
  EXPECT_FALSE(same_ignoring_case("\xc9", "\xe9"));
}

// Ignores the pattern and returns all eight entries, so collect_matching_files has to match the
// names itself.
bool listing(const char*, std::vector<platform::DirectoryEntry>* out) {
  using namespace platform;
  *out = {{"a.doc", ATTR_ARCHIVE},
          {"b.doc", ATTR_ARCHIVE | ATTR_READ_ONLY},
          {"c.doc", ATTR_ARCHIVE | ATTR_HIDDEN},
          {"d.doc", ATTR_DIRECTORY},
          {"e.doc", ATTR_SYSTEM},
          {"f.doc", 0},  // archive bit clear
          {"g.doc", ATTR_ARCHIVE},
          {"h.txt", ATTR_ARCHIVE}};
  return true;
}

TEST(CollectMatchingFiles, KeepsOnlyPlainArchiveEntriesInOrder) {
  platform::FileSystem fs = {};
  fs.list_directory = listing;
  RunState state;
  state.fs = &fs;
  ASSERT_TRUE(collect_matching_files(state, "*.doc"));
  // Seven names match "*.doc"; the attributes rule out b to f, leaving a and g.
  ASSERT_EQ(state.matched_files.size(), 2u);
  EXPECT_EQ(state.matched_files[0].name, "a.doc");
  EXPECT_EQ(state.matched_files[1].name, "g.doc");
  release_matching_files(state);
  EXPECT_TRUE(state.matched_files.empty());

  // Entries found but none to convert: true, with an empty list.
  EXPECT_TRUE(collect_matching_files(state, "d.doc"));
  EXPECT_TRUE(state.matched_files.empty());
  EXPECT_FALSE(collect_matching_files(state, "*.none"));
  // Finding nothing is reported by the return value alone; the result code stays 0.
  EXPECT_EQ(state.result_code, 0);
}

}  // namespace
}  // namespace updater
