// docdump end to end: the built program on documents made by our own code,
// on what wsimport and docupdate write, and on damaged files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "tests/document_builder.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::cat;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::text_bytes;
using Names = std::vector<std::string>;

// The program runs inside the scratch directory, so tests pass bare file names, and the names in
// the expected output need no temporary path.
RunResult docdump(const ScratchDir& dir, const Names& args) {
  return test_support::run_program(DOCDUMP_PATH, args, dir.path);
}

// Cuts away the header part, so that a test of the body can compare the rest exactly. A dump
// without a body line gives an empty string, which matches none of the expected bodies.
std::string from_body(const std::string& dump) {
  size_t at = dump.find("body at ");
  return at == std::string::npos ? "" : dump.substr(at);
}

// The operands of a five-byte format: right margin 65, left margin 5, then spacing and ragged
// packed in one byte, then a two-byte indent. 0x10 is dumped as spacing=1 ragged=0, and 0x21
// further down as spacing=2 ragged=1.
const Bytes FORMAT_A = {65, 5, 0x10, 0, 0};

// The order of the parts fixes every offset in the expected dump. The header record fills 0x00 to
// 0x57. Each lines record takes 3 bytes and 14 of data (4 characters and 10 terminators), which
// puts them at 0x58 and 0x69. The 0xFE record at 0x7a takes 8 bytes and the 0xE0 record at 0x82
// takes 7, so the body starts at 0x89; its 15 bytes put the end byte at 0x98.
Bytes version10_document() {
  Bytes block = test_support::old_header_block(10, {{56, 1}});
  return cat({test_support::header_record(block), test_support::new_lines_record(0xE1, {"%C%P"}),
              test_support::new_lines_record(0xE2, {"%R%D"}), test_support::default_fe_record(),
              test_support::e0_record(0x21), {0xF4}, FORMAT_A, text_bytes("Hi"), {0xEF, 0xF5}, FORMAT_A, {0}});
}

// Builds a document whose body bytes stand in the file just as given. With three empty header
// lines and no 0xFE data, the two lines records take 6 bytes each after the 88 bytes of the header
// record, so the body starts at 0x64. Many expected offsets below rest on that.
Bytes old_document(int version, const Bytes& stored_body, const std::vector<std::string>& header_lines = {"", "", ""},
                   std::optional<Bytes> fe = std::nullopt) {
  test_support::OldDocument d;
  d.version = version;
  d.header_lines = header_lines;
  d.body = stored_body;
  // The builder must not shift the codes itself: the cases for versions 0 and 1 already write them
  // less 0x60, such as 0x94 for 0xF4.
  d.shift_body = false;
  d.fe_data = fe;
  return test_support::build_document(d);
}

// The whole output is compared, so a change in a label, in the order of the fields or in the size
// of a record shows up here. The offsets follow from the layout built by version10_document().
TEST(Docdump, WholeDumpOfADocument) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("new.doc"), version10_document()));
  RunResult r = docdump(dir, {"new.doc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "file new.doc\n"
            "format version 10, check word 0xfdcd matches the rule of its version (sum plus check word 1)\n"
            "header block:\n"
            "  block_tag = 2\n"
            "  format_version = 10\n"
            "  display_attributes = 0x0b 0x4f 0x0f\n"
            "  tab_stops = 10 20 30 40 50\n"
            "  left_margin = 5\n"
            "  right_margin = 65\n"
            "  ragged = 0\n"
            "  line_spacing = 1\n"
            "  text_lines = 56\n"
            "  date_style = 0\n"
            "  footer_margin = 0\n"
            "  header_margin = 0\n"
            "  page_number_position = 1 (placed by %P in the lines)\n"
            "  first_page_number = 1\n"
            "  page_offset = 0\n"
            "  top_margin = 4\n"
            "  bottom_margin = 6\n"
            "  page_length = 66\n"
            "  header_centred = 0\n"
            "  line_height = 1\n"
            "  pitch = 1\n"
            "  indent = 0\n"
            "  footer_options = 0x00\n"
            "  header_options = 0x00\n"
            "  check_word = 0xfdcd\n"
            "header lines at 0x58, length 14:\n"
            "  set 1:\n    1 \"%C%P\"\n    2 \"\"\n    3 \"\"\n    4 \"\"\n    5 \"\"\n"
            "  set 2:\n    1 \"\"\n    2 \"\"\n    3 \"\"\n    4 \"\"\n    5 \"\"\n"
            "footer lines at 0x69, length 14:\n"
            "  set 1:\n    1 \"%R%D\"\n    2 \"\"\n    3 \"\"\n    4 \"\"\n    5 \"\"\n"
            "  set 2:\n    1 \"\"\n    2 \"\"\n    3 \"\"\n    4 \"\"\n    5 \"\"\n"
            "0xFE record at 0x7a, length 5: 00 00 00 00 00\n"
            "0xE0 record at 0x82, length 4: df 02 21 df\n"
            "body at 0x89:\n"
            "{format-begin right=65 left=5 spacing=1 ragged=0 indent=0}Hi{hard-return}\n"
            "\n"
            "{format-end right=65 left=5 spacing=1 ragged=0 indent=0}\n"
            "end byte at 0x98\n");
}

