// docexport end to end: the built program on documents of every version
// made by our own code, on WordStar files, on bad inputs and outputs, and
// its HTML and text outputs against a real HTML parser and docdump --text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/document_builder.h"
#include "tests/export_fixtures.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::RunResult;
using test_support::ScratchDir;
using Names = std::vector<std::string>;
namespace fx = export_fixtures;

RunResult docexport(const std::string& cwd, const Names& args) {
  return test_support::run_program(DOCEXPORT_PATH, args, cwd);
}

// Every file under a directory (one level) with its bytes.
std::vector<std::pair<std::string, Bytes>> snapshot(const std::string& dir) {
  // Names are kept next to the bytes, so comparing two snapshots shows a file added or removed as
  // well as one whose contents changed.
  std::vector<std::pair<std::string, Bytes>> files;
  for (const std::string& name : test_support::list_dir(dir)) files.push_back({name, test_support::read_file(dir + "/" + name)});
  return files;
}

// An ODT file is a ZIP whose first entry is named mimetype and stored uncompressed. The ZIP local
// header takes 30 bytes, so the name fills bytes 30 to 37 and the 39 characters of the media type
// start at 38 when no extra field comes between. They end with byte 76, within the 80 copied. The
// signature is compared first, so an empty file gives false before the later offsets are used.
bool is_odt(const Bytes& b) {
  const std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 80));
  return head.compare(0, 4, "PK\x03\x04") == 0 && head.compare(30, 8, "mimetype") == 0 &&
         head.compare(38, 39, "application/vnd.oasis.opendocument.text") == 0;
}

// Makes a document of one of the versions 0 to 9 whose text names its version, so each export can
// be matched to its input. build_document turns the version-10 codes used here into those the
// version stores.
Bytes old_version_document(int version) {
  test_support::OldDocument d;
  d.version = version;
  d.header_lines = {"Head", "", ""};
  d.body = fx::words("version " + std::to_string(version) + " text");
  d.body.push_back(format::CODE_HARD_RETURN);
  return test_support::build_document(d);
}

