/*
 * Takes the record of one directory listing through its calls in order: start, a note for each
 * name, finish, then questions. A name is surely absent only if a completed listing covered its
 * own directory and did not hold it.
 */
#include "platform/listed_names.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ListedNames, OnlyANameOfTheListedDirectoryThatItDidNotHoldIsSurelyAbsent) {
  start_listing("docs");
  for (const char* name : {".", "..", "a.doc", "a.$dc", "b.doc"}) note_listed(name);
  EXPECT_FALSE(surely_absent("docs/b.$dc")) << "the listing is not complete yet";
  finish_listing(true);
  const struct {
    const char* path;
    bool absent;
  } cases[] = {
      {"docs/b.$dc", true},        {"docs/a.$dc", false},  // held
      {"docs/a.doc", false},       {"docsb.$dc", false},   // another directory
      {"b.$dc", false},            {"docs/sub/b.$dc", false},
      {"docs/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(surely_absent(c.path), c.absent) << c.path;

  // The next start drops the listing of docs, and an empty directory covers names without a slash.
  start_listing("");
  note_listed("a.doc");
  finish_listing(true);
  EXPECT_TRUE(surely_absent("a.$dc"));
  EXPECT_FALSE(surely_absent("a.doc"));
  EXPECT_FALSE(surely_absent("docs/b.$dc"));

  // A listing cut short by a failed read rules nothing out.
  start_listing("");
  finish_listing(false);
  EXPECT_FALSE(surely_absent("a.$dc"));
}

}  // namespace
}  // namespace platform