// The same code takes different operands by version: a format has three bytes in version 0 and
// five in version 4, where 0xFB 0xFF is the indent -5, low byte first. A zero operand, as in 0xF1
// 0x00, must not be taken for the end byte. In version 9 the byte after 0xFA is dumped as a text
// byte, \x05, after {space-n}.
TEST(Docdump, BodiesOfEveryVersion) {
  struct Case {
    const char* name;
    Bytes bytes;
    // Offsets are part of the comparison. In the version 5 case the 0xFE record adds 3 bytes and 2
    // of data, which moves the body from 0x64 to 0x69.
    std::string body;  // the dump from "body at" on
  } cases[] = {
      {"version 0: codes stored minus 0x60, 0xE4 is text",
       old_document(0, {0x94, 65, 5, 0x10, 'H', 'i', 0x84, 0xE4, 0x8F}),
       "body at 0x64:\n{format-begin right=65 left=5 spacing=1 ragged=0}Hi{space}\xCE\xA3{hard-return}\n\n"
       "end byte at 0x6d\n"},
      {"version 1: tab and soft return", old_document(1, {0x92, 9, 'a', 0x90, 'b'}),
       "body at 0x64:\n{tab 9}a{soft-return}\nb\nend byte at 0x69\n"},
      {"version 4: five-byte formats, attributes, operand zero",
       old_document(4, {0xF4, 70, 10, 0x21, 0xFB, 0xFF, 0xF1, 0x43, 'x', 0xF1, 0x00, 0xEE}),
       "body at 0x64:\n{format-begin right=70 left=10 spacing=2 ragged=1 indent=-5}{attributes underline superscript}x"
       "{attributes normal}{page-break}\nend byte at 0x70\n"},
      {"version 5: the 0xFE record at its place", old_document(5, {'z'}, {"", "", ""}, Bytes{7, 8}),
       "body at 0x69:\nz\nend byte at 0x6a\n"},
      {"version 9: records, not interpreted codes, 0xFA count",
       old_document(9, {0xF3, 7, 0xE3, 1, 2, 3, 1, 0, 0xAA, 0xF6, 1, 2, 3, 0xFA, 5, 0xE0, 0, 0}),
       "body at 0x64:\n{f3 07}{e3-record 01 02 03 length=1: aa}{f6 01 02 03}{space-n}\\x05{e0-record length=0}\n"
       "end byte at 0x76\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("a.doc"), c.bytes));
    RunResult r = docdump(dir, {"a.doc"});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(from_body(r.out), c.body) << c.name;
  }
  ScratchDir dir;
  // The cases above drop the header part, so the three-line form of the lines record is checked
  // here. "T%" and three terminators make length 5; the header lines then end at 0x60, the empty
  // footer record takes 6 bytes, and the 0xFE record stands at 0x66.
  ASSERT_TRUE(test_support::write_file(dir.file("v5.doc"), old_document(5, {'z'}, {"T%", "", ""}, Bytes{7, 8})));
  RunResult r = docdump(dir, {"v5.doc"});
  EXPECT_NE(r.out.find("header lines at 0x58, length 5:\n  1 \"T%\"\n  2 \"\"\n  3 \"\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0xFE record at 0x66, length 2: 07 08\n"), std::string::npos) << r.out;
}

TEST(Docdump, DamagedFilesGetAMessageAndStatusOne) {
  Bytes bad_check = old_document(6, {'a'});
  // The header record has two bytes before its block, and the check word stands at 84 in the
  // block, so this changes the byte at 86, the 0x56 of the message. Flipping one bit is enough to
  // break the sum.
  bad_check[2 + 84] ^= 1;
  Bytes cut = old_document(6, {0xF4, 65, 5});
  cut.pop_back();  // no end byte: the file ends inside the format's operands
  // Where a message names two offsets, the first is docupdate's and the second is the byte at
  // fault. In the last case the code is at 0x64 and its length bytes 0x01 0x08 at 0x65 give 0x0801
  // = 2049, one more than allowed; the data would start at 0x67. The end byte added by
  // old_document() falls inside that data.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"not a document", text_bytes("plain text\n"),
       "docdump: bad.doc: Invalid header (code 5) at offset 0x0: the file does not begin with the header record "
       "0x80 0x56\n"},
      {"check word", bad_check,
       "docdump: bad.doc: Checksum error (code 8) at record offset 0x2 (as docupdate reports it), faulty byte at "
       "0x56: the check word does not follow the rule of version 6 (sum plus check word 0)\n"},
      {"cut short", cut,
       "docdump: bad.doc: Unexpected end of file (code 7) at record offset 0x65 (as docupdate reports it), faulty "
       "byte at 0x64: the file ends inside the operands of code 0xF4\n"},
      {"lines record in the body", old_document(6, {'a', 0xE2, 0, 0}),
       "docdump: bad.doc: Unknown code (code 6) at offset 0x65: code 0xE2 stands only at its place, not in the "
       "body\n"},
      {"record too long", cat({old_document(6, {0xE0, 0x01, 0x08}), Bytes(0x801, 'x'), {0}}),
       "docdump: bad.doc: Invalid size parameter (code 9) at record offset 0x67 (as docupdate reports it), faulty "
       "byte at 0x65: record length 2049 is more than 2048 bytes\n"},
  };
  for (const Case& c : cases) {
    for (bool text : {false, true}) {
      ScratchDir dir;
      ASSERT_TRUE(test_support::write_file(dir.file("good.doc"), old_document(6, {'o', 'k'})));
      ASSERT_TRUE(test_support::write_file(dir.file("bad.doc"), c.bytes));
      // The damaged file stands between two good ones, so the run shows both that earlier output
      // is kept and that the program goes on after an error, while the exit status still tells of
      // the failure.
      Names args = {"good.doc", "bad.doc", "good.doc"};
      if (text) args.insert(args.begin(), "--text");
      RunResult r = docdump(dir, args);
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.err, c.message) << c.name;
      // The files after the damaged one are still shown.
      if (text) {
        EXPECT_EQ(r.out.substr(0, 3), "ok\n") << c.name;
        EXPECT_EQ(r.out.substr(r.out.size() - 3), "ok\n") << c.name;
      } else {
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') > 0, true);
        // The first and last headings differ in place only if good.doc was shown twice. Without
        // any heading both searches give npos, and the check fails as well.
        EXPECT_NE(r.out.rfind("file good.doc\n"), r.out.find("file good.doc\n")) << c.name;
      }
    }
  }
}

