// docupdate end to end: the built program run in scratch directories, checked
// by its reports and by what it leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "format/format.h"
#include "tests/document_builder.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::file_exists;
using test_support::list_dir;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using Names = std::vector<std::string>;

// A small version-6 document with one paragraph of text.
Bytes old_document(const std::string& text = "Hello") {
  // The text gets a single hard return after it, so text that already carries several paragraphs,
  // as some tests pass, still ends in one closing return.
  test_support::OldDocument document;
  document.version = 6;
  document.body = test_support::cat({test_support::text_bytes(text), {format::CODE_HARD_RETURN}});
  return test_support::build_document(document);
}

// Looks at the first four bytes and no further: the two signature bytes, then byte 3, which holds
// the version. The size test comes first, so a file of three bytes or fewer gives false instead of
// an index past its end.
bool is_updated(const Bytes& bytes) {
  return bytes.size() > 3 && bytes[0] == 0x80 && bytes[1] == 0x56 &&
         bytes[3] == format::VERSION_CURRENT;
}

// The scratch directory goes along as the directory of the run, which is why the tests pass bare
// names such as "a" or "*.doc". The input text is what the program finds as typed keys.
RunResult docupdate(const ScratchDir& dir, const Names& args, const std::string& input = "") {
  return test_support::run_program(DOCUPDATE_PATH, args, dir.path, input);
}

// The same run with the named faults (options of docupdate_faults).
RunResult docupdate_with_faults(const ScratchDir& dir, Names faults, const Names& args,
                                const std::string& input = "") {
  // The "--" parts the fault options from the program's own arguments: {"--fail-write", "1"} with
  // {"a"} becomes --fail-write 1 -- a. The list is taken by value, so the caller's copy does not
  // grow.
  faults.push_back("--");
  faults.insert(faults.end(), args.begin(), args.end());
  return test_support::run_program(DOCUPDATE_FAULTS_PATH, faults, dir.path, input);
}

// lstat describes the name itself and does not follow a symbolic link. The mask drops the file
// type bits: a regular file's 0100640 becomes 0640, which compares directly with the mode given to
// chmod.
mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The tail of a successful report; the tests put the file's name and ": " before it, and join
// several such lines for a run over several files.
const std::string UPDATED = "Updated.\n";

// One row per outcome: the program's report and what is left on disk, with
// a.doc (an old document) always present at the start.
struct OutcomeCase {
  // Shown in the failure trace and used nowhere else; a number with words after it tells apart two
  // rows for the same code.
  const char* what;
  // Also chooses the program: one entry or more sends the row through docupdate_with_faults.
  Names faults;  // empty: the shipped program
  Names args;
  std::function<void(const ScratchDir&)> extra;  // more files before the run
  std::string input;
  std::string report;  // the whole standard output; "*" after text: a prefix
  // Compared as a list, order included, so names are written in byte order: "$" (0x24) sorts
  // before "." (0x2e) and "d", hence a.$dc before a.doc.
  Names left;          // the directory afterwards
  bool document_kept;  // a.doc holds its old bytes (else, where there, it is updated)
  // May be true together with document_kept: when the second rename fails, both names hold the old
  // bytes.
  bool kept_as_backup = false;     // a.odc holds a.doc's old bytes
  bool saved_as_temporary = false;  // a.$dc holds the updated document
};

// A version-6 document with the given body bytes after some text.
Bytes document_with_body(const Bytes& body) {
  // The version stays at the builder's default here. The body bytes follow "Text", so whatever the
  // updater objects to lies after content it accepts.
  test_support::OldDocument document;
  document.body = test_support::cat({test_support::text_bytes("Text"), body});
  return test_support::build_document(document);
}

