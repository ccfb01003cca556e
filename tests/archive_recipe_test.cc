// The README's recipe for a whole archive, run as it stands there over a
// tree whose paths are longer than a template may be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "format/format.h"
#include "tests/document_builder.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;

// The shell commands of the README's block that follows `heading`.
std::string readme_block(const std::string& heading) {
  const Bytes bytes = test_support::read_file(README_PATH);
  const std::string text(bytes.begin(), bytes.end());
  size_t at = text.find(heading);
  if (at == std::string::npos) return "";
  size_t start = text.find("```sh\n", at);
  if (start == std::string::npos) return "";
  start += 6;
  size_t end = text.find("\n```", start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

// The recipe run by the shell in `dir`, with the directory of `program`
// first on the PATH and `input` on its standard input.
test_support::RunResult run_recipe(const std::string& recipe, const std::string& program, const std::string& dir,
                                   const std::string& input) {
  const std::string bin = program.substr(0, program.rfind('/'));
  const std::string script = "PATH='" + bin + "':$PATH; LC_ALL=C; export PATH LC_ALL\n" + recipe;
  return test_support::run_program("/bin/sh", {"-c", script}, dir, input, 60);
}

Bytes old_document() {
  test_support::OldDocument doc;
  doc.version = 6;
  doc.body = test_support::text_bytes("Dear reader");
  return test_support::build_document(doc);
}

TEST(ArchiveRecipe, EachDirectoryUnderItsHeadingAndNoTerminalRead) {
  const std::string recipe = readme_block("A whole tree, one directory after another");
  ASSERT_NE(recipe.find("docupdate"), std::string::npos) << "the recipe is no longer in the README";

  test_support::ScratchDir dir;
  const std::string one = "archive/letters to the parish council 1987";
  const std::string two = one + "/replies from the county surveyor's office";
  const std::string three = two + "/drafts that were never sent, kept for the record";
  ASSERT_GT(three.size() + 6, 77u) << "deeper than a template may reach";
  for (const std::string& d : {std::string("archive"), one, two, three, one + "/no documents here"}) {
    ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0) << d;
  }
  const Bytes original = old_document();
  for (const std::string& f : {one + "/march.doc", two + "/April.DOC", two + "/may.doc", three + "/june.doc"}) {
    ASSERT_TRUE(test_support::write_file(dir.file(f), original)) << f;
  }
  ASSERT_TRUE(test_support::write_file(dir.file(one + "/no documents here/notes.txt"), std::string("x")));

  // An Escape waiting on the input: a run that read it would stop.
  test_support::RunResult r = run_recipe(recipe, DOCUPDATE_PATH, dir.path, "\x1b\x1b\x1b");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one + ":\nmarch.doc: Updated.\n" +
                       two + ":\nApril.DOC: Updated.\nmay.doc: Updated.\n" +
                       three + ":\njune.doc: Updated.\n");
  EXPECT_EQ(r.err, "");
  for (const std::string& f : {one + "/march", two + "/April", two + "/may", three + "/june"}) {
    const std::string name = f + (f.back() == 'l' ? ".DOC" : ".doc");
    const Bytes converted = test_support::read_file(dir.file(name));
    ASSERT_GT(converted.size(), 3u) << name;
    EXPECT_EQ(converted[3], format::VERSION_CURRENT) << name;
    EXPECT_EQ(test_support::read_file(dir.file(f + ".odc")), original) << f;
  }
}

// WordStar files carry their extension in either case, as their systems
// wrote it: the import recipe finds both.
TEST(ArchiveRecipe, EveryWordStarFileOfTheTreeIsImported) {
  const std::string recipe = readme_block("Importing every WordStar file of a tree");
  ASSERT_NE(recipe.find("wsimport"), std::string::npos) << "the recipe is no longer in the README";
  test_support::ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("archive").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("archive/old letters").c_str(), 0755), 0);
  for (const char* f : {"archive/LETTER.WS", "archive/old letters/memo.ws"}) {
    ASSERT_TRUE(test_support::write_file(dir.file(f), std::string("Dear reader.\r\n\x1a"))) << f;
  }
  test_support::RunResult r = run_recipe(recipe, WSIMPORT_PATH, dir.path, "");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* f : {"archive/LETTER.doc", "archive/old letters/memo.doc"}) {
    const Bytes imported = test_support::read_file(dir.file(f));
    ASSERT_GT(imported.size(), 3u) << f;
    EXPECT_EQ(imported[3], 6) << f;
  }
}

}  // namespace