TEST(Docexport, EveryVersionExportsAndTheInputsStayAsTheyWere) {
  ScratchDir dir;
  mkdir(dir.file("in").c_str(), 0755);
  mkdir(dir.file("odt").c_str(), 0755);
  mkdir(dir.file("txt").c_str(), 0755);
  Names inputs;
  for (int v = 0; v <= 10; ++v) {
    Bytes doc = v == 10 ? fx::build_current({{}, {"Head"}, {}, fx::cat_words("version 10 text")}) : old_version_document(v);
    std::string name = "in/v" + std::to_string(v) + ".doc";
    ASSERT_TRUE(test_support::write_file(dir.file(name), doc));
    inputs.push_back(name);
  }
  auto before = snapshot(dir.file("in"));
  // No --to is given here: the .odt names checked below rely on OpenDocument being the default
  // format.
  Names args = {"-o", "odt"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  RunResult r = docexport(dir.path, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  args = {"--to", "text", "-o", "txt"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  r = docexport(dir.path, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(snapshot(dir.file("in")), before) << "an input changed, or a file appeared beside them";
  for (int v = 0; v <= 10; ++v) {
    const std::string base = "v" + std::to_string(v);
    EXPECT_TRUE(is_odt(test_support::read_file(dir.file("odt/" + base + ".odt")))) << base;
    Bytes text = test_support::read_file(dir.file("txt/" + base + ".txt"));
    // The word after the number matters: a search for "version 1" alone would also match the text
    // of version 10.
    EXPECT_NE(std::string(text.begin(), text.end()).find("version " + std::to_string(v) + " text"), std::string::npos)
        << base;
  }
  EXPECT_EQ(test_support::list_dir(dir.file("odt")).size(), 11u);
}

TEST(Docexport, AWordStarFileGivesTheOdtOfItsImport) {
  ScratchDir dir;
  const std::string letter = std::string(SAMPLES_DIR) + "/letter.ws";
  ASSERT_TRUE(test_support::write_file(dir.file("letter.ws"), test_support::read_file(letter)));
  mkdir(dir.file("direct").c_str(), 0755);
  mkdir(dir.file("imported").c_str(), 0755);
  RunResult r = docexport(dir.path, {"-o", "direct", "letter.ws"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = test_support::run_program(WSIMPORT_PATH, {"letter.ws", "letter.doc"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  r = docexport(dir.path, {"-o", "imported", "letter.doc"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes direct = test_support::read_file(dir.file("direct/letter.odt"));
  EXPECT_TRUE(is_odt(direct));
  // Equal bytes mean the package may hold nothing that differs between two runs or two kinds of
  // input, such as the time of export or the input's extension.
  EXPECT_EQ(direct, test_support::read_file(dir.file("imported/letter.odt")));
  // By name: any file can be read as WordStar; here a .txt, whose text
  // output would be the input itself and is refused.
  ASSERT_TRUE(test_support::write_file(dir.file("plain.txt"), std::string("Just words.\r\n")));
  r = docexport(dir.path, {"--from", "wordstar", "--to", "text", "plain.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "docexport: plain.txt: the output plain.txt is an input; not replaced\n");
  EXPECT_EQ(test_support::read_file(dir.file("plain.txt")), Bytes({'J', 'u', 's', 't', ' ', 'w', 'o', 'r', 'd', 's',
                                                                    '.', '\r', '\n'}));
  r = docexport(dir.path, {"--from", "wordstar", "--to", "html", "--stdout", "plain.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Just words."), std::string::npos);
}

TEST(Docexport, FileInsertsAreReadOnlyWhenAskedAndAMissingOneInsertsNothing) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("main.ws"), std::string("Main text.\r\n.FI part.ws\r\nAfter it.\r\n")));
  ASSERT_TRUE(test_support::write_file(dir.file("part.ws"), std::string("Inserted words.\r\n")));
  ASSERT_TRUE(test_support::write_file(dir.file("miss.ws"), std::string("Main text.\r\n.FI gone.ws\r\nAfter it.\r\n")));
  RunResult r = docexport(dir.path, {"--to", "text", "--stdout", "main.ws"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without --inserts the .FI line is dropped: neither the command nor the words of part.ws reach
  // the text, though that file is there.
  EXPECT_EQ(fx::words_of(r.out), "Main text. After it.");
  r = docexport(dir.path, {"--inserts", "--to", "text", "--stdout", "main.ws"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fx::words_of(r.out), "Main text. Inserted words. After it.");
  // A missing insert is no error: the status stays 0 and the surrounding text comes out as if the
  // line were not there.
  r = docexport(dir.path, {"--inserts", "--to", "text", "--stdout", "miss.ws"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fx::words_of(r.out), "Main text. After it.");
  EXPECT_EQ(test_support::list_dir(dir.path), Names({"main.ws", "miss.ws", "part.ws"}));
}

TEST(Docexport, VerboseListsWhatWasLeftOut) {
  ScratchDir dir;
  Bytes body = fx::open_default();
  // The two codes stand once each among ordinary letters, which gives the x1 counts in the report;
  // the 1 after 0xF7 is not listed by itself.
  for (uint8_t b : Bytes{'a', format::CODE_E8, 'b', format::CODE_F7, 1, format::CODE_HARD_RETURN}) body.push_back(b);
  ASSERT_TRUE(test_support::write_file(dir.file("a.doc"), fx::build_current({{}, {}, {}, body})));
  RunResult r = docexport(dir.path, {"--verbose", "a.doc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "docexport: a.doc: left out 0xE8 x1, 0xF7 x1\n");
  r = docexport(dir.path, {"a.doc"});
  EXPECT_EQ(r.err, "");
}

TEST(Docexport, BadInputsAndOutputsEachGetOneLineAndTheOthersConvert) {
  ScratchDir dir;
  Bytes good = fx::build_current({{}, {}, {}, fx::three_page_body()});
  ASSERT_TRUE(test_support::write_file(dir.file("good.doc"), good));
  ASSERT_TRUE(test_support::write_file(dir.file("cut.doc"), Bytes(good.begin(), good.begin() + good.size() / 2)));
  Bytes binary(300, 0);
  // Every third byte gets i * 7 cut to eight bits and the others stay 0: byte 39 holds 273 - 256 =
  // 17.
  for (size_t i = 0; i < binary.size(); i += 3) binary[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(test_support::write_file(dir.file("picture.bin"), binary));
  mkdir(dir.file("folder").c_str(), 0755);
  mkdir(dir.file("out").c_str(), 0755);
  // An existing output of a file that fails stays as it was.
  ASSERT_TRUE(test_support::write_file(dir.file("out/cut.odt"), std::string("earlier")));
  // A damaged old document: its check word no longer matches.
  Bytes old = old_version_document(3);
  // The 2 skips the record's tag and length, so the flipped bit is in byte 50 of the header block.
  // The check word was computed before this, for the old value.
  old[2 + 50] ^= 1;
  ASSERT_TRUE(test_support::write_file(dir.file("sum.doc"), old));
  // good.doc stands between failing inputs: its output shows that a failure before it does not end
  // the run, and the lines for the two names after it show that the run goes on to the last.
  RunResult r = docexport(dir.path, {"-o", "out", "picture.bin", "cut.doc", "folder", "good.doc", "sum.doc",
                                     "missing.doc"});
  EXPECT_EQ(r.status, 1);
  // A damaged document's line is docdump's.
  auto docdump_line = [&](const std::string& name) {
    std::string err = test_support::run_program(DOCDUMP_PATH, {"--text", name}, dir.path).err;
    // Swaps the nine characters of "docdump: " for docexport's prefix and keeps the rest, newline
    // included. If docdump's message lacks that prefix, the bracketed text cannot match, and the
    // failure shows what docdump said.
    return err.rfind("docdump: ", 0) == 0 ? "docexport: " + err.substr(9) : "(docdump said: " + err + ")";
  };
  EXPECT_EQ(r.err, "docexport: picture.bin: neither a document file nor a WordStar file\n" + docdump_line("cut.doc") +
                       "docexport: folder: is a directory\n" + docdump_line("sum.doc") +
                       "docexport: missing.doc: cannot open: No such file or directory\n");
  EXPECT_EQ(test_support::list_dir(dir.file("out")), Names({"cut.odt", "good.odt"}));
  EXPECT_EQ(test_support::read_file(dir.file("out/cut.odt")), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  EXPECT_TRUE(is_odt(test_support::read_file(dir.file("out/good.odt"))));

  // An output directory that takes no files: the owner may not write, or
  // (for root, whom permissions do not stop) the output's name is taken by
  // a directory that a rename cannot replace.
  mkdir(dir.file("closed").c_str(), 0555);
  const bool root_writes = access(dir.file("closed").c_str(), W_OK) == 0;
  if (root_writes) mkdir(dir.file("closed/good.odt").c_str(), 0755);
  r = docexport(dir.path, {"-o", "closed", "good.doc"});
  EXPECT_EQ(r.status, 1);
  // Only the start of the line is compared, because the system's reason differs between the two
  // ways of blocking the output.
  EXPECT_EQ(r.err.rfind("docexport: good.doc: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(test_support::list_dir(dir.file("closed")), root_writes ? Names{"good.odt"} : Names{})
      << "a partial output was left";
  // Deleting entries of a directory needs write permission on it, so the mode is restored before
  // the scratch directory is cleaned up.
  chmod(dir.file("closed").c_str(), 0755);
}

TEST(Docexport, AnExistingOutputIsReplacedWholeAndStandardOutputGetsTheSameBytes) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("a.doc"), fx::build_current({{}, {}, {}, fx::three_page_body()})));
  ASSERT_TRUE(test_support::write_file(dir.file("a.odt"), std::string("an earlier export")));
  RunResult r = docexport(dir.path, {"a.doc"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes odt = test_support::read_file(dir.file("a.odt"));
  EXPECT_TRUE(is_odt(odt));
  EXPECT_EQ(test_support::list_dir(dir.path), Names({"a.doc", "a.odt"}));
  r = docexport(dir.path, {"--stdout", "a.doc"});
  EXPECT_EQ(r.status, 0);
  // The file and standard output come from separate runs, so equal bytes also require the export
  // to be repeatable.
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), odt);
  r = docexport(dir.path, {"-o", "-", "a.doc"});
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), odt);
}

TEST(Docexport, HtmlAndFlatOdtParseAndTextHoldsTheWordsOfDocdump) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("a.doc"), fx::build_current({{}, {}, {}, fx::three_page_body()})));
  RunResult dump = test_support::run_program(DOCDUMP_PATH, {"--text", "a.doc"}, dir.path);
  ASSERT_EQ(dump.status, 0) << dump.err;
  // Plain text: one line per paragraph where docdump puts a blank line
  // between paragraphs and breaks lines at soft returns; the words agree.
  RunResult text = docexport(dir.path, {"--to", "text", "--stdout", "a.doc"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(fx::words_of(text.out), fx::words_of(dump.out));
  EXPECT_EQ(text.out.find("\n\n"), std::string::npos) << "a paragraph per line, none empty here";
  // Some 200 KiB, read from its file well past the bytes first read to
  // recognise it: the same words.
  Bytes long_body = fx::three_page_body();
  // The number makes each paragraph unique, so a block lost, repeated or moved in reading changes
  // the sequence of words and fails the comparison.
  for (int i = 0; i < 4000; ++i) {
    const Bytes p = fx::cat_words("Paragraph " + std::to_string(i) + " of a long letter.");
    long_body.insert(long_body.end(), p.begin(), p.end());
  }
  ASSERT_TRUE(test_support::write_file(dir.file("long.doc"), fx::build_current({{}, {}, {}, long_body})));
  RunResult long_dump = test_support::run_program(DOCDUMP_PATH, {"--text", "long.doc"}, dir.path);
  ASSERT_EQ(long_dump.status, 0) << long_dump.err;
  RunResult long_text = docexport(dir.path, {"--to", "text", "--stdout", "long.doc"});
  ASSERT_EQ(long_text.status, 0) << long_text.err;
  EXPECT_EQ(fx::words_of(long_text.out), fx::words_of(long_dump.out));

  RunResult html = docexport(dir.path, {"--to", "html", "a.doc"});
  ASSERT_EQ(html.status, 0) << html.err;
  // The skip stands after the plain text checks so that those still run without xmllint.
  // Everything below it, the flat file included, is then left out.
  if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint (libxml2-utils) not installed";
  RunResult parsed = test_support::run_program("/usr/bin/xmllint", {"--html", "--noout", "a.html"}, dir.path);
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  // xmllint's HTML parser recovers from errors and can still exit with 0, so its error output has
  // to be empty as well.
  EXPECT_EQ(parsed.err, "");
  // string(//body) joins the text nodes of the body with nothing added between them and leaves out
  // the title in the head. Equal words therefore also need white space between the paragraphs in
  // the file.
  RunResult body = test_support::run_program("/usr/bin/xmllint", {"--html", "--xpath", "string(//body)", "a.html"}, dir.path);
  EXPECT_EQ(fx::words_of(body.out), fx::words_of(dump.out));
  // The flat OpenDocument file is well-formed XML.
  ASSERT_EQ(docexport(dir.path, {"--to", "fodt", "a.doc"}).status, 0);
  // Without --html xmllint parses strictly as XML, where a tag left open or a bare ampersand gives
  // a non-zero status.
  parsed = test_support::run_program("/usr/bin/xmllint", {"--noout", "a.fodt"}, dir.path);
  EXPECT_EQ(parsed.status, 0) << parsed.err;
}

TEST(Docexport, CommandLine) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("a-file"), std::string("x")));
  RunResult r = docexport(dir.path, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: docexport", 0), 0u);
  EXPECT_EQ(docexport(dir.path, {"-h"}).out, r.out);
  r = docexport(dir.path, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("docexport ", 0), 0u);
  // Status 2 is for a command line that cannot be run, 1 for an input that failed. No a.doc exists
  // here, so getting 2 shows that the options and the output directory are judged before a missing
  // input is.
  for (const Names& bad : {Names{}, Names{"--to", "pdf", "a.doc"}, Names{"--stdout", "a.doc", "b.doc"},
                           Names{"--bogus", "a.doc"}, Names{"-o"}, Names{"-o", "a-file", "a.doc"}, Names{"-o", "no/such/dir", "a.doc"}}) {
    r = docexport(dir.path, bad);
    EXPECT_EQ(r.status, 2) << (bad.empty() ? "(none)" : bad[0]);
    EXPECT_EQ(r.out, "");
  }
  // Names and options come from outside: a control byte in one would reach
  // the terminal as a command, so it shows as "?".
  r = docexport(dir.path, {"--\x1b[2J"});
  EXPECT_EQ(r.status, 2);
  // Only the first line is compared, as more may follow it. With no newline at all, npos + 1 wraps
  // to 0 and the empty string fails the comparison.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "docexport: unknown option --?[2J\n");
  r = docexport(dir.path, {"no\x1b]0;x\x07such.doc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "docexport: no?]0;x?such.doc: cannot open: No such file or directory\n");
  // So does the output's name made from it.
  ASSERT_TRUE(test_support::write_file(dir.file("x\x1b.doc"), fx::build_current({{}, {}, {}, fx::words("x")})));
  // Giving one input twice makes both ask for the same output name. The first export is written
  // and the second refused, so the status is 1 with a single line.
  r = docexport(dir.path, {"x\x1b.doc", "x\x1b.doc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "docexport: x?.doc: the output x?.odt was written by another input of this run\n");
}

}  // namespace
