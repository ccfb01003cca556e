// wsimport end to end: the built program run in scratch directories with its
// answers piped in, checked by its console (standard error), its exit status
// and the documents it leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "format/format.h"
#include "tests/support.h"
#include "tests/terminal_session.h"

namespace {

using test_support::Bytes;
using test_support::file_exists;
using test_support::list_dir;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using Names = std::vector<std::string>;

const std::string LETTER = "Dear reader,\r\n\r\nThis is a short letter\x8d\nin two lines.\r\n\x1a";
const std::string DONE = "Conversion complete\n\nConvert another? [y/n]: ";

RunResult wsimport(const ScratchDir& dir, const Names& args, const std::string& input = "") {
  return test_support::run_program(WSIMPORT_PATH, args, dir.path, input);
}

// True when the file is a document as the importer writes it; the finding
// is shown otherwise.
::testing::AssertionResult is_imported(const std::string& path) {
  Bytes bytes = read_file(path);
  format::ReadFinding finding;
  if (format::check_imported_document(bytes.data(), bytes.size(), finding)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << path << ": " << finding.what << " at " << finding.offset;
}

// Where `needle` first stands in `haystack`, or npos.
size_t find_in(const Bytes& haystack, const std::string& text) {
  const Bytes needle(text.begin(), text.end());
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

bool contains(const Bytes& haystack, const std::string& needle) {
  return find_in(haystack, needle) != std::string::npos;
}

TEST(WsimportNames, TheOfferedOutputNameIsTheBaseNameWithExtensionDoc) {
  const struct {
    const char* input;
    const char* offered;
  } cases[] = {
      {"A.WS", "A.doc"},
      {"NOTES", "NOTES.doc"},
      {"REPORT.DOC", "REPORT."},
      {"report.doc", "report."},
      {"A.B.C", "A.doc"},
      {"a-rather-long-name-for-an-old-system.ws", "a-rather-long-name-for-an-old-system.doc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    write_file(dir.file(c.input), LETTER);
    RunResult r = wsimport(dir, {c.input}, "\nn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string("Enter output file name [") + c.offered + "]: " + DONE);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(is_imported(dir.file(c.offered)));
  }
}

TEST(WsimportNames, ADirectoryWithDotsKeepsItsNameInTheOfferedOutput) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("v1.0").c_str(), 0755), 0);
  write_file(dir.file("v1.0/LETTER.WS"), LETTER);
  RunResult r = wsimport(dir, {"v1.0/LETTER.WS"}, "\nn");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Enter output file name [v1.0/LETTER.doc]: " + DONE);
  EXPECT_TRUE(is_imported(dir.file("v1.0/LETTER.doc")));
}

TEST(WsimportPrompts, WithoutArgumentsBothNamesAreAskedFor) {
  ScratchDir dir;
  write_file(dir.file("A.WS"), LETTER);
  RunResult r = wsimport(dir, {}, "A.WS\nmine.doc\nn");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Enter file to convert: Enter output file name [A.doc]: " + DONE);
  EXPECT_EQ(list_dir(dir.path), (Names{"A.WS", "mine.doc"}));
  EXPECT_TRUE(is_imported(dir.file("mine.doc")));
}

TEST(WsimportPrompts, TwoArgumentsConvertWithoutAQuestion) {
  ScratchDir dir;
  write_file(dir.file("A.WS"), LETTER);
  RunResult r = wsimport(dir, {"A.WS", "B.DOC"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, DONE);  // the end of the answers is the answer n
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(is_imported(dir.file("B.DOC")));
}

TEST(WsimportPrompts, ConvertAnotherTakesTheAnswersLine) {
  const std::string again = DONE + "\nEnter file to convert: ";
  const struct {
    const char* what;
    std::string answers;
    int status;
    std::string console;
    Names files;
  } cases[] = {
      {"n", "n\n", 0, DONE, {"A.WS", "out.doc"}},
      {"N", "N", 0, DONE, {"A.WS", "out.doc"}},
      {"a line feed", "\n", 0, DONE, {"A.WS", "out.doc"}},
      {"the end of the answers", "", 0, DONE, {"A.WS", "out.doc"}},
      {"another key, then the line feed", "x\n", 0, DONE + "\nConvert another? [y/n]: ",
       {"A.WS", "out.doc"}},
      {"y asks for both names", "y\nA.WS\nsecond.doc\nn", 0,
       again + "Enter output file name [A.doc]: " + DONE, {"A.WS", "out.doc", "second.doc"}},
      {"Y with the offered name", "Y\nA.WS\n\nn", 0,
       again + "Enter output file name [A.doc]: " + DONE, {"A.WS", "A.doc", "out.doc"}},
      {"y, then no name", "y\n\n", 1, again, {"A.WS", "out.doc"}},
      // 'y' is taken and the rest of its line dropped: "es" names nothing.
      {"yes", "yes\nA.WS\n\nno\n", 0,
       again + "Enter output file name [A.doc]: " + DONE, {"A.WS", "A.doc", "out.doc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("A.WS"), LETTER);
    RunResult r = wsimport(dir, {"A.WS", "out.doc"}, c.answers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.console);
    EXPECT_EQ(list_dir(dir.path), c.files);
  }
}

TEST(WsimportFailures, ExitStatusesAndMessages) {
  const struct {
    const char* what;
    Names args;
    std::string answers;
    std::string console;
    Names files;
  } cases[] = {
      {"three arguments", {"A.WS", "b.doc", "c"}, "",
       "Too many arguments\n(the shell expanded the wildcard: wsimport converts one file per run)\n",
       {"A.WS"}},
      {"no input name", {}, "\n", "Enter file to convert: ", {"A.WS"}},
      {"Escape at the input name", {}, "\x1b" "A.WS\n", "Enter file to convert: ", {"A.WS"}},
      {"the end of the answers at the input name", {}, "", "Enter file to convert: ", {"A.WS"}},
      {"missing input ignored", {"gone.ws", "out.doc"}, "i",
       "File \"gone.ws\" not found\nu - use different filename or i - ignore? i\n", {"A.WS"}},
      {"missing input, no other name", {"gone.ws", "out.doc"}, "u\n",
       "File \"gone.ws\" not found\nu - use different filename or i - ignore? u\n"
       "Enter filename: ",
       {"A.WS"}},
      {"output cannot be created", {"A.WS", "no/such/dir.doc"}, "",
       "Cannot open output file \"no/such/dir.doc\"\n", {"A.WS"}},
      {"output is the input", {"A.WS", "./A.WS"}, "",
       "Output file \"./A.WS\" is the file to convert\n", {"A.WS"}},
      {"input is a directory", {"sub", "out.doc"}, "", "Error in reading file\"sub\"\n",
       {"A.WS", "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("A.WS"), LETTER);
    if (c.files.size() > 1) {
      ASSERT_EQ(mkdir(dir.file(c.files[1]).c_str(), 0755), 0);
    }
    RunResult r = wsimport(dir, c.args, c.answers);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.console);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path), c.files);
    EXPECT_EQ(read_file(dir.file("A.WS")), Bytes(LETTER.begin(), LETTER.end()));
  }
}

TEST(WsimportFailures, AnOutputThatIsTheInputUnderAnotherNameIsRefused) {
  ScratchDir dir;
  write_file(dir.file("A.WS"), LETTER);
  ASSERT_EQ(link(dir.file("A.WS").c_str(), dir.file("A.doc").c_str()), 0);
  RunResult r = wsimport(dir, {"A.WS"}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Enter output file name [A.doc]: Output file \"A.doc\" is the file to convert\n");
  EXPECT_EQ(read_file(dir.file("A.WS")), Bytes(LETTER.begin(), LETTER.end()));
}

TEST(WsimportMainInput, AnotherNameForAMissingInputIsConverted) {
  ScratchDir dir;
  write_file(dir.file("A.WS"), LETTER);
  RunResult r = wsimport(dir, {"gone.ws", "out.doc"}, "uA.WS\nn");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "File \"gone.ws\" not found\nu - use different filename or i - ignore? u\n"
            "Enter filename: " + DONE);
  EXPECT_TRUE(is_imported(dir.file("out.doc")));
  EXPECT_TRUE(contains(read_file(dir.file("out.doc")), "letter"));
}

TEST(WsimportInserts, TheQuestionAndTheDialogueDecideWhatIsRead) {
  const std::string main_text =
      "Before the insert.\r\n.FI PART.WS\r\nAfter the insert.\r\n\x1a";
  const std::string ask = "c - continue or i - ignore? ";
  const std::string question = "\nWordstar file insert command encountered:\n.FI PART.WS\n" + ask;
  const struct {
    const char* what;
    const char* part_name;  // "" for none on disk
    std::string keys;
    bool inserted;
    std::string console;
  } cases[] = {
      {"accepted", "PART.WS", "c", true, question + "c\n"},
      {"accepted, lower-case copy on disk", "part.ws", "c", true, question + "c\n"},
      {"declined", "PART.WS", "i", false, question + "i\nIgnoring command\n"},
      {"upper-case keys asked again", "PART.WS", "Ic", true,
       question + "I\n\n" + ask + "c\n"},
      {"missing, ignored", "", "ci", false,
       question + "c\nFile \"PART.WS\" not found\n"
                  "u - use different filename or i - ignore? i\nIgnoring command\n"},
      {"missing, another name", "other.ws", "cuother.ws\n", true,
       question + "c\nFile \"PART.WS\" not found\n"
                  "u - use different filename or i - ignore? u\nEnter filename: "},
      {"the end of the answers ignores", "PART.WS", "", false, question + "i\nIgnoring command\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("MAIN.WS"), main_text);
    if (*c.part_name) write_file(dir.file(c.part_name), "Inserted text.\r\n\x1a");
    RunResult r = wsimport(dir, {"MAIN.WS", "out.doc"}, c.keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.console + DONE);
    Bytes out = read_file(dir.file("out.doc"));
    EXPECT_TRUE(is_imported(dir.file("out.doc")));
    EXPECT_EQ(contains(out, "Inserted"), c.inserted);
    // The text after the command follows the insert, in the file's order.
    size_t before = find_in(out, "Before"), inserted = find_in(out, "Inserted");
    size_t after = find_in(out, "After");
    ASSERT_NE(after, std::string::npos);
    EXPECT_LT(before, after);
    if (c.inserted) {
      EXPECT_LT(before, inserted);
      EXPECT_LT(inserted, after);
    }
  }
}

TEST(WsimportInserts, NestedInsertsResumeInTurn) {
  ScratchDir dir;
  write_file(dir.file("MAIN.WS"), "m-one\r\n.FI ONE.WS\r\nm-two\r\n\x1a");
  write_file(dir.file("ONE.WS"), "o-one\r\n.FI TWO.WS\r\no-two\r\n\x1a");
  write_file(dir.file("TWO.WS"), "t-one\r\n\x1a");
  RunResult r = wsimport(dir, {"MAIN.WS", "out.doc"}, "cc");
  EXPECT_EQ(r.status, 0);
  Bytes out = read_file(dir.file("out.doc"));
  EXPECT_TRUE(is_imported(dir.file("out.doc")));
  std::vector<size_t> at;
  for (const char* word : {"m-one", "o-one", "t-one", "o-two", "m-two"}) {
    at.push_back(find_in(out, word));
    ASSERT_NE(at.back(), std::string::npos) << word;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

TEST(WsimportInserts, AnInsertThatNamesTheOutputIsNotRead) {
  ScratchDir dir;
  write_file(dir.file("MAIN.WS"), "Text.\r\n.FI OUT.DOC\r\nMore.\r\n\x1a");
  // An earlier output of that name: the new one takes its name at the end.
  write_file(dir.file("OUT.DOC"), "earlier");
  RunResult r = wsimport(dir, {"MAIN.WS", "OUT.DOC"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "File \"OUT.DOC\" is the output file\nIgnoring command\n" + DONE);
  EXPECT_TRUE(is_imported(dir.file("OUT.DOC")));
}

TEST(WsimportDocument, TheImportedDocumentUpdatesToVersion10) {
  ScratchDir dir;
  write_file(dir.file("A.WS"),
             ".HE A title\r\n.PL 60\r\nFirst paragraph with \x02" "bold\x02 text.\r\n\r\n"
             "\tTabbed\x8d\nline.\r\n.PA\r\nLast.\r\n\x1a");
  RunResult r = wsimport(dir, {"A.WS", "A.doc"});
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(is_imported(dir.file("A.doc")));
  Bytes doc = read_file(dir.file("A.doc"));
  EXPECT_EQ(doc[2 + format::header::page_length], 60);
  EXPECT_TRUE(contains(doc, std::string("\xE1\x0B\x00 A title\0\0\0", 14)));
  // The document ends with the closing format and a single zero byte.
  ASSERT_GE(doc.size(), 7u);
  EXPECT_EQ(doc[doc.size() - 7], format::CODE_FORMAT_END);
  EXPECT_EQ(doc.back(), 0);

  RunResult up = test_support::run_program(DOCUPDATE_PATH, {"A.doc"}, dir.path);
  EXPECT_EQ(up.status, 0);
  EXPECT_NE((up.out + up.err).find("Updated."), std::string::npos) << up.out << up.err;
  Bytes updated = read_file(dir.file("A.doc"));
  format::ReadFinding finding;
  EXPECT_TRUE(format::check_updated_document(updated.data(), updated.size(), finding)) << finding.what;
}

// wsimport on a pseudo-terminal: what the terminal shows, and its settings.
TEST(WsimportTerminal, AChoiceIsOneKeyWithoutEchoAndTheSettingsComeBack) {
  ScratchDir dir;
  write_file(dir.file("MAIN.WS"), "Text.\r\n.FI PART.WS\r\nMore.\r\n\x1a");
  write_file(dir.file("PART.WS"), "Inserted.\r\n\x1a");
  test_support::TerminalSession t;
  ASSERT_TRUE(test_support::start_session(t, WSIMPORT_PATH, {"MAIN.WS", "out.doc"}, dir.path));
  ASSERT_TRUE(test_support::read_until(t, "c - continue or i - ignore? "));
  ASSERT_TRUE(test_support::send_keys(t, "c"));  // no Enter: the key alone answers
  ASSERT_TRUE(test_support::read_until(t, "Convert another? [y/n]: "));
  // The key is shown once, by the program, not echoed by the terminal too.
  EXPECT_NE(t.seen.find("ignore? c\r\nConversion complete\r\n"), std::string::npos) << t.seen;
  ASSERT_TRUE(test_support::send_keys(t, "n\n"));
  EXPECT_EQ(test_support::wait_end(t), 0);
  termios after;
  ASSERT_TRUE(test_support::terminal_settings(t, after));
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(contains(read_file(dir.file("out.doc")), "Inserted"));
}

TEST(WsimportOptions, HelpAndVersionAnswerOnStandardOutput) {
  ScratchDir dir;
  RunResult help = wsimport(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: wsimport [input [output]]"), std::string::npos);
  RunResult version = wsimport(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("wsimport ") + DOCCONV_VERSION + "\n");
  EXPECT_TRUE(list_dir(dir.path).empty());
}

}  // namespace