TEST(DocupdateOutcomes, EveryCodeLeavesTheDiskAsTold) {
  // Longer than one 4096-byte read, so that a read after the first can fail.
  std::string paragraphs;
  // Each round adds 59 equal letters and one 0xef byte, 60 in all, so the hundred rounds make 6000
  // bytes of text, well past the 4096 of the first read.
  for (int i = 0; i < 100; ++i) paragraphs += std::string(59, 'a' + i % 26) + "\xef";
  const Bytes original = old_document(paragraphs);
  // With a shorter document the --fail-read 2 row would have no second read to fail, so the test
  // stops here instead of blaming that row.
  ASSERT_GT(original.size(), 4096u);
  // Returns the setup step for a row, to be run later in that row's directory. The name and bytes
  // are captured by copy because the parameters are gone by the time the step runs.
  auto junk = [](const std::string& name, const std::string& bytes) {
    return [=](const ScratchDir& dir) { write_file(dir.file(name), bytes); };
  };
  // A step that does nothing, not an empty std::function: the loop calls extra for each row, and
  // calling an empty one throws.
  auto none = [](const ScratchDir&) {};
  // The rows that spoil a b.doc name "b" as the template, so a.doc is a bystander there and
  // document_kept checks that the run did not touch it. Where a.doc itself is the template, the
  // same flag checks that a failed conversion leaves the original bytes in place.
  const OutcomeCase cases[] = {
      {"0", {}, {"a"}, none, "", "a.doc: " + UPDATED, {"a.doc", "a.odc"}, false, true},
      {"3", {"--fail-write", "1"}, {"a"}, none, "", "a.doc: Write error.\n", {"a.doc"}, true},
      {"4", {"--fail-read", "2"}, {"a"}, none, "", "a.doc: Read error.\n", {"a.doc"}, true},
      {"5", {}, {"b"}, junk("b.doc", "plain text"), "",
       "b.doc: Invalid format (err 5): Invalid header.\n      Last record : 0\n"
       "      Offset      : 0\n      Blocksize   : 2\n",
       {"a.doc", "b.doc"}, true},
      {"6", {}, {"b"},
       [](const ScratchDir& dir) {
         // A header strings code with a zero word after it, placed among the text, is reported as
         // an unknown code. The lines after the first give positions that depend on the builder's
         // layout, so the expected report ends in "*".
         write_file(dir.file("b.doc"), document_with_body(test_support::cat(
                                           {{format::CODE_HEADER_STRINGS}, test_support::word_bytes(0)})));
       },
       "", "b.doc: Invalid format (err 6): Unknown code.\n*", {"a.doc", "b.doc"}, true},
      {"7", {}, {"b"}, junk("b.doc", "\x80\x56\x02"), "",
       "b.doc: Invalid format (err 7): Unexpected end of file.\n      Last record : 0\n"
       "      Offset      : 2\n      Blocksize   : 56\n",
       {"a.doc", "b.doc"}, true},
      {"8", {}, {"b"},
       [](const ScratchDir& dir) {
         Bytes bad = old_document();
         // The header block starts after the two signature bytes, hence the 2. Flipping one bit
         // with ^= 1 makes the stored check word differ from the right one whatever its value was.
         bad[2 + format::header::check_word] ^= 1;
         write_file(dir.file("b.doc"), bad);
       },
       "", "b.doc: Invalid format (err 8): Checksum error.\n*", {"a.doc", "b.doc"}, true},
      {"9", {}, {"b"},
       [](const ScratchDir& dir) {
         // The record announces 3000 bytes and 3000 bytes do follow, so the refusal comes from the
         // size itself and not from running into the end of the file, which would be err 7.
         write_file(dir.file("b.doc"),
                    document_with_body(test_support::cat({{format::CODE_E0_RECORD},
                                                          test_support::word_bytes(3000),
                                                          Bytes(3000, 'x')})));
       },
       "", "b.doc: Invalid format (err 9): Invalid size parameter.\n*", {"a.doc", "b.doc"}, true},
      {"10", {}, {"a"}, [](const ScratchDir& dir) { mkdir(dir.file("a.$dc").c_str(), 0755); },
       "", "a.doc: Error creating file.\n(a.$dc is left from an earlier run: move it away to update a.doc)\n",
       {"a.$dc", "a.doc"}, true},
      // A symbolic link that leads nowhere is in the way all the same.
      {"10, a dangling link", {}, {"a"}, [](const ScratchDir& dir) { symlink("nowhere", dir.file("a.$dc").c_str()); },
       "", "a.doc: Error creating file.\n(a.$dc is left from an earlier run: move it away to update a.doc)\n",
       {"a.$dc", "a.doc"}, true},
      {"11", {"--fail-open", "a.doc"}, {"a"}, none, "", "a.doc: Error opening file.\n",
       {"a.doc"}, true},
      {"12", {"--no-memory"}, {"a"}, none, "", "Insufficient memory.\n", {"a.doc"}, true},
      {"13", {"--short-write", "1"}, {"a"}, none, "", "a.doc: Insufficient disk space.\n",
       {"a.doc"}, true},
      {"14", {}, {"a", "bake"}, none, "", "Invalid backup extension.\n", {"a.doc"}, true},
      {"15", {}, {"a"}, none, "\x1b", "User requested abort.\n", {"a.doc"}, true},
      {"16", {}, {"*.*"}, junk("a.odc", "older backup"), "",
       "a.doc: " + UPDATED + "a.odc: Duplicate source and backup extension.\n",
       {"a.doc", "a.odc"}, false, true},
      {"17", {}, {"none"}, none, "", "No matching files for template \"none.doc\".\n",
       {"a.doc"}, true},
      {"18 first rename", {}, {"a"},
       [](const ScratchDir& dir) {
         // An older backup that can be written is replaced, as a later test shows; mode 0444 is
         // what makes this one stay. The document then keeps its name and old bytes, and the
         // converted copy remains as a.$dc.
         write_file(dir.file("a.odc"), "read-only older backup");
         chmod(dir.file("a.odc").c_str(), 0444);
       },
       "", "a.doc: Could not rename file.\n      Converted file saved as a.$dc.\n",
       {"a.$dc", "a.doc", "a.odc"}, true, false, true},
      // The old file is linked to the backup name first: the document's
      // name never goes without it.
      {"18 second rename", {"--fail-rename-from", ".$dc"}, {"a"}, none, "",
       "a.doc: Could not rename file.\n      Converted file saved as a.$dc.\n",
       {"a.$dc", "a.doc", "a.odc"}, true, true, true},
      {"19", {}, {std::string(78, 'a'), "bake"}, none, "", "Template too long.\n", {"a.doc"},
       true},
      {"20", {}, {std::string(64, 'd') + "/a"}, none, "", "File path too long.\n", {"a.doc"},
       true},
  };
  // Every row has a scratch directory of its own, made inside the loop, so files left by one
  // outcome cannot show up in the listing of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("code ") + c.what);
    ScratchDir dir;
    write_file(dir.file("a.doc"), original);
    // Runs after a.doc is written and before the program starts, so a step finds the document
    // already there.
    c.extra(dir);
    RunResult r = c.faults.empty() ? docupdate(dir, c.args, c.input)
                                   : docupdate_with_faults(dir, c.faults, c.args, c.input);
    // The status is 0 for failures too: the outcome is told by the report alone, which is why the
    // report is compared so closely.
    EXPECT_EQ(r.status, 0);
    // The star is cut off before comparing, and the output is cut to the same length. Output
    // shorter than the prefix is left whole by substr and so fails the comparison.
    if (c.report.size() > 1 && c.report.back() == '*') {
      EXPECT_EQ(r.out.substr(0, c.report.size() - 1), c.report.substr(0, c.report.size() - 1));
    } else {
      EXPECT_EQ(r.out, c.report);
    }
    EXPECT_EQ(list_dir(dir.path), c.left);
    // A kept document must match byte for byte, while a converted one is checked by its header.
    // Whether a.doc should exist at all is settled by the directory listing above.
    if (c.document_kept) {
      EXPECT_EQ(read_file(dir.file("a.doc")), original);
    } else if (file_exists(dir.file("a.doc"))) {
      EXPECT_TRUE(is_updated(read_file(dir.file("a.doc"))));
    }
    if (c.kept_as_backup) {
      EXPECT_EQ(read_file(dir.file("a.odc")), original);
    }
    if (c.saved_as_temporary) {
      EXPECT_TRUE(is_updated(read_file(dir.file("a.$dc"))));
    }
  }
}

