#include "platform/directory_search.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(WildcardMatch, Table) {
  const MatchCase cases[] = {
      {"letter.doc", "letter.doc", true},
      {"letter.doc", "LETTER.DOC", true},  // letter case is ignored
      {"LeTTer.Doc", "letter.doc", true},
      {"letter.doc", "letter.docx", false},
      {"letter.doc", "letter.do", false},
      {"*.doc", "a.doc", true},
      {"*.doc", ".doc", true},  // "*" may stand for nothing
      {"*.doc", "a.v1.doc", true},
      {"*.doc", "a.doc.odc", false},
      {"*.doc", "doc", false},
      {"a*.doc", "abc.doc", true},
      {"a*.doc", "b.doc", false},
      {"?.doc", "a.doc", true},
      {"?.doc", "ab.doc", false},
      {"?.doc", ".doc", false},
      {"a?c.doc", "aBc.DOC", true},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
      {"*.*", "noextension", true},  // every name, as "*.*" always did
      {"*.*", "a.b.c", true},
      {"*.*", ".hidden", true},
      {"*", "a.doc", true},
      {"*.", "readme", true},  // a trailing "." stands for "no extension"
      {"*.", "a.doc", false},
      {"readme.", "README", true},
      {"readme.", "readme.txt", false},
      {"a.$dc", "A.$DC", true},
      {"\xe9t\xe9.doc", "\xe9t\xe9.doc", true},  // bytes that are not UTF-8 compare exactly
      {"\xe9.doc", "\xc9.doc", false},
      {"?.doc", "\xe9.doc", true},  // and each is one character
      // UTF-8 names: "?" is one character, letter case folds beyond ASCII.
      {"?t?.doc", "été.doc", true},
      {"??.doc", "é.doc", false},
      {"été*", "ÉTÉ 1987.doc", true},
      {"ÿ*", "Ÿ.doc", true},
      {"*ž*", "ŽIVOT.DOC", true},
      {"łódź.doc", "ŁÓDŹ.DOC", true},
      {"straße", "STRASSE", false},  // one character is never two
      {"αλφα.doc", "ΑΛΦΑ.DOC", true},
      {"*ς", "ΟΔΟΣ", true},  // final sigma
      {"письмо*", "ПИСЬМО.doc", true},
      {"ё?", "Ё1", true},
      {"a?", "a\xc3", true},  // a character cut short is a byte of its own
      {"a?", "a\xc3\xa9\xa9", false},
      {"*.*", "\xff\xfe", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(WildcardMatch, LongRunsOfStarsStayQuick) {
  std::string pattern(5000, '*');
  pattern += "b";
  EXPECT_FALSE(wildcard_match(pattern, std::string(5000, 'a')));
  EXPECT_TRUE(wildcard_match(pattern, std::string(5000, 'a') + "b"));
}

// A directory of fixed entries, recording which directory was asked for.
std::string asked_directory;
bool fake_list(const char* directory, std::vector<DirectoryEntry>* out) {
  asked_directory = directory;
  if (asked_directory == "missing/") return false;
  *out = {{"a.doc", ATTR_ARCHIVE}, {"b.DOC", ATTR_ARCHIVE}, {"c.txt", ATTR_ARCHIVE},
          {"sub.doc", ATTR_DIRECTORY}};
  return true;
}

TEST(FindMatchingEntries, SplitsAtTheLastSlashAndKeepsEveryKindOfEntry) {
  FileSystem fs = {};
  fs.list_directory = fake_list;
  std::vector<DirectoryEntry> found;
  ASSERT_TRUE(find_matching_entries(fs, "x/y.d/*.doc", &found));
  EXPECT_EQ(asked_directory, "x/y.d/");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].name, "b.DOC");
  EXPECT_EQ(found[2].attributes, ATTR_DIRECTORY);

  ASSERT_TRUE(find_matching_entries(fs, "c.txt", &found));
  EXPECT_EQ(asked_directory, "");
  EXPECT_EQ(found.size(), 1u);

  // A backslash and a colon are ordinary name characters here.
  EXPECT_FALSE(find_matching_entries(fs, "a:\\*.doc", &found));
  EXPECT_EQ(asked_directory, "");
  EXPECT_FALSE(find_matching_entries(fs, "*.none", &found));
  EXPECT_FALSE(find_matching_entries(fs, "missing/*.doc", &found));
}

}  // namespace
}  // namespace platform
