/*
 * Puts single dot lines into an Importer, runs do_dot_command and compares what it leaves behind:
 * header block bytes, header and footer lines, console text, the input stack and the bytes
 * written. The table tests for commands call fresh() for each row, because they compare results
 * that an earlier row would otherwise add to. Tests about order or slots run several commands on
 * one state on purpose. The last test goes through convert_file instead, from a file on the memory
 * disk to the bytes of the finished document.
 */
#include <cstring>
#include <string>

#include "importer/main_flow.h"
#include "importer/translation_fixture.h"

namespace importer {
namespace {

using DotCommands = TranslationFixture;

// The area is cleared first so that the tail of a longer earlier line cannot follow a shorter one.
// At most 99 of its 100 bytes are copied, which leaves a zero after the text.
void set_dot_line(Importer& im, const std::string& line) {
  std::memset(im.dot_line, 0, sizeof im.dot_line);
  std::memcpy(im.dot_line, line.data(), std::min(line.size(), sizeof im.dot_line - 1));
}

constexpr int NO_FIELD = -1;

// Neighbouring rows pin where a result switches: .PC 26 gives 1, 27 and 37 give 3, and 38 gives 2.
TEST_F(DotCommands, EveryCommandOfTheTable) {
  const std::string mail = "\nMail merge command not supported\n";
  const struct {
    std::string line;
    int offset;  // the one header-block byte that changes, or NO_FIELD
    // The byte expected at the offset, after any clamping and narrowing: .PO 8 gives 7 and .PO -4
    // gives 0, but .hm -1 keeps its low eight bits, 255.
    int value;
    // The whole console output: the message, the dot line with its own ending, then one newline
    // more.
    std::string printed;
  } cases[] = {
      {".pl 60\r\n", 63, 60, ""},
      {".PL\r\n", 63, 0, ""},
      {".PL66\r\n", 63, 66, ""},
      {".PL 66\r\n", 63, 66, ""},
      {".pl +66\r\n", 63, 66, ""},
      {".PL 300\r\n", 63, 44, ""},  // the low 8 bits
      {".PN 0\r\n", 57, 1, ""},
      {".PN -3\r\n", 57, 1, ""},
      {".Pn 12\r\n", 57, 12, ""},
      {".PO 8\r\n", 58, 7, ""},
      {".PO 0\r\n", 58, 0, ""},
      {".PO -4\r\n", 58, 0, ""},
      {".MT 3\r\n", 60, 0, ""},
      {".MT 6\r\n", 60, 2, ""},
      {".MB 8\r\n", 61, 4, ""},
      {".MB -32768\r\n", 61, 0, ""},  // no 16-bit wrap to a positive margin
      {".FM 4\r\n", 54, 4, ""},
      {".HM 3\r\n", 55, 3, ""},
      {".hm -1\r\n", 55, 255, ""},
      {".CW 12\r\n", 66, 1, ""},
      {".CW 10\r\n", 66, 2, ""},
      {".CW 8\r\n", 66, 3, ""},
      {".CW\r\n", 66, 3, ""},
      {".CW -8\r\n", 66, 1, ""},
      {".LH 8\r\n", 65, 1, ""},
      {".LH 6\r\n", 65, 2, ""},
      {".LH\r\n", 65, 2, ""},
      {".PC 33\r\n", 56, 3, ""},
      {".PC 37\r\n", 56, 3, ""},
      {".PC 38\r\n", 56, 2, ""},
      {".PC 40\r\n", 56, 2, ""},
      {".PC 27\r\n", 56, 3, ""},
      {".PC 26\r\n", 56, 1, ""},
      {".PC 20\r\n", 56, 1, ""},
      {".OP\r\n", 56, 0, ""},
      {".op\r\n", 56, 0, ""},
      {".AV name\r\n", NO_FIELD, 0, mail + ".AV name\r\n\n"},
      {".CS\r\n", NO_FIELD, 0, mail + ".CS\r\n\n"},
      {".DF data.dat\r\n", NO_FIELD, 0, mail + ".DF data.dat\r\n\n"},
      {".DM text\r\n", NO_FIELD, 0, mail + ".DM text\r\n\n"},
      {".IJ\r\n", NO_FIELD, 0, mail + ".IJ\r\n\n"},
      {".LM 5\r\n", NO_FIELD, 0, mail + ".LM 5\r\n\n"},
      {".LS 2\r\n", NO_FIELD, 0, mail + ".LS 2\r\n\n"},
      {".OJ on\r\n", NO_FIELD, 0, mail + ".OJ on\r\n\n"},
      {".PF on\r\n", NO_FIELD, 0, mail + ".PF on\r\n\n"},
      {".RM 60\r\n", NO_FIELD, 0, mail + ".RM 60\r\n\n"},
      {".RP 2\r\n", NO_FIELD, 0, mail + ".RP 2\r\n\n"},
      {".rv a,b\r\n", NO_FIELD, 0, mail + ".rv a,b\r\n\n"},
      {".SV a,1\r\n", NO_FIELD, 0, mail + ".SV a,1\r\n\n"},
      {".cp 3\r\n", NO_FIELD, 0, "\nConditional break command not supported\n.cp 3\r\n\n"},
      // Lines that are no command of the table: nothing at all.
      {"..comment\r\n", NO_FIELD, 0, ""},
      {".IG ignored\r\n", NO_FIELD, 0, ""},
      {".\r\n", NO_FIELD, 0, ""},
      {".P", NO_FIELD, 0, ""},
      {".ZZ 5\r\n", NO_FIELD, 0, ""},
      {".P\xcc 5\r\n", NO_FIELD, 0, ""},  // letters with bit 7 match nothing
      {".\xd0L 5\r\n", NO_FIELD, 0, ""},
  };
  for (const auto& c : cases) {
    fresh();
    set_dot_line(im, c.line);
    do_dot_command(im);
    format::HeaderBlock expected;
    // The whole block is compared with a patched copy of the template, so a command that also
    // touches another field fails.
    std::memcpy(expected, header_template, sizeof expected);
    if (c.offset != NO_FIELD) expected[c.offset] = static_cast<uint8_t>(c.value);
    EXPECT_EQ(hex({reinterpret_cast<const char*>(im.header_block), sizeof im.header_block}),
              hex({reinterpret_cast<const char*>(expected), sizeof expected}))
        << hex(c.line);
    EXPECT_EQ(console, c.printed) << hex(c.line);
    EXPECT_EQ(written(), "") << hex(c.line);
    // Lines fill the slots from the first, so looking at slot 0 is enough.
    EXPECT_FALSE(im.header_used[0] || im.footer_used[0]) << hex(c.line);
  }
}

// The report shows the dot line as text: bit 7 dropped, control bytes as
// ^ and a letter, only the line's own ending as it is.
TEST_F(DotCommands, ReportsShowTheLineAsText) {
  const std::string mail = "\nMail merge command not supported\n";
  const struct {
    std::string line;
    // A control byte shows as ^ and the character 0x40 away: 0x9B loses bit 7 to become 0x1B,
    // shown as ^[, while 0x7F and 0xFF both give ^?. Only the last ending counts, so the first
    // return of \r\r\n shows as ^M.
    std::string shown;
  } cases[] = {
      {".AV \x1b]0;owned\x07\r\n", ".AV ^[]0;owned^G\r\n"},
      {".av \x1b[2J\x1b[1;1H\r\n", ".av ^[[2J^[[1;1H\r\n"},
      {".AV n\xe1m\xe5\r\n", ".AV name\r\n"},                    // WordStar's high bit
      {".AV \x9b" "2J\x8d\x8a", ".AV ^[2J\r\n"},                  // CSI, soft return
      {".AV a\rb\r\n", ".AV a^Mb\r\n"},                            // a carriage return inside
      {".AV a\nb\r\n", ".AV a^Jb\r\n"},
      {".AV \x7f\xff\x80\x01\x1f\r\n", ".AV ^?^?^@^A^_\r\n"},
      {".AV tab\there\r\n", ".AV tab^Ihere\r\n"},
      {".AV line cut", ".AV line cut"},                         // no ending of its own
      {".AV x\r", ".AV x\r"},                                   // inside a paragraph
      {".AV x\n", ".AV x\n"},
      {".AV \x1b\r\r\n", ".AV ^[^M\r\n"},
  };
  for (const auto& c : cases) {
    fresh();
    set_dot_line(im, c.line);
    do_dot_command(im);
    EXPECT_EQ(hex(console), hex(mail + c.shown + "\n")) << hex(c.line);
  }
  // The conditional break's report alike; the header lines keep their bytes.
  fresh();
  set_dot_line(im, ".cp \x1b[5m\xb3\r\n");
  do_dot_command(im);
  EXPECT_EQ(console, "\nConditional break command not supported\n.cp ^[[5m3\r\n\n");
  // There is no fresh() here: .cp took no header slot, so this line still lands in the first one.
  set_dot_line(im, ".HE \x1b[1m\xc1\r\n");
  do_dot_command(im);
  EXPECT_EQ(im.header_lines[0], " \x1b[1m\xc1");
}

// The lines share one state. Each margin is worked out when its own command is met, so the .FM 1
// and .HM 0 that follow do not change it.
TEST_F(DotCommands, TopAndBottomMarginsUseTheMarginsAsTheyStandWhenMet) {
  for (const char* line : {".FM 5\r\n", ".MT 10\r\n", ".FM 1\r\n", ".HM 4\r\n", ".MB 10\r\n",
                           ".HM 0\r\n"}) {
    set_dot_line(im, line);
    do_dot_command(im);
  }
  EXPECT_EQ(im.header_block[format::header::top_margin], 3);
  EXPECT_EQ(im.header_block[format::header::bottom_margin], 4);
}

// Values wrap modulo 65536, so 70000 gives 70000 - 65536 = 4464 and 65535 gives -1. A sign must
// touch its digits, and text without a number gives 0, which a caller cannot tell from a written
// 0.
TEST_F(DotCommands, ParseNumberWorksIn16Bits) {
  const struct {
    const char* text;
    int16_t value;
  } cases[] = {
      {"66", 66},        {" \t+66", 66},     {"\r\n", 0},       {"", 0},
      {"-5", -5},        {"-", 0},           {"+x", 0},         {"12abc", 12},
      {"  7\r\n", 7},    {"- 5", 0},         {"32767", 32767},  {"32768", -32768},
      {"65535", -1},     {"65536", 0},       {"70000", 4464},   {"-32768", -32768},
      {"-65535", 1},     {"0007", 7},        {"\x0b\x0c" "9", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << hex(c.text);
}

TEST_F(DotCommands, PageBreakIsWrittenOnlyOnceTheDocumentHasBegun) {
  im.first_paragraph = true;
  set_dot_line(im, ".PA\r\n");
  do_dot_command(im);
  EXPECT_EQ(written(), "");
  im.first_paragraph = false;
  set_dot_line(im, ".pa\r\n");
  do_dot_command(im);
  // A single byte in all shows that the first .PA was dropped, not held back until the document
  // began.
  EXPECT_EQ(hex(written()), "EE");
}

TEST_F(DotCommands, HeaderAndFooterLinesFillTheFirstEmptySlot) {
  for (const char* line : {".HE Title\r\n", ".he\r\n", ".HEx\x8d\n", ".HE four\r\n",
                           ".FO Page\r\n", ".fo\tend\r\n"}) {
    set_dot_line(im, line);
    do_dot_command(im);
  }
  EXPECT_EQ(im.header_lines[0], " Title");
  // An empty .he still takes a slot, so header_used, not the text, tells whether a slot is free.
  // The fourth .HE finds none and is dropped without a message.
  EXPECT_EQ(im.header_lines[1], "");
  EXPECT_EQ(im.header_lines[2], "x");
  EXPECT_TRUE(im.header_used[0] && im.header_used[1] && im.header_used[2]);
  EXPECT_EQ(im.footer_lines[0], " Page");
  EXPECT_EQ(im.footer_lines[1], "\tend");
  EXPECT_FALSE(im.footer_used[2]);
  EXPECT_EQ(console, "");
}

// Fills the area directly, because set_dot_line would leave a zero at the end. Of the 100 bytes
// the last is not taken as text and three are the command, which leaves 96.
TEST_F(DotCommands, ADotLineWithoutItsEndStopsAtTheDotLineArea) {
  std::memset(im.dot_line, 'x', sizeof im.dot_line);
  std::memcpy(im.dot_line, ".HE", 3);
  do_dot_command(im);
  EXPECT_EQ(im.header_lines[0], std::string(DOT_LINE_SIZE - 1 - 3, 'x'));
}

TEST_F(DotCommands, FileInsertPushesTheNamedFileOrSaysItIsIgnored) {
  const std::string ignoring = "Ignoring command\n";
  const struct {
    const char* what;
    std::string line;
    // One key for each question in turn: "ci" accepts the insert, then ignores the file that was
    // not found.
    std::string keys;
    bool inserted;
    std::string shown;  // a part of what is printed
  } cases[] = {
      {"no name", ".FI\r\n", "", false, ignoring},
      {"blanks only", ".FI   \r\n", "", false, ignoring},
      {"declined", ".FI part.ws\r\n", "i", false, "\n.FI part.ws\n"},
      {"accepted", ".fi  part.ws more\r\n", "c", true, "\n.fi  part.ws\n"},
      {"name ends at a soft return", ".FI part.ws\x8d\n", "c", true, "\n.FI part.ws\n"},
      {"missing, then ignored", ".FI gone.ws\r\n", "ci", false, "File \"gone.ws\" not found\n"},
  };
  for (const auto& c : cases) {
    fresh();
    platform::put_memory_file("main.ws", {'\x1a'});
    platform::put_memory_file("part.ws", {'x', '\x1a'});
    // The insert goes on top of an open input, so the main file must be at depth 0 first.
    ASSERT_TRUE(push_input(im, "main.ws"));
    answer(c.keys);
    set_dot_line(im, c.line);
    do_dot_command(im);
    EXPECT_EQ(im.input_depth, c.inserted ? 1 : 0) << c.what;
    if (c.inserted) {
      EXPECT_EQ(im.inputs[1].name, "part.ws") << c.what;
    }
    EXPECT_NE(console.find(c.shown), std::string::npos) << c.what << ": " << console;
    // The message must be the last thing printed. The size is tested first because the unsigned
    // subtraction would wrap on a shorter console text and compare would throw.
    bool says_ignored = console.size() >= ignoring.size() &&
                        console.compare(console.size() - ignoring.size(), ignoring.size(),
                                        ignoring) == 0;
    EXPECT_EQ(says_ignored, !c.inserted) << c.what << ": " << console;
  }
}

// Dot commands change the header block and the header and footer lines in
// the document only before its first paragraph; a page break before it is
// dropped, and one after it stands in the body.
TEST_F(DotCommands, OnlyCommandsBeforeTheFirstParagraphReachTheHeader) {
  // The conversion makes its own output, so the fixture's is closed first and its handle
  // forgotten, lest it be closed again.
  im.fs->close(im.output_handle);
  im.output_handle = platform::NO_HANDLE;
  std::string input =
      ".PA\r\n.PL 70\r\n.HE Top\r\nText\r\n.PL 50\r\n.HE Late\r\n.PA\r\nMore\r\n\x1a";
  platform::put_memory_file("in.ws", {input.begin(), input.end()});
  ASSERT_TRUE(convert_file(im, "in.ws", "out.doc"));
  std::vector<uint8_t> doc = platform::memory_file_bytes("out.doc");
  ASSERT_GT(doc.size(), format::HEADER_RECORD_SIZE + 16);
  EXPECT_EQ(doc[0], format::HEADER_RECORD_TAG);
  EXPECT_EQ(doc[2 + format::header::page_length], 70);
  std::string rest(doc.begin() + format::HEADER_RECORD_SIZE, doc.end());
  // The two bytes after each tag are a length, low byte first: 7 is the four bytes of " Top" and a
  // zero for each of three slots, 3 is three empty footer slots. The s suffix keeps the zeros, at
  // which a plain literal would end.
  const std::string records = "\xe1\x07\x00 Top\x00\x00\x00\xe2\x03\x00\x00\x00\x00"s;
  EXPECT_EQ(hex(rest.substr(0, records.size())), hex(records));
  // The one 0xEE is the .PA after "Text"; the .PA at the top, .PL 50 and .HE Late leave nothing
  // here.
  const std::string body = "\xf4\x41\x01\x10\x00\x00\xf1\x00" "Text\xef\xee" "More\xef"
                           "\xf5\x41\x01\x10\x00\x00\x00"s;
  EXPECT_EQ(hex(rest.substr(records.size())), hex(body));
}

}  // namespace
}  // namespace importer