// docupdate's report of a damaged old document: its result code and the
// offset its "Offset" line shows, or code 0 when it converts the file.
struct UpdateReport {
  int code = 0;
  std::string offset;
};

// Reads the report from standard output. The number follows "(err ", and stoi stops at the first
// character that is no digit. The offset is the text after the 14 characters of its label up to
// the end of the line. It is kept as a string, to be compared with docdump's digits as they are
// written.
UpdateReport docupdate_report(const ScratchDir& dir, const std::string& name) {
  RunResult r = test_support::run_program(DOCUPDATE_PATH, {name}, dir.path);
  UpdateReport report;
  size_t err = r.out.find("(err ");
  if (err == std::string::npos) return report;
  report.code = std::stoi(r.out.substr(err + 5));
  size_t offset = r.out.find("Offset      : ");
  if (offset != std::string::npos) report.offset = r.out.substr(offset + 14, r.out.find('\n', offset) - offset - 14);
  return report;
}

// The record offset docdump names: "at record offset 0xN" when the faulty
// byte lies elsewhere, else "at offset 0xN".
std::string docdump_record_offset(const std::string& err) {
  // Neither mark is contained in the other, and "faulty byte at 0x" matches neither, so the digits
  // taken are those of the record offset. They come back without the 0x, the form in which
  // docupdate's report shows them.
  for (const char* mark : {"at record offset 0x", "at offset 0x"}) {
    size_t at = err.find(mark);
    if (at != std::string::npos) {
      at += std::strlen(mark);
      return err.substr(at, err.find_first_not_of("0123456789abcdef", at) - at);
    }
  }
  return "";
}