// A file too short for the header record is no document, whatever the run
// read before it: the header test sees the bytes of this file only.
TEST(Docupdate, FilesTooShortForTheHeaderRecordHaveAnInvalidHeader) {
  // One run must cover all these files, because the point is what an earlier file may leave behind
  // in memory. b.doc holds just 0x80: a stale 0x56 from a.doc would complete the signature and
  // turn err 5 into another result. h.doc has both bytes of its own and so gets past the header
  // test to err 7.
  ScratchDir dir;
  const std::string invalid =
      ": Invalid format (err 5): Invalid header.\n      Last record : 0\n"
      "      Offset      : 0\n      Blocksize   : 2\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string report;  // after the name
  } cases[] = {
      {"a.doc", "", ": " + UPDATED},  // a document first, so the file layer holds its bytes
      {"b.doc", "\x80", invalid},
      {"c.doc", "", ": " + UPDATED},
      {"d.doc", "\x80", invalid},
      {"e.doc", "\x80", invalid},
      {"f.doc", "", invalid},
      {"g.doc", "\x56", invalid},
      {"h.doc", "\x80\x56",
       ": Invalid format (err 7): Unexpected end of file.\n      Last record : 0\n"
       "      Offset      : 2\n      Blocksize   : 56\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    // The rows that expect success leave their bytes empty and are given a real document here; the
    // others are written exactly as listed.
    const bool document = c.report == ": " + UPDATED;
    write_file(dir.file(c.name), document ? old_document() : Bytes(c.bytes.begin(), c.bytes.end()));
    // Rows stand in byte order of their names, the order in which the program reports, so joining
    // them gives the whole expected output.
    expected += c.name + c.report;
  }
  EXPECT_EQ(docupdate(dir, {"*.doc"}).out, expected);
}

