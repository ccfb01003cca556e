/*
 * Drives the input stack, the byte reader and the paragraph reader against an in-memory disk and a
 * scripted console. A typical test stores files, opens one with push_input, calls read_paragraph
 * or read_input_byte, and compares what the reader left in the shared Importer: the paragraph and
 * its length, the dot line with its ready flag, and end_of_input. Several inputs can be open at
 * once, and pop_input returns to the one below. Tests that loop over cases call
 * reset_document_state before each new main input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/importer_state.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace importer {
namespace {

using platform::memory_disk;
using platform::put_memory_file;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Gives each test a fresh Importer on an emptied disk, with console output captured in `console`
// and keys taken from `answers`. Some tests finish with inputs still pushed, so the open handles
// are counted only after release_work_areas has run.
struct ReaderFixture : ::testing::Test {
  Importer im;
  std::string console;
  std::string answers;

  void SetUp() override {
    platform::reset_memory_disk();
    platform::console_redirect(&console, &answers);
    im.fs = &platform::memory_file_system();
    obtain_work_areas(im);
  }
  void TearDown() override {
    release_work_areas(im);
    platform::console_redirect(nullptr, nullptr);
    EXPECT_EQ(platform::open_memory_handles(), 0u);
  }
  // Redirects again after changing the string, so that the console takes its keys from the new
  // answers.
  void answer(const std::string& keys) {
    answers = keys;
    platform::console_redirect(&console, &answers);
  }

  // The paragraph just read: its bytes through the line feed after a
  // carriage return, or through the end-of-file byte.
  std::string paragraph() { return {reinterpret_cast<const char*>(im.paragraph), im.para_length}; }

  // Every paragraph and dot line to the end of the main input; dot lines are
  // marked with a leading "dot:".
  std::vector<std::string> read_all() {
    std::vector<std::string> got;
    // The bound turns a reader that never reaches the end into a wrong list instead of a hang.
    for (int guard = 0; guard < 100; ++guard) {
      read_paragraph(im);
      if (im.dot_line_ready) {
        // The reader only sets this flag; whoever takes the dot line has to clear it, or the next
        // paragraph would be taken for another dot line.
        im.dot_line_ready = false;
        got.push_back("dot:" + std::string(im.dot_line));
        continue;
      }
      got.push_back(paragraph());
      // A 0x1A that ends a dot line does not set end_of_input. The next read_paragraph does,
      // returning a paragraph of that one byte, which is why the expected lists end in "\x1a".
      if (im.end_of_input) break;
    }
    return got;
  }
};

// A line feed, 0x0A or 0x8A, ends a paragraph only once a plain 0x0D has been seen in it, however
// far back. The 0x8D of a soft line end does not count as one, so "abc\x8d\ndef\r\n" stays whole.
// At the end of a file without a 0x1A the reader supplies one, so "de" arrives as "de\x1a".
TEST_F(ReaderFixture, ParagraphsEndAtALineFeedAfterACarriageReturnOrAtTheEndOfFileByte) {
  // Of the 150 letters the dot line keeps 98: with the dot and the terminating NUL they fill an
  // area of 100 bytes. The cut also drops the line's own return and line feed, but reading resumes
  // after them.
  const std::string dot_too_long = "." + std::string(150, 'x') + "\r\n";
  // Some literals are split after a hex escape because the escape would otherwise swallow
  // following letters that are hex digits, such as the 'd' of "def".
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> expected;
  } cases[] = {
      {"hard return", "abc\r\n\x1a", {"abc\r\n", "\x1a"}},
      {"soft line end stays inside", "abc\x8d\ndef\r\n\x1a", {"abc\x8d\ndef\r\n", "\x1a"}},
      {"line feed without return", "abc\ndef\r\n\x1a", {"abc\ndef\r\n", "\x1a"}},
      {"return anywhere before", "abc\rdef\n\x1a", {"abc\rdef\n", "\x1a"}},
      {"page-end line feed", "abc\r\x8a" "def\r\n\x1a", {"abc\r\x8a", "def\r\n", "\x1a"}},
      {"dot line at a start", ".pa\r\nabc\r\n\x1a", {"dot:.pa\r\n", "abc\r\n", "\x1a"}},
      {"dot not at a start is text", "a.b\r\n.x\r\n\x1a", {"a.b\r\n", "dot:.x\r\n", "\x1a"}},
      {"nothing after 0x1A", "abc\r\n\x1ajunk\r\n", {"abc\r\n", "\x1a"}},
      {"no end-of-file byte", "abc\r\nde", {"abc\r\n", "de\x1a"}},
      {"empty file", "", {"\x1a"}},
      {"0x1A ends a dot line and the input", ".he x\x1a" "junk\r\n", {"dot:.he x", "\x1a"}},
      {"dot line at the end of the file", ".pa", {"dot:.pa", "\x1a"}},
      {"overlong dot line cut, rest skipped", dot_too_long + "abc\r\n\x1a",
       {"dot:." + std::string(98, 'x'), "abc\r\n", "\x1a"}},
      {"overlong dot line ended by 0x1A", "." + std::string(150, 'x') + "\x1a",
       {"dot:." + std::string(98, 'x'), "\x1a"}},
      {"page-end line feed ends a dot line", ".pa\r\x8a" "abc\r\n\x1a", {"dot:.pa\r\x8a", "abc\r\n", "\x1a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_document_state(im);
    put_memory_file("in.ws", bytes_of(c.input));
    ASSERT_TRUE(push_input(im, "in.ws"));
    EXPECT_EQ(read_all(), c.expected);
    // Has to be checked before pop_input, which clears the flag.
    EXPECT_TRUE(im.end_of_input);
    pop_input(im);
  }
  EXPECT_EQ(console, "");
}

// Paragraph ends that fall on the edges of the input blocks, where
// the reader goes from reading a paragraph where its block holds it to
// gathering it from two blocks; the length it records is the paragraph's
// own.
TEST_F(ReaderFixture, ParagraphEndsAtTheEdgesOfInputBlocks) {
  const struct {
    const char* what;
    std::string end;
    bool last;  // nothing follows the paragraph
  } ends[] = {
      {"hard return", "\r\n", false},
      {"page-end line feed", "\r\x8a", false},
      {"return, text, line feed", "\rab\n", false},
      {"line feed before the return", "\ncd\r\n", false},
      {"end-of-file byte", "\x1a", true},
  };
  for (size_t edge : {INPUT_BUFFER_SIZE, 2 * INPUT_BUFFER_SIZE}) {
    // Moves the ending across the block edge one byte at a time. With "\r\n" and `before` at edge
    // - 1, the return is the last byte of one block and the line feed the first of the next, so
    // having seen the return must survive the change of block.
    for (size_t before = edge - 3; before <= edge + 1; ++before) {
      for (const auto& e : ends) {
        SCOPED_TRACE(std::string(e.what) + " after " + std::to_string(before) + " bytes");
        reset_document_state(im);
        const std::string para = std::string(before, 'p') + e.end;
        put_memory_file("in.ws", bytes_of(para + "next\r\n\x1a"));
        ASSERT_TRUE(push_input(im, "in.ws"));
        read_paragraph(im);
        EXPECT_EQ(paragraph(), para);
        EXPECT_EQ(im.para_length, para.size());
        // Reading "next" shows that the position was left just behind the paragraph, with no byte
        // lost or read twice. After a 0x1A the rest of the file is out of reach.
        if (!e.last) {
          read_paragraph(im);
          EXPECT_EQ(paragraph(), "next\r\n");
        }
        pop_input(im);
      }
    }
  }
  // A dot line across the edge is read from both blocks.
  for (size_t before = INPUT_BUFFER_SIZE - 9; before <= INPUT_BUFFER_SIZE; ++before) {
    SCOPED_TRACE("dot line after " + std::to_string(before) + " bytes");
    reset_document_state(im);
    const std::string para = std::string(before - 2, 'p') + "\r\n";
    put_memory_file("in.ws", bytes_of(para + ".he title\r\nnext\r\n\x1a"));
    ASSERT_TRUE(push_input(im, "in.ws"));
    EXPECT_EQ(read_all(), (std::vector<std::string>{para, "dot:.he title\r\n", "next\r\n", "\x1a"}));
    pop_input(im);
  }
}

// A carried '.' must still start a dot line, and a carried 0x1A must end the input although "abc"
// is waiting unread. A carried return counts towards the paragraph end, so the "\n" that opens the
// file closes the paragraph "\r\n".
TEST_F(ReaderFixture, ACarriedByteIsTestedLikeAByteRead) {
  const struct {
    uint8_t carry;
    std::string input;
    std::vector<std::string> expected;
  } cases[] = {
      {'.', "pa\r\nabc\r\n\x1a", {"dot:.pa\r\n", "abc\r\n", "\x1a"}},
      {0x1A, "abc\r\n", {"\x1a"}},
      {'\r', "\nabc\r\n\x1a", {"\r\n", "abc\r\n", "\x1a"}},
      {'x', "yz\r\n\x1a", {"xyz\r\n", "\x1a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    reset_document_state(im);
    put_memory_file("in.ws", bytes_of(c.input));
    ASSERT_TRUE(push_input(im, "in.ws"));
    // Nothing has been taken from the block yet, so read_paragraph cannot step back onto the
    // carried byte there and has to put it in front of the input.
    im.carry_byte = c.carry;
    EXPECT_EQ(read_all(), c.expected);
    EXPECT_EQ(im.carry_byte, 0);
    pop_input(im);
  }
}

// A paragraph longer than a block is gathered whole, and the shorter one
// after it is not mixed with what is left of it.
TEST_F(ReaderFixture, AParagraphLongerThanABlockIsReadWhole) {
  std::string long_text;
  // The changing letters make a dropped or repeated stretch visible. The paragraph comes to 5000
  // bytes with its ending; the gathering area starts at 4096 and doubles, so it must grow with its
  // content kept.
  for (int i = 0; i < 4998; ++i) long_text.push_back(static_cast<char>('a' + i % 26));
  const std::string long_para = long_text + "\r\n";
  const std::string short_para = std::string(98, 's') + "\r\n";
  put_memory_file("in.ws", bytes_of(long_para + short_para + long_para + "\x1a"));
  ASSERT_TRUE(push_input(im, "in.ws"));
  // The second long paragraph checks that the area is filled from its start again after a shorter
  // one.
  for (const std::string& want : {long_para, short_para, long_para, std::string("\x1a")}) {
    read_paragraph(im);
    EXPECT_EQ(paragraph(), want);
  }
}

TEST_F(ReaderFixture, InsertedFilesAreReadInPlaceAndEachInputResumesWhereItStopped) {
  put_memory_file("main.ws", bytes_of("m1\r\n.fi one.ws\r\nm2\r\n\x1a"));
  put_memory_file("one.ws", bytes_of("o1\r\no2\r\n\x1a"));
  put_memory_file("two.ws", bytes_of("t1\r\n\x1a"));
  ASSERT_TRUE(push_input(im, "main.ws"));
  EXPECT_EQ(console, "");  // the main input is opened without a question
  read_paragraph(im);
  EXPECT_EQ(paragraph(), "m1\r\n");
  read_paragraph(im);
  ASSERT_TRUE(im.dot_line_ready);

  // One 'c' for each of the two inserts that follow.
  answer("cc");
  ASSERT_TRUE(push_input(im, "one.ws"));
  EXPECT_EQ(console,
            "\nWordstar file insert command encountered:\n.fi one.ws\n"
            "c - continue or i - ignore? c\n");
  read_paragraph(im);
  EXPECT_EQ(paragraph(), "o1\r\n");
  // "o2" is still unread in one.ws at this point. Each input keeps its own buffer and position, so
  // it must come out after two.ws is popped.
  ASSERT_TRUE(push_input(im, "two.ws"));
  EXPECT_EQ(im.input_depth, 2);
  read_paragraph(im);
  EXPECT_EQ(paragraph(), "t1\r\n");
  read_paragraph(im);
  EXPECT_TRUE(im.end_of_input);
  pop_input(im);
  // The end of an inserted file is not the end of the text: pop_input clears the flag so that the
  // outer file goes on.
  EXPECT_FALSE(im.end_of_input);
  read_paragraph(im);
  EXPECT_EQ(paragraph(), "o2\r\n");
  read_paragraph(im);
  pop_input(im);
  read_paragraph(im);
  EXPECT_EQ(paragraph(), "m2\r\n");
  EXPECT_EQ(im.input_depth, 0);
}

TEST_F(ReaderFixture, TheNinthInputFailsWithoutAWord) {
  put_memory_file("in.ws", bytes_of("x\r\n\x1a"));
  ASSERT_TRUE(push_input(im, "in.ws"));
  answer("ccccccc" "c");
  // The main file has depth 0, so these pushes fill depths 1 to MAX_INPUTS - 1. The same file may
  // be open at several depths.
  for (int depth = 1; depth < MAX_INPUTS; ++depth) ASSERT_TRUE(push_input(im, "in.ws"));
  console.clear();
  // The depth is tested before any question is asked, so the refusal prints nothing and leaves the
  // stack as it was.
  EXPECT_FALSE(push_input(im, "in.ws"));
  EXPECT_EQ(console, "");
  EXPECT_EQ(im.input_depth, MAX_INPUTS - 1);
}

// An insert is first confirmed, then opened, and a name that fails leads to the second question.
// Letter case is forgiven only in the last path component and only when one entry matches:
// "sub/PART.WS" opens "sub/part.ws", while "SUB/PART.WS" and the ambiguous "Twin.WS" are not
// found.
TEST_F(ReaderFixture, InsertQuestionAndCannotOpenDialogue) {
  put_memory_file("main.ws", bytes_of("x\r\n\x1a"));
  put_memory_file("there.ws", bytes_of("t\r\n\x1a"));
  platform::put_memory_directory("sub");
  put_memory_file("sub/part.ws", bytes_of("p\r\n\x1a"));
  put_memory_file("twin.ws", bytes_of("a\x1a"));
  put_memory_file("TWIN.ws", bytes_of("b\x1a"));
  const struct {
    const char* what;
    std::string name;
    std::string keys;
    bool opened;
    std::string opened_as;
    std::string shown;
  } cases[] = {
      {"declined", "there.ws", "i", false, "",
       "c - continue or i - ignore? i\n"},
      {"upper case keys are not answers", "there.ws", "CIc", true, "there.ws",
       "c - continue or i - ignore? C\n\nc - continue or i - ignore? I\n\n"
       "c - continue or i - ignore? c\n"},
      {"missing, then ignored", "gone.ws", "ci", false, "",
       "c - continue or i - ignore? c\nFile \"gone.ws\" not found\n"
       "u - use different filename or i - ignore? i\n"},
      {"missing, then another name", "gone.ws", "cuthere.ws\n", true, "there.ws",
       "c - continue or i - ignore? c\nFile \"gone.ws\" not found\n"
       "u - use different filename or i - ignore? u\nEnter filename: "},
      {"missing, then no name", "gone.ws", "cu\n", false, "",
       "c - continue or i - ignore? c\nFile \"gone.ws\" not found\n"
       "u - use different filename or i - ignore? u\nEnter filename: "},
      {"end of the answers ignores", "gone.ws", "c", false, "",
       "c - continue or i - ignore? c\nFile \"gone.ws\" not found\n"
       "u - use different filename or i - ignore? i\n"},
      {"letter case of an upper-case name", "SUB/PART.WS", "c", false, "",
       "c - continue or i - ignore? c\nFile \"SUB/PART.WS\" not found\n"
       "u - use different filename or i - ignore? i\n"},
      {"letter case of the entry", "sub/PART.WS", "c", true, "sub/part.ws",
       "c - continue or i - ignore? c\n"},
      {"two entries match", "Twin.WS", "c", false, "",
       "c - continue or i - ignore? c\nFile \"Twin.WS\" not found\n"
       "u - use different filename or i - ignore? i\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The loop pops nothing itself; it relies on this call to drop the previous case's inputs, or
    // the depths checked below would be off.
    reset_document_state(im);
    ASSERT_TRUE(push_input(im, "main.ws"));
    std::string line = ".FI " + c.name + " trailing\r\n";
    // No dot line has been read in this test, so the line quoted by the question is put in place
    // by hand. The expected text stops after the file name, without " trailing".
    snprintf(im.dot_line, DOT_LINE_SIZE, "%s", line.c_str());
    console.clear();
    answer(c.keys);
    EXPECT_EQ(push_input(im, c.name), c.opened);
    EXPECT_EQ(console, "\nWordstar file insert command encountered:\n.FI " + c.name + "\n" + c.shown);
    EXPECT_EQ(im.input_depth, c.opened ? 1 : 0);
    if (c.opened) {
      // The input keeps the name that was really opened, which may differ from the one in the
      // insert line.
      EXPECT_EQ(im.inputs[1].name, c.opened_as);
    }
  }
}

TEST_F(ReaderFixture, TheMainInputIsOpenedWithoutAQuestionButWithTheDialogue) {
  put_memory_file("real.ws", bytes_of("r\r\n\x1a"));
  // The 'u' answers the question, and the rest up to the line feed is read as the new name.
  answer("ureal.ws\n");
  ASSERT_TRUE(push_input(im, "missing.ws"));
  EXPECT_EQ(console,
            "File \"missing.ws\" not found\nu - use different filename or i - ignore? u\n"
            "Enter filename: ");
  EXPECT_EQ(im.inputs[0].name, "real.ws");
}

TEST_F(ReaderFixture, AnInsertNamingTheOutputIsNotRead) {
  put_memory_file("main.ws", bytes_of("x\r\n\x1a"));
  ASSERT_TRUE(push_input(im, "main.ws"));
  // The output check needs both an output name and an open handle; without either, push_input
  // would treat the file as any other insert.
  im.output_name = "out.doc";
  im.output_handle = platform::open_memory_output("out.doc");
  // The name reaches the terminal as text, whatever bytes the insert line
  // gave it.
  platform::link_memory_file("out.doc", "alias\x1b[2J.ws");
  answer("c");
  // The alias is a second name for the output, so comparing names would miss it; same_file finds
  // it. The refusal comes before the insert question, so no question is shown.
  EXPECT_FALSE(push_input(im, "alias\x1b[2J.ws"));
  EXPECT_EQ(console, "File \"alias^[[2J.ws\" is the output file\n");
  EXPECT_EQ(im.input_depth, 0);
  EXPECT_EQ(answers.size(), 1u);
  // The test opened this handle itself and closes it for the count in TearDown.
  im.fs->close(im.output_handle);
  im.output_handle = platform::NO_HANDLE;
}

TEST_F(ReaderFixture, AFailedReadIsReportedAndWhatWasConvertedReachesTheOutput) {
  put_memory_file("in.ws", bytes_of(std::string(INPUT_BUFFER_SIZE + 1000, 'a') + "\x1a"));
  ASSERT_TRUE(push_input(im, "in.ws"));
  im.output_name = "out.doc";
  im.output_handle = platform::open_memory_output("out.doc");
  // This byte stands for text already converted; fail_read has to flush it before closing the
  // output.
  put_byte(im, 'k');
  for (size_t i = 0; i < INPUT_BUFFER_SIZE; ++i) ASSERT_EQ(read_input_byte(im), 'a');
  // Calls are numbered from the disk's reset, so the count so far plus one is the next read. The
  // first block was read by push_input and has just been used up.
  platform::fail_memory_call(platform::MemoryOp::read, memory_disk().calls[size_t(platform::MemoryOp::read)] + 1);
  // A failure looks like the end of the file to the caller; only `fatal` tells the two apart.
  EXPECT_EQ(read_input_byte(im), WS_END_OF_FILE);
  EXPECT_TRUE(im.fatal);
  EXPECT_EQ(console, "Error in reading file\"in.ws\"\n");
  EXPECT_EQ(platform::memory_file_bytes("out.doc"), bytes_of("k"));
  EXPECT_EQ(im.output_handle, platform::NO_HANDLE);
  // Nothing more happens once a failure has been reported.
  read_paragraph(im);
  EXPECT_FALSE(im.dot_line_ready);
}

TEST_F(ReaderFixture, AnInsertedFileThatCannotBeReadIsReportedByItsNameAsText) {
  put_memory_file("main.ws", bytes_of("x\r\n\x1a"));
  put_memory_file("in\x1b[2J.ws", bytes_of("abc\r\n\x1a"));
  ASSERT_TRUE(push_input(im, "main.ws"));
  answer("c");
  // This succeeds because only the main input has its first block read on opening; an inserted
  // file meets a read failure at its first byte.
  ASSERT_TRUE(push_input(im, "in\x1b[2J.ws"));
  console.clear();
  platform::fail_memory_call(platform::MemoryOp::read, memory_disk().calls[size_t(platform::MemoryOp::read)] + 1);
  EXPECT_EQ(read_input_byte(im), WS_END_OF_FILE);
  EXPECT_TRUE(im.fatal);
  // An inserted file's name shows the escape byte as "^[", unlike the main input's name, where
  // control bytes become "?".
  EXPECT_EQ(console, "Error in reading file\"in^[[2J.ws\"\n");
}

TEST_F(ReaderFixture, AMainInputThatCannotBeReadIsReportedWhenItIsOpened) {
  put_memory_file("in.ws", bytes_of("abc\r\n\x1a"));
  // The first read is the one push_input makes for the main input. Its failure pops the input
  // again, so the depth returns to -1, the empty stack, and the handle is closed.
  platform::fail_memory_call(platform::MemoryOp::read, 1);
  EXPECT_FALSE(push_input(im, "in.ws"));
  EXPECT_TRUE(im.fatal);
  EXPECT_EQ(im.input_depth, -1);
  EXPECT_EQ(console, "Error in reading file\"in.ws\"\n");
}

}  // namespace
}  // namespace importer