TEST(Docdump, NamesTheOffsetDocupdateReports) {
  Bytes bad_check = old_document(6, {'a'});
  bad_check[2 + 84] ^= 1;
  // A record that starts past 64 KiB: docupdate counts offsets modulo 65536.
  Bytes far_body;
  while (far_body.size() < 70000) far_body = cat({far_body, text_bytes("word"), {0xE4}});
  // The cases run to the end of a file or past a limit by small amounts. A length of 0x01 0x10 is
  // 0x1001 = 4097, one over 4096; with the 0xE3 code at 0x64 and three bytes after it, the length
  // stands at 0x68. The lines record at 0x58 claims 0x20 bytes where two follow, so its length at
  // 0x59 is named.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string faulty_byte;  // named beside the record's offset; "" when they are the same
  } cases[] = {
      {"check word", bad_check, "0x56"},
      {"operands cut off", old_document(6, {0xF4, 65, 5}), "0x64"},
      {"record longer than 2048", cat({old_document(6, {0xE0, 0x01, 0x08}), Bytes(0x801, 'x'), {0}}), "0x65"},
      {"0xE3 record longer than 4096", cat({old_document(3, {0xE3, 1, 2, 3, 0x01, 0x10}), Bytes(0x1001, 'x')}),
       "0x68"},
      {"lines record past the end", cat({test_support::header_record(test_support::old_header_block(5)),
                                         {0xE1, 0x20, 0x00, 'a', 0}}),
       "0x59"},
      {"lines record in the body", old_document(9, {'a', 0xE1, 0, 0}), ""},
      {"no end byte", [] {
         Bytes b = old_document(2, {'a', 'b'});
         b.pop_back();
         return b;
       }(), ""},
      {"far into the file", {}, ""},
  };
  // The tab's column is missing at the end of the file.
  cases[7].bytes = old_document(6, cat({far_body, {0xF2}}));
  // Takes away the end byte that the builder added. Left in place, its zero would stand where the
  // tab's column belongs, and the tab would no longer be the last byte of the file.
  cases[7].bytes.pop_back();
  // The filler grows by 5 bytes a round and stops at exactly 70000. The body starts at 0x64 = 100,
  // so the tab code is at 70100 = 0x111d4. This is the full offset in the file, while the record
  // offset compared below is the one counted modulo 65536.
  cases[7].faulty_byte = "0x111d4";
  for (Case& c : cases) {
    ScratchDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("bad.doc"), c.bytes));
    RunResult dump = docdump(dir, {"bad.doc"});
    UpdateReport update = docupdate_report(dir, "bad.doc");
    // Both programs must find fault with the file. Code 0 here would mean that docupdate gave no
    // error, and there would be no offset to compare.
    ASSERT_NE(update.code, 0) << c.name;
    EXPECT_EQ(dump.status, 1) << c.name;
    EXPECT_NE(dump.err.find("(code " + std::to_string(update.code) + ")"), std::string::npos) << c.name << dump.err;
    EXPECT_EQ(docdump_record_offset(dump.err), update.offset) << c.name << ": " << dump.err;
    if (c.faulty_byte.empty()) {
      EXPECT_EQ(dump.err.find("faulty byte"), std::string::npos) << c.name << ": " << dump.err;
    } else {
      EXPECT_NE(dump.err.find("(as docupdate reports it), faulty byte at " + c.faulty_byte + ": "), std::string::npos)
          << c.name << ": " << dump.err;
    }
  }
}