TEST(Docupdate, AlreadyCurrentFileIsLeftWithItsBackup) {
  ScratchDir dir;
  const Bytes original = old_document();
  write_file(dir.file("a.doc"), original);
  ASSERT_EQ(docupdate(dir, {"a"}).out, "a.doc: " + UPDATED);
  // Taken before the second run, so that a rewrite with different bytes would show. The backup is
  // compared with the original further down: a second round of renaming would have put the updated
  // document there and lost the old one.
  const Bytes updated = read_file(dir.file("a.doc"));
  RunResult again = docupdate(dir, {"a"});
  EXPECT_EQ(again.out, "a.doc: Already in updated format.\n");
  EXPECT_EQ(list_dir(dir.path), (Names{"a.doc", "a.odc"}));
  EXPECT_EQ(read_file(dir.file("a.doc")), updated);
  EXPECT_EQ(read_file(dir.file("a.odc")), original);
}

// An older backup is replaced; a temporary file left by an earlier run is
// never deleted (it may be the only converted copy of a failed run), and
// its document waits until it is gone.
TEST(Docupdate, OlderBackupIsReplacedAndALeftoverTemporaryFileKept) {
  ScratchDir dir;
  const Bytes original = old_document();
  write_file(dir.file("a.doc"), original);
  write_file(dir.file("a.bak"), "older backup");
  write_file(dir.file("a.$dc"), "left by an interrupted run");
  // The extension is given here, so the older backup in the way is a.bak. The refused run must
  // leave that one alone as well; it is replaced in the second run, once the temporary name is
  // free.
  RunResult r = docupdate(dir, {"a.doc", "bak"});
  EXPECT_EQ(r.out, "a.doc: Error creating file.\n(a.$dc is left from an earlier run: move it away to update a.doc)\n");
  EXPECT_EQ(list_dir(dir.path), (Names{"a.$dc", "a.bak", "a.doc"}));
  EXPECT_EQ(read_file(dir.file("a.doc")), original);
  // 26 is the length of the text written above, so a converted document in its place would be
  // noticed.
  EXPECT_EQ(read_file(dir.file("a.$dc")).size(), 26u);
  // The next run depends on the name being free, so a failed unlink ends the test.
  ASSERT_EQ(unlink(dir.file("a.$dc").c_str()), 0);
  r = docupdate(dir, {"a.doc", "bak"});
  EXPECT_EQ(r.out, "a.doc: " + UPDATED);
  EXPECT_EQ(list_dir(dir.path), (Names{"a.bak", "a.doc"}));
  EXPECT_EQ(read_file(dir.file("a.bak")), original);
  EXPECT_TRUE(is_updated(read_file(dir.file("a.doc"))));
}

