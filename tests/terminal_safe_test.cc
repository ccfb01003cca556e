// What the programs print from a file reaches the terminal as text only: a
// WordStar dot line that holds escape sequences and high-bit bytes is shown
// with its control bytes as ^ and a letter and bit 7 dropped, and a
// document's name that holds them is shown with them replaced. The files
// themselves, and the documents made from them, do not change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/document_reader.h"
#include "fuzz/sample_inputs.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;

// A WordStar text whose unsupported dot lines carry `av` and `cp` as their
// arguments, before the first paragraph, between paragraphs and inside one
// (after a soft return); `paragraphs` more paragraphs make it as long as
// needed (longer than the file layer's 512 KiB buffer).
std::string wordstar_with(const std::string& av, const std::string& cp, int paragraphs) {
  std::string t = ".HE Notes \x1b[1m\xc2old\r\n.AV" + av + "\r\n";
  t += "First p\xe1ragraph, with a soft\x8d\nreturn.\r\n";
  t += ".CP" + cp + "\r\n";
  for (int p = 0; p < paragraphs; ++p) {
    t += "Paragraph " + std::to_string(p) + " of the notes, in words of some length\x8d\nand a second line.\r\n";
  }
  t += "A paragraph with a dot line inside\x8d\n.AV" + av + "\x8d\nafter it.\r\n\x1a";
  return t;
}

bool has_byte(const std::string& text, auto pick) {
  for (char c : text) {
    if (pick(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

TEST(TerminalSafe, DotLinesAreReportedAsText) {
  const std::string av = " \x1b]0;owned\x07 \x1b[2J\x9b" "1;1H n\xe1me";
  const std::string av_shown = " ^[]0;owned^G ^[[2J^[1;1H name";
  const std::string cp = " \x1b[5m\xb3\x7f";
  const std::string cp_shown = " ^[[5m3^?";
  const std::string mail = "\nMail merge command not supported\n.AV";
  for (int paragraphs : {2, 8000}) {
    SCOPED_TRACE(std::to_string(paragraphs) + " paragraphs");
    ScratchDir dir;
    const std::string text = wordstar_with(av, cp, paragraphs);
    ASSERT_TRUE(test_support::write_file(dir.file("in.ws"), text));
    // The same text with plain arguments: these lines are reported and never
    // written, so the two documents must be the same.
    ASSERT_TRUE(test_support::write_file(dir.file("plain.ws"), wordstar_with(" x", " 3", paragraphs)));
    test_support::RunResult r = test_support::run_program(WSIMPORT_PATH, {"in.ws", "in.doc"}, dir.path, "n\n");
    test_support::RunResult plain =
        test_support::run_program(WSIMPORT_PATH, {"plain.ws", "plain.doc"}, dir.path, "n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(plain.status, 0) << plain.err;

    EXPECT_NE(r.err.find(mail + av_shown + "\r\n\n"), std::string::npos) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find(mail + av_shown + "\r\n"), r.err.rfind(mail + av_shown + "\r\n"))
        << "the dot line inside the paragraph";
    EXPECT_NE(r.err.find("\nConditional break command not supported\n.CP" + cp_shown + "\r\n\n"),
              std::string::npos);
    EXPECT_FALSE(has_byte(r.err, [](unsigned char c) { return c >= 0x80 || c == 0x1b || c == 0x07 || c == 0x7f; }));

    EXPECT_EQ(test_support::read_file(dir.file("in.ws")), Bytes(text.begin(), text.end()));
    const Bytes document = test_support::read_file(dir.file("in.doc"));
    EXPECT_EQ(document, test_support::read_file(dir.file("plain.doc")));
    format::ReadFinding finding;
    EXPECT_TRUE(format::check_imported_document(document.data(), document.size(), finding)) << finding.what;
    // A header line keeps the bytes it had in the file.
    const std::string header = " Notes \x1b[1m\xc2old";
    EXPECT_NE(std::string(document.begin(), document.end()).find(header), std::string::npos);
  }
}

// A file-insert line's name reaches the question and the report that the
// file is missing as text, the same way.
TEST(TerminalSafe, FileInsertNamesAreShownAsText) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("main.ws"), "Before.\r\n.FI P\x1b[2J\xc1RT.WS\r\nAfter.\r\n\x1a"));
  test_support::RunResult r = test_support::run_program(WSIMPORT_PATH, {"main.ws", "out.doc"}, dir.path, "ci");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\nWordstar file insert command encountered:\n.FI P^[[2JART.WS\n"
                       "c - continue or i - ignore? c\nFile \"P^[[2JART.WS\" not found\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(has_byte(r.err, [](unsigned char c) { return c >= 0x80 || c == 0x1b; }));
}

// docupdate shows a document's name with its control bytes replaced.
TEST(TerminalSafe, DocupdateShowsNamesWithoutControlBytes) {
  ScratchDir dir;
  const std::string name = "a\x1b]0;owned\x07\x1b[2J\x7f.doc";
  ASSERT_TRUE(test_support::write_file(dir.file(name), "not a document"));
  test_support::RunResult r = test_support::run_program(DOCUPDATE_PATH, {"*.doc"}, dir.path);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "a?]0;owned??[2J?.doc: Invalid format (err 5): Invalid header.");
  EXPECT_FALSE(has_byte(r.out, [](unsigned char c) { return c == 0x1b || c == 0x07 || c == 0x7f; }));
  EXPECT_EQ(test_support::list_dir(dir.path), (std::vector<std::string>{name}));
}

// docdump shows the names it is given the same way, in its headings on
// standard output and its messages on standard error.
TEST(TerminalSafe, DocdumpShowsNamesWithoutControlBytes) {
  ScratchDir dir;
  const std::string good = "a\x1b]0;owned\x07.doc", missing = "b\x1b[2J.doc";
  ASSERT_TRUE(test_support::write_file(dir.file(good), samples::sample_document(9, 6)));
  test_support::RunResult r = test_support::run_program(DOCDUMP_PATH, {good, missing}, dir.path);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "file a?]0;owned?.doc") << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find(':', 9)), "docdump: b?[2J.doc");
  EXPECT_FALSE(has_byte(r.out + r.err, [](unsigned char c) { return c == 0x1b || c == 0x07; }));
}

}  // namespace