// docupdate refuses some documents that read well: up to version 9 it
// rebuilds the lines records, and refuses one whose new form would not fit
// its 2048 bytes (code 9); a text byte of version 0 or 1 in 0xE0..0xFF would
// be a code in version 10 (code 6). docdump reads such documents whole, and
// says so on standard error.
TEST(Docdump, SaysWhenDocupdateWouldRefuseAGoodDocument) {
  // Shared by the rows of version 3 and later, where the format code is stored as 0xF4. The
  // version 1 rows spell out their own body with 0x94.
  const Bytes body = {0xF4, 65, 5, 0x10, 'o', 'k'};
  // The row names give the reason for each size. A lines record laid out as in the whole dump has
  // 3 bytes before its data and 10 terminators, and 2035 + 13 = 2048. One more character is too
  // many, 1018 percent signs doubled make 2036, and a line of 1020 characters put in two sets
  // makes 2040.
  struct Case {
    const char* name;
    int version;
    // Each pair is an offset in the header block and the byte to put there. These fields decide
    // what the rebuilt lines must hold, so they can push a text over the limit that would fit by
    // itself.
    std::vector<std::pair<size_t, uint8_t>> fields;  // page number 56, date 52, centred 64, options 71/72
    std::vector<std::string> header, footer;
    Bytes stored_body;
    int refused;  // docupdate's result code, or 0
  } cases[] = {
      {"header lines that just fit", 6, {}, {std::string(2035, 'a'), "", ""}, {"", "", ""}, body, 0},
      {"one byte more", 6, {}, {std::string(2036, 'a'), "", ""}, {"", "", ""}, body, 9},
      {"percent signs doubled", 4, {}, {"", std::string(1018, '%'), ""}, {"", "", ""}, body, 9},
      {"centred and dated, page number in the header", 7, {{56, 8}, {52, 1}, {64, 1}},
       {std::string(1020, 'h'), std::string(1020, 'h'), ""}, {"", "", ""}, body, 9},
      {"the same with a shorter line", 7, {{56, 8}, {52, 1}, {64, 1}},
       {std::string(1020, 'h'), std::string(990, 'h'), ""}, {"", "", ""}, body, 0},
      {"footer in two sets", 5, {{56, 4}}, {"", "", ""}, {std::string(1020, 'f'), "", ""}, body, 9},
      {"footer in one set", 5, {{56, 3}}, {"", "", ""}, {std::string(1020, 'f'), "", ""}, body, 0},
      {"header options ask for two sets", 3, {{72, 0x10}}, {std::string(1020, 'h'), "", ""}, {"", "", ""}, body, 9},
      {"version 10 is not rebuilt", 10, {}, {std::string(2100, 'a')}, {}, body, 0},
      {"a version-1 text byte that version 10 reads as a code", 1, {}, {"", "", ""}, {"", "", ""},
       {0x94, 65, 5, 0x10, 'o', 0xE4, 'k'}, 6},
      {"version-1 text below 0xE0", 1, {}, {"", "", ""}, {"", "", ""}, {0x94, 65, 5, 0x10, 'o', 0xDF, 'k'}, 0},
  };
  for (const Case& c : cases) {
    test_support::OldDocument d;
    d.version = c.version;
    d.block = test_support::old_header_block(c.version, c.fields);
    d.header_lines = c.header;
    d.footer_lines = c.footer;
    d.body = c.stored_body;
    d.shift_body = false;
    for (bool text : {false, true}) {
      // A new directory and a new file for each mode: docupdate converts good.doc in place, so the
      // second mode would otherwise read a version 10 document.
      ScratchDir dir;
      ASSERT_TRUE(test_support::write_file(dir.file("good.doc"), test_support::build_document(d)));
      Names args = {"good.doc"};
      if (text) args.insert(args.begin(), "--text");
      // docdump has to run before docupdate, while the file still has its old form.
      RunResult dump = docdump(dir, args);
      // The status is 0 even when a refusal is announced: the document itself reads well, and the
      // warning on standard error is about what the other program would do.
      EXPECT_EQ(dump.status, 0) << c.name;
      UpdateReport update = docupdate_report(dir, "good.doc");
      EXPECT_EQ(update.code, c.refused) << c.name;
      if (c.refused != 0) {
        EXPECT_NE(dump.err.find("docupdate would refuse this document: "), std::string::npos) << c.name;
        EXPECT_NE(dump.err.find("(code " + std::to_string(c.refused) + ")"), std::string::npos) << c.name;
        EXPECT_EQ(docdump_record_offset(dump.err), update.offset) << c.name << ": " << dump.err;
      } else {
        EXPECT_EQ(dump.err, "") << c.name;
      }
    }
  }
}