// After the first document of a run the temporary files have no name until
// they take one; every outcome on disk is the same as for the first.
TEST(Docupdate, LaterDocumentsOfARunLeaveTheDiskAsTheFirstDoes) {
  ScratchDir dir;
  const Bytes original = old_document();
  for (const char* name : {"a.doc", "b.doc", "c.doc", "d.doc"}) write_file(dir.file(name), original);
  write_file(dir.file("b.odc"), "read-only older backup");
  chmod(dir.file("b.odc").c_str(), 0444);
  write_file(dir.file("d.$dc"), "left by an interrupted run");
  // a.doc succeeds first, which makes the other three later documents, each stopped in its own
  // way: b.doc by a read-only backup, c.doc by the failing rename, d.doc by the leftover temporary
  // file. The old c.doc was already linked to its backup name, so c.odc exists although the
  // document was not replaced.
  RunResult r = docupdate_with_faults(dir, {"--fail-rename-from", "c.$dc"}, {"*"}, "");
  EXPECT_EQ(r.out, "a.doc: " + UPDATED +
                       "b.doc: Could not rename file.\n      Converted file saved as b.$dc.\n"
                       "c.doc: Could not rename file.\n      Converted file saved as c.$dc.\n"
                       "d.doc: Error creating file.\n"
                       "(d.$dc is left from an earlier run: move it away to update d.doc)\n");
  EXPECT_EQ(list_dir(dir.path), (Names{"a.doc", "a.odc", "b.$dc", "b.doc", "b.odc", "c.$dc", "c.doc", "c.odc",
                                       "d.$dc", "d.doc"}));
  // b.odc and d.$dc are in neither loop: they were written as plain text, not as documents.
  for (const char* name : {"a.doc", "b.$dc", "c.$dc"}) {
    EXPECT_TRUE(is_updated(read_file(dir.file(name)))) << name;
  }
  for (const char* name : {"a.odc", "b.doc", "c.doc", "c.odc", "d.doc"}) {
    EXPECT_EQ(read_file(dir.file(name)), original) << name;
  }
}

