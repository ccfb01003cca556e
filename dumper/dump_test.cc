/*
 * Checks the readable dump at two levels: single codes turned into tokens through a table of
 * cases, and whole documents built in memory, dumped and searched for expected pieces. The
 * document tests look for fragments instead of comparing the whole dump, so a change elsewhere in
 * it does not break them. On failure most of them print the full dump.
 */
#include "dumper/dump.h"

#include <gtest/gtest.h>

#include "tests/document_builder.h"

namespace dumper {
namespace {

using test_support::Bytes;
using test_support::cat;

// A code with its operand bytes; `data_start` is the index in them where a record's data begins,
// after the leading bytes and the two-byte length. {1, 2, 3, 1, 0, 9} with 5 has length 1 and the
// data byte 9.
struct CodeItem {
  uint8_t code;
  Bytes operands;
  size_t data_start = 0;
};

CodeItem code_item(uint8_t code, Bytes operands, size_t data_start = 0) { return {code, std::move(operands), data_start}; }

std::string token(const CodeItem& item, int version) {
  format::Part part;
  part.kind = format::PartKind::code;
  part.code = item.code;
  // The part only points into the item's operands, so the item must outlive the call to
  // code_token.
  part.bytes = item.operands.data();
  part.size = item.operands.size();
  part.data_start = item.data_start;
  return code_token(part, version);
}

// The third format operand holds the spacing in its high nibble and ragged in its low one: 0x21
// gives 2 and 1. The indent is a signed word, low byte first: 0xFB 0xFF is -5. Attribute bits
// without a name must still show, as 0x80 of 0x82 does.
TEST(CodeToken, NamesTheOperands) {
  struct Case {
    CodeItem item;
    int version;
    const char* token;
  } cases[] = {
      {code_item(0xF4, {65, 5, 0x10, 0, 0}), 10, "{format-begin right=65 left=5 spacing=1 ragged=0 indent=0}"},
      {code_item(0xF5, {70, 10, 0x21, 0xFB, 0xFF}), 6, "{format-end right=70 left=10 spacing=2 ragged=1 indent=-5}"},
      {code_item(0xF4, {65, 5, 0x11}), 3, "{format-begin right=65 left=5 spacing=1 ragged=1}"},
      {code_item(0xF1, {0x60}), 6, "{attributes bold underline}"},
      {code_item(0xF1, {0x07}), 6, "{attributes strike-out superscript}"},
      {code_item(0xF1, {0x00}), 6, "{attributes normal}"},
      {code_item(0xF1, {0x82}), 6, "{attributes subscript bits=0x80}"},
      {code_item(0xF2, {17}), 6, "{tab 17}"},
      {code_item(0xF0, {}), 6, "{soft-return}"},
      {code_item(0xFA, {}), 6, "{space-n}"},
      {code_item(0xF6, {1, 0xAB, 3}), 6, "{f6 01 ab 03}"},
      {code_item(0xE0, {2, 0, 0xDF, 0x02}, 2), 10, "{e0-record length=2: df 02}"},
      {code_item(0xE3, {1, 2, 3, 1, 0, 9}, 5), 6, "{e3-record 01 02 03 length=1: 09}"},
      {code_item(0xE0, {0, 0}, 2), 6, "{e0-record length=0}"},
  };
  for (const Case& c : cases) EXPECT_EQ(token(c.item, c.version), c.token);
}

// The reader's finding is dropped, so a damaged document gives its text up to the fault.
std::string dump_of(const Bytes& bytes) {
  format::MemoryCursor cursor{.data = bytes.data(), .size = bytes.size()};
  Output out;
  dump_document(format::memory_source(cursor), out);
  return out.text;
}

TEST(DumpDocument, VersionZeroAttributesAndPageNumber) {
  test_support::OldDocument old;
  old.version = 0;
  // The five nibbles are packed in pairs, low one first: 15 and 4 become 0x4f, and the last 15
  // stands alone as 0x0f.
  old.block = test_support::old_header_block(0, {{3, 11}, {4, 0}, {5, 15}, {6, 4}, {7, 15}, {56, 8}});
  old.body = {0xF4, 65, 5, 0x10};
  std::string dump = dump_of(test_support::build_document(old));
  EXPECT_NE(dump.find("format version 0, check word"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" matches the rule of its version (sum plus check word 0)"), std::string::npos);
  EXPECT_NE(dump.find("  display_attributes = 0x0b 0x4f 0x0f (kept as the nibbles 11 0 15 4 15)\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("  page_number_position = 8 (header, centred)\n"), std::string::npos);
  EXPECT_NE(dump.find("  tab_stops = 10 20 30 40 50\n"), std::string::npos);
  EXPECT_NE(dump.find("  indent = 0 (carries nothing before version 4)\n"), std::string::npos);
  // One code byte and three operands take the body from 0x64 to 0x68.
  EXPECT_NE(dump.find("body at 0x64:\n{format-begin right=65 left=5 spacing=1 ragged=0}\nend byte at 0x68\n"),
            std::string::npos)
      << dump;
}

TEST(DumpDocument, VersionTenLinesInTwoSetsAndTextEscapes) {
  Bytes block = test_support::old_header_block(10, {{56, 1}, {72, 0x10}});
  Bytes bytes = cat({test_support::header_record(block),
                     test_support::new_lines_record(0xE1, {"%C%P", "", "\"Q\\", "", "", "x"}),
                     test_support::new_lines_record(0xE2, {}), test_support::default_fe_record(),
                     test_support::e0_record(0x10),
                     Bytes{0xF4, 65, 5, 0x10, 0, 0, '{', 0x82, 0x01, 0xEF, 0xF5, 65, 5, 0x10, 0, 0, 0, 7}});
  std::string dump = dump_of(bytes);
  EXPECT_NE(dump.find("header lines at 0x58, length 18:\n"
                      "  set 1:\n    1 \"%C%P\"\n    2 \"\"\n    3 \"\\\"Q\\\\\"\n    4 \"\"\n    5 \"\"\n"
                      "  set 2:\n    1 \"x\"\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("  header_options = 0x10 (alternate sets)\n"), std::string::npos);
  EXPECT_NE(dump.find("  page_number_position = 1 (placed by %P in the lines)\n"), std::string::npos);
  EXPECT_NE(dump.find("0xFE record at 0x7a, length 5: 00 00 00 00 00\n0xE0 record at 0x82, length 4: df 02 10 f0\n"),
            std::string::npos)
      << dump;
  // A brace of the text is escaped so that it cannot pass for the start of a token.
  EXPECT_NE(dump.find("\\{\xC3\xA9\\x01{hard-return}\n\n{format-end"), std::string::npos) << dump;
  EXPECT_NE(dump.find("1 byte after the end byte, not read\n"), std::string::npos) << dump;
}

TEST(DumpDocument, StopsWhereTheFileIsDamaged) {
  test_support::OldDocument old;
  old.body = {'a', 0xF2};  // the tab's column is missing
  // An end byte here would be read as the tab's column.
  old.end_byte = false;
  std::string dump = dump_of(test_support::build_document(old));
  EXPECT_NE(dump.find("body at 0x64:\na{tab}\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("end byte"), std::string::npos);
}

}  // namespace
}  // namespace dumper