// Output that cannot be written is a failure, said once, and the files after
// it are not read for nothing.
TEST(Docdump, AFullDiskIsAFailure) {
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("a.doc"), old_document(6, {'o', 'k'})));
  // Two files are named so that a message repeated for the second one would break the exact
  // comparison below. The help and version texts go the same way, since they too are output that
  // can be lost.
  for (const Names& args : {Names{"a.doc", "a.doc"}, Names{"--text", "a.doc", "a.doc"}, Names{"--help"},
                            Names{"--version"}}) {
    RunResult r = test_support::run_program(DOCDUMP_PATH, args, dir.path, "", 10, [] {
      // Every write to /dev/full fails with ENOSPC. Put in place of descriptor 1, it stands for a
      // full disk without filling one.
      const int full = open("/dev/full", O_WRONLY);
      if (full >= 0) dup2(full, 1);
    });
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "docdump: cannot write the output: " + std::string(std::strerror(ENOSPC)) + "\n") << args[0];
  }
}

TEST(Docdump, CommandLine) {
  ScratchDir dir;
  RunResult help = docdump(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the help text free to change.
  EXPECT_EQ(help.out.rfind("Usage: docdump [--text] FILE...\n", 0), 0u) << help.out;
  RunResult version = docdump(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "docdump " DOCCONV_VERSION "\n");
  // Status 2 marks a command line that cannot be used, and status 1 a file that could not be
  // shown. Scripts can tell the two apart, so the checks here keep them distinct.
  RunResult none = docdump(dir, {});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Usage:"), std::string::npos);
  EXPECT_EQ(docdump(dir, {"--txt", "a.doc"}).status, 2);
  // An unknown option is echoed with its control bytes made harmless.
  RunResult escape = docdump(dir, {"--\x1b]0;owned\x07\x1b[2J", "a.doc"});
  // Escape and bell each come out as a question mark, while the printable characters between them
  // stay, so the terminal has no control sequence to act on.
  EXPECT_EQ(escape.status, 2);
  EXPECT_EQ(escape.err.rfind("docdump: unknown option --?]0;owned??[2J\nUsage:", 0), 0u) << escape.err;
  RunResult missing = docdump(dir, {"missing.doc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "docdump: missing.doc: cannot read: No such file or directory\n");
  // A directory opens but cannot be read: nothing of it is shown.
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  RunResult folder = docdump(dir, {"folder"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err, "docdump: folder: cannot read: Is a directory\n");
  ASSERT_TRUE(test_support::write_file(dir.file("-x.doc"), old_document(6, {'o', 'k'})));
  // After "--" a name that begins with a dash is a file and no longer an option.
  RunResult dashed = docdump(dir, {"--text", "--", "-x.doc"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(dashed.out, "ok\n");
}

// The words of a WordStar text: letters and digits with bit 7 cleared, dot
// lines left out.
std::vector<std::string> wordstar_words(const std::string& ws) {
  std::vector<std::string> words;
  std::string word;
  bool line_start = true, dot_line = false;
  for (char ch : ws) {
    // Clearing bit 7 turns the soft space 0xA0 into 0x20 and the soft line end 0x8D into 0x0D, so
    // both end a word like their plain forms. It also keeps the value in the range that isalnum
    // accepts.
    unsigned char c = static_cast<unsigned char>(ch) & 0x7F;
    if (c == 0x1A) break;
    // Decided at the first character of a line and kept until the next line starts. It must come
    // before line_start is set anew, which already speaks of the following character. The words of
    // ".PL 66" are thus left out.
    if (line_start) dot_line = c == '.';
    line_start = c == '\n';
    if (!dot_line && std::isalnum(c)) {
      word += static_cast<char>(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // A text may end, or meet 0x1A, right after a letter; the last word is still in hand then.
  if (!word.empty()) words.push_back(word);
  return words;
}

// Splits words by the same rule as wordstar_words(), so that the two lists can be compared, but
// without bit 7 or dot lines, which belong to the WordStar form. The cast is needed because
// isalnum is undefined for negative values.
std::vector<std::string> text_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Imports a WordStar file, updates the result, and checks that each program
// wrote its documents in the form it should, and that both dump without a
// finding and give back the same words.
void import_update_and_read(const std::string& ws_path, std::string* text_out) {
  // An ASSERT that fails here ends this function but not the test that called it, and *text_out
  // then keeps its old value. The callers pass an empty string, so their own checks on the text
  // fail too.
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("in.ws"), test_support::read_file(ws_path)));
  RunResult imported = test_support::run_program(WSIMPORT_PATH, {"in.ws", "out.doc"}, dir.path, "n\n");
  ASSERT_EQ(imported.status, 0) << ws_path << ": " << imported.err;
  Bytes imported_bytes = test_support::read_file(dir.file("out.doc"));
  format::ReadFinding finding;
  EXPECT_TRUE(format::check_imported_document(imported_bytes.data(), imported_bytes.size(), finding))
      << ws_path << ": " << finding.what << " at " << finding.offset;
  // Both dumps of the imported form are taken before the update, because docupdate writes its
  // result under the same name, out.doc.
  RunResult dump6 = docdump(dir, {"out.doc"});
  EXPECT_EQ(dump6.status, 0) << ws_path << ": " << dump6.err;
  RunResult text6 = docdump(dir, {"--text", "out.doc"});
  EXPECT_EQ(text6.status, 0) << ws_path << ": " << text6.err;
  RunResult updated = test_support::run_program(DOCUPDATE_PATH, {"out.doc"}, dir.path);
  // The exact line is compared, so an extra message or a report of an error stops the check before
  // the new file is read.
  ASSERT_EQ(updated.out, "out.doc: Updated.\n") << ws_path;
  Bytes updated_bytes = test_support::read_file(dir.file("out.doc"));
  EXPECT_TRUE(format::check_updated_document(updated_bytes.data(), updated_bytes.size(), finding))
      << ws_path << ": " << finding.what << " at " << finding.offset;
  RunResult dump10 = docdump(dir, {"out.doc"});
  EXPECT_EQ(dump10.status, 0) << ws_path << ": " << dump10.err;
  EXPECT_NE(dump10.out.find("format version 10,"), std::string::npos);
  RunResult text10 = docdump(dir, {"--text", "out.doc"});
  EXPECT_EQ(text10.status, 0) << ws_path << ": " << text10.err;
  // The updater may add empty paragraphs where a format closes without a
  // hard return; the words stay the same.
  EXPECT_EQ(text_words(text10.out), text_words(text6.out)) << ws_path;
  *text_out = text6.out;
}

// Some literals are split after an escape because a hex escape takes in every hex digit that
// follows: without the break, the "a" of "again" would become part of \x13. The words expected are
// Dear, reader, These, words, come, back, as, plain, text and again.
TEST(Docdump, TextOfAnImportedWordStarFile) {
  // Two paragraphs with soft spaces, a soft line end, bold and underline
  // print controls and a dot command.
  const std::string ws =
      ".PL 66\r\n"
      "Dear\xA0" "reader,\r\n\r\n"
      "These\xA0" "words\xA0" "come\xA0" "back\x8d\n"
      "as \x02plain\x02 text \x13" "again\x13.\r\n\x1a";
  ScratchDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("letter.ws"), ws));
  std::string text;
  import_update_and_read(dir.file("letter.ws"), &text);
  EXPECT_EQ(text_words(text), wordstar_words(ws)) << text;
  // The word lists ignore line ends, so the empty line between the paragraphs is checked by
  // itself.
  EXPECT_NE(text.find("reader,\n\nThese"), std::string::npos) << text;
}

TEST(Docdump, EveryCorpusFileImportedAndUpdated) {
  DIR* d = opendir(WORDSTAR_CORPUS_DIR);
  // The corpus need not be present on every machine; without it the test is skipped and does not
  // fail.
  if (!d) GTEST_SKIP() << "no WordStar corpus at " << WORDSTAR_CORPUS_DIR;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "SOURCES.tsv") names.push_back(name);
  }
  closedir(d);
  // readdir gives names in no set order. Sorting makes the failures of two runs appear in the same
  // order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A new string for each file, so that the text of an earlier one cannot hide an import that
    // stopped early.
    std::string text;
    import_update_and_read(std::string(WORDSTAR_CORPUS_DIR) + "/" + name, &text);
    EXPECT_FALSE(text.empty()) << name;
  }
}

}  // namespace