TEST(Docupdate, OnlyPlainWritableVisibleFilesAreListed) {
  ScratchDir dir;
  const Bytes original = old_document();
  for (const char* name : {"a.doc", ".hidden.doc", "readonly.doc", "target.txt"}) {
    write_file(dir.file(name), original);
  }
  chmod(dir.file("readonly.doc").c_str(), 0444);
  // The link's own name matches the template, but its target, target.txt, does not. If the link
  // were followed, the change would show in a file that the run has no other reason to touch.
  symlink("target.txt", dir.file("link.doc").c_str());
  mkdir(dir.file("folder.doc").c_str(), 0755);
  RunResult r = docupdate(dir, {"*"});
  EXPECT_EQ(r.out, "a.doc: " + UPDATED);
  EXPECT_EQ(list_dir(dir.path), (Names{".hidden.doc", "a.doc", "a.odc", "folder.doc", "link.doc",
                                       "readonly.doc", "target.txt"}));
  for (const char* name : {".hidden.doc", "readonly.doc", "target.txt"}) {
    EXPECT_EQ(read_file(dir.file(name)), original) << name;
  }
  // readlink writes no terminating zero. The zeroed array, with one byte held back from the size,
  // supplies it for the string comparison below.
  char target[32] = {};
  // Fails as well if the link was replaced by a regular file, since readlink then returns -1.
  EXPECT_GT(readlink(dir.file("link.doc").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "target.txt");

  // Entries found but none of them convertible: no report at all.
  RunResult quiet = docupdate(dir, {"*l*.doc"});
  // The template matches readonly.doc, link.doc and folder.doc but not a.doc, which has no "l".
  // That is different from matching nothing, which gives the "No matching files" report.
  EXPECT_EQ(quiet.out, "");
}

TEST(Docupdate, BackupsInAnyLetterCaseAreRefused) {
  ScratchDir dir;
  const Bytes original = old_document();
  // Real documents, so the extension is the one thing that can keep them from being converted.
  for (const char* name : {"a.ODC", "b.Odc", "c.odc"}) write_file(dir.file(name), original);
  EXPECT_EQ(docupdate(dir, {"*.*"}).out,
            "a.ODC: Duplicate source and backup extension.\n"
            "b.Odc: Duplicate source and backup extension.\n"
            "c.odc: Duplicate source and backup extension.\n");
  // The other way round: the file is in lower case and the argument in capitals. The argument's
  // leading dot is accepted and does not hide the clash.
  EXPECT_EQ(docupdate(dir, {"c.odc", ".ODC"}).out,
            "c.odc: Duplicate source and backup extension.\n");
  for (const char* name : {"a.ODC", "b.Odc", "c.odc"}) {
    EXPECT_EQ(read_file(dir.file(name)), original) << name;
  }
}

TEST(Docupdate, TemporaryFilesAreNeverConvertedNorDeleted) {
  ScratchDir dir;
  const Bytes original = old_document();
  write_file(dir.file("a.$dc"), original);
  write_file(dir.file("B.$DC"), original);
  // Three ways to reach a temporary file: a wildcard for everything, its exact name, and a
  // wildcard on its extension with another backup extension given.
  for (const Names& args : {Names{"*.*"}, Names{"a.$dc"}, Names{"*.$dc", "bak"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = docupdate(dir, args);
    // The exact name reaches a.$dc alone. Both wildcards also find B.$DC, so matching ignores
    // case, and it is reported first because "B" (0x42) sorts before "a" (0x61).
    std::string expected = args[0] == "a.$dc" ? "" : "B.$DC: Temporary file, left as it is.\n";
    expected += "a.$dc: Temporary file, left as it is.\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(list_dir(dir.path), (Names{"B.$DC", "a.$dc"}));
    EXPECT_EQ(read_file(dir.file("a.$dc")), original);
    EXPECT_EQ(read_file(dir.file("B.$DC")), original);
  }
  // Nor may the backup extension be the temporary one.
  write_file(dir.file("c.doc"), original);
  EXPECT_EQ(docupdate(dir, {"c", "$dc"}).out, "Invalid backup extension.\n");
  EXPECT_EQ(read_file(dir.file("c.doc")), original);
}

TEST(Docupdate, TemplateWithADirectoryPart) {
  ScratchDir dir;
  const Bytes original = old_document();
  // The dot in the directory's name is deliberate: it shows how a dot ahead of the last slash
  // bears on the default extension.
  mkdir(dir.file("old.v").c_str(), 0755);
  mkdir(dir.file("work").c_str(), 0755);
  write_file(dir.file("old.v/memo.doc"), original);
  write_file(dir.file("old.v/README"), original);  // no extension
  write_file(dir.file("old.v/note.odc"), "read-only older backup");
  write_file(dir.file("old.v/note.doc"), original);
  chmod(dir.file("old.v/note.odc").c_str(), 0444);

  RunResult r = docupdate(dir, {"old.v/*"});  // the "." of "old.v" keeps ".doc" away
  // Reports carry the bare file name, while the place of a saved copy is given with its directory
  // part, so that it can be found from where the program was started.
  EXPECT_EQ(r.out,
            "README: " + UPDATED + "memo.doc: " + UPDATED +
                "note.doc: Could not rename file.\n"
                "      Converted file saved as old.v/note.$dc.\n");
  EXPECT_EQ(list_dir(dir.file("old.v")), (Names{"README", "README.odc", "memo.doc", "memo.odc",
                                                "note.$dc", "note.doc", "note.odc"}));
  EXPECT_TRUE(list_dir(dir.file("work")).empty());
  EXPECT_EQ(read_file(dir.file("old.v/README.odc")), original);

  // From another directory, up and down again.
  write_file(dir.file("old.v/later.doc"), original);
  // Started in work, with the document in a sibling directory: the backup must appear beside the
  // document, and work must stay empty.
  RunResult up = test_support::run_program(DOCUPDATE_PATH, {"../old.v/later.doc"}, dir.file("work"));
  EXPECT_EQ(up.out, "later.doc: " + UPDATED);
  EXPECT_TRUE(file_exists(dir.file("old.v/later.odc")));
  EXPECT_TRUE(list_dir(dir.file("work")).empty());
  EXPECT_EQ(docupdate(dir, {"missing/*"}).out,
            "No matching files for template \"missing/*.doc\".\n");
}

TEST(Docupdate, LongAndMultiDotNamesKeepTheirOwnBackups) {
  ScratchDir dir;
  const std::string long_name = "minutes-of-the-annual-general-meeting-of-the-society";
  // The texts differ so that swapped backups would be noticed. Just the last extension is
  // replaced: a.v1.doc gives a.v1.odc. Cutting at the first dot would give both files a.odc, and
  // the second backup would overwrite the first.
  write_file(dir.file("a.v1.doc"), old_document("one"));
  write_file(dir.file("a.v2.doc"), old_document("two"));
  write_file(dir.file(long_name + ".doc"), old_document("three"));
  RunResult r = docupdate(dir, {"*.doc"});
  EXPECT_EQ(r.out, "a.v1.doc: " + UPDATED + "a.v2.doc: " + UPDATED + long_name + ".doc: " + UPDATED);
  EXPECT_EQ(list_dir(dir.path), (Names{"a.v1.doc", "a.v1.odc", "a.v2.doc", "a.v2.odc",
                                       long_name + ".doc", long_name + ".odc"}));
  EXPECT_EQ(read_file(dir.file("a.v1.odc")), old_document("one"));
  EXPECT_EQ(read_file(dir.file("a.v2.odc")), old_document("two"));
}

TEST(Docupdate, ReportsComeInByteOrderOfTheNames) {
  ScratchDir dir;
  // Created out of order, so that neither creation order nor an order that ignores case would
  // pass: "B" is 0x42, "_" is 0x5f and "a" is 0x61.
  for (const char* name : {"c.doc", "B.DOC", "a.doc", "b.doc", "_.doc"}) {
    write_file(dir.file(name), old_document());
  }
  EXPECT_EQ(docupdate(dir, {"*"}).out, "B.DOC: " + UPDATED + "_.doc: " + UPDATED + "a.doc: " +
                                           UPDATED + "b.doc: " + UPDATED + "c.doc: " + UPDATED);
}

TEST(Docupdate, PermissionBitsAndOwnerAreKept) {
  ScratchDir dir;
  const std::pair<const char*, mode_t> documents[] = {
      {"private.doc", 0600}, {"group.doc", 0640}, {"open.doc", 0664}};
  for (const auto& [name, mode] : documents) {
    write_file(dir.file(name), old_document());
    // Set explicitly, because the mode a new file gets depends on the umask of whoever runs the
    // tests.
    chmod(dir.file(name).c_str(), mode);
  }
  // Giving a file to another user takes root, so the owner is checked in that case alone; the
  // permission bits are checked for everyone.
  const bool root = geteuid() == 0;
  // Ids unlike those of the running user: a replacement file created without copying the owner
  // would belong to root and fail the check below.
  if (root) chown(dir.file("group.doc").c_str(), 4321, 4322);
  RunResult r = docupdate(dir, {"*"});
  EXPECT_EQ(r.out, "group.doc: " + UPDATED + "open.doc: " + UPDATED + "private.doc: " + UPDATED);
  for (const auto& [name, mode] : documents) {
    EXPECT_EQ(mode_of(dir.file(name)), mode) << name;
    EXPECT_TRUE(is_updated(read_file(dir.file(name)))) << name;
  }
  if (root) {
    struct stat st;
    ASSERT_EQ(stat(dir.file("group.doc").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

TEST(Docupdate, EscapeStopsBeforeTheNextFile) {
  const Bytes original = old_document();
  auto fill = [&](const ScratchDir& dir) {
    for (const char* name : {"a.doc", "b.doc", "c.doc"}) write_file(dir.file(name), original);
  };
  {
    // Typed during the conversion of a.doc: its report is complete, b.doc and
    // c.doc are not touched.
    ScratchDir dir;
    fill(dir);
    // The "x" ahead of the escape shows that a key of no meaning does not hide the one behind it.
    // The keys arrive while a.doc is in work, yet a.doc is finished with its backup before the
    // abort is reported.
    RunResult r = docupdate_with_faults(dir, {"--keys-from", "a.doc"}, {"*"}, "x\x1b");
    EXPECT_EQ(r.out, "a.doc: " + UPDATED + "User requested abort.\n");
    EXPECT_EQ(list_dir(dir.path), (Names{"a.doc", "a.odc", "b.doc", "c.doc"}));
    EXPECT_EQ(read_file(dir.file("b.doc")), original);
  }
  {
    // Waiting before the run: nothing is touched.
    ScratchDir dir;
    fill(dir);
    EXPECT_EQ(docupdate(dir, {"*"}, "\x1b").out, "User requested abort.\n");
    EXPECT_EQ(list_dir(dir.path), (Names{"a.doc", "b.doc", "c.doc"}));
  }
  {
    // Other keys are consumed and do not stop the run.
    ScratchDir dir;
    fill(dir);
    // All the keys are waiting before the first file, line end included, and the three documents
    // are still converted.
    EXPECT_EQ(docupdate(dir, {"*"}, "keys\r\n").out,
              "a.doc: " + UPDATED + "b.doc: " + UPDATED + "c.doc: " + UPDATED);
  }
}

// docupdate *.doc unquoted: the shell hands over the names it matched. The
// run goes as the arguments say; a hint closes its output.
TEST(Docupdate, UnquotedWildcardGetsAHint) {
  const std::string hint = "(the shell expanded the wildcard: quote it, as in docupdate '*.doc')\n";
  // The hint depends on the second argument naming an existing file. "x" is short enough for an
  // extension, so a.doc is converted and the hint follows; "bak" and "backup" name no file, so
  // they get their usual outcome without it.
  const struct {
    const char* what;
    Names args;
    std::string out;
  } cases[] = {
      {"three documents", {"a.doc", "b.doc", "c.doc"}, "Invalid backup extension.\n" + hint},
      {"two documents", {"a.doc", "b.doc"}, "Invalid backup extension.\n" + hint},
      {"a short second name", {"a.doc", "x"}, "a.doc: " + UPDATED + hint},
      {"quoted", {"*.doc"}, "a.doc: " + UPDATED + "b.doc: " + UPDATED + "c.doc: " + UPDATED},
      {"a backup extension", {"a.doc", "bak"}, "a.doc: " + UPDATED},
      {"a long one that names no file", {"a.doc", "backup"}, "Invalid backup extension.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const char* name : {"a.doc", "b.doc", "c.doc"}) write_file(dir.file(name), old_document());
    // Makes the short second argument the name of a real file, as if the shell had matched it;
    // without it that row would look just like the "bak" one.
    write_file(dir.file("x"), std::string("not a document"));
    RunResult r = docupdate(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// A disk of its own (a small tmpfs, so root only) that a document of a few
// MiB fills part way: the document is left as it was and nothing beside it.
TEST(Docupdate, AFullDiskLeavesTheDocumentAsItWas) {
  test_support::Mount disk;
  // 6 MiB holds the document, which is a little over 4.5 MiB (9 << 19 is 4718592 bytes), but not a
  // converted copy of similar size beside it. The space therefore runs out while the copy is being
  // written.
  test_support::mount_tmpfs(disk, 6u << 20);
  // Without the right to mount there is no small disk to fill, so the test is reported as skipped,
  // with the reason, and not as passed.
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::string paragraphs;
  while (paragraphs.size() < (9u << 19)) paragraphs += std::string(59, 'a' + paragraphs.size() % 26) + "\xef";
  const Bytes original = old_document(paragraphs);
  // The original must fit by itself; if it did not, the run below would start from a truncated
  // document.
  ASSERT_TRUE(write_file(disk.point + "/a.doc", original));
  RunResult r = test_support::run_program(DOCUPDATE_PATH, {"a"}, disk.point, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a.doc: Insufficient disk space.\n");
  // Neither a.$dc nor a.odc remains: the partly written copy is removed, which also leaves the
  // name free for the next run.
  EXPECT_EQ(list_dir(disk.point), Names{"a.doc"});
  EXPECT_EQ(read_file(disk.point + "/a.doc"), original);
}

TEST(Docupdate, HelpAndVersion) {
  ScratchDir dir;
  RunResult help = docupdate(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  // The help text is checked by fragments, so its other wording may change freely; the version
  // line below must match in full.
  EXPECT_NE(help.out.find("Usage: docupdate [--no-sync] [template [backup-extension]]"), std::string::npos);
  EXPECT_NE(help.out.find("\".odc\""), std::string::npos);
  EXPECT_NE(help.out.find("docupdate '*.doc'"), std::string::npos);
  RunResult version = docupdate(dir, {"--version"});
  EXPECT_EQ(version.out, std::string("docupdate ") + DOCCONV_VERSION + "\n");
  // Both options end the run without creating a file.
  EXPECT_TRUE(list_dir(dir.path).empty());
}

}  // namespace
