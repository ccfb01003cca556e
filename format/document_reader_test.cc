#include "format/document_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace format {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Header record of the given version with a check word of its own rule.
Bytes header_record(int version) {
  HeaderBlock block;
  std::memcpy(block, VERSION10_DEFAULTS, sizeof block);
  block[header::format_version] = static_cast<uint8_t>(version);
  set_check_word(block, version);
  Bytes out(HEADER_RECORD_SIZE);
  out[0] = HEADER_RECORD_TAG;
  out[1] = HEADER_BLOCK_SIZE;
  std::memcpy(out.data() + 2, block, HEADER_BLOCK_SIZE);
  return out;
}

uint8_t stored(uint8_t code, int version) {
  return stores_shifted_codes(version) ? static_cast<uint8_t>(code - CODE_SHIFT_OLD) : code;
}

Bytes lines_record(uint8_t code, int version, const std::vector<std::string>& lines) {
  Bytes data;
  for (const std::string& line : lines) {
    data.insert(data.end(), line.begin(), line.end());
    data.push_back(0);
  }
  Bytes out = {stored(code, version), static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  return out + data;
}

Bytes empty_lines(int version) {
  std::vector<std::string> lines(lines_per_record(version));
  return lines_record(CODE_HEADER_STRINGS, version, lines) + lines_record(CODE_FOOTER_STRINGS, version, lines);
}

const Bytes FE_DEFAULT = {0xFE, 5, 0, 0, 0, 0, 0, 0};
const Bytes E0_RECORD = {0xE0, 4, 0, 0xDF, 0x02, 0x30, 0xD0};
const Bytes FORMAT_A = {65, 5, 0x10, 0, 0};
const Bytes FORMAT_B = {70, 10, 0x21, 0xFE, 0xFF};

Bytes code(uint8_t c, const Bytes& operands = {}) { return Bytes{c} + operands; }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A version-10 document as the updater writes it.
Bytes updated_document(const Bytes& body) {
  return header_record(10) + empty_lines(10) + FE_DEFAULT + E0_RECORD + body + Bytes{0};
}

const Bytes UPDATED_BODY = code(0xF4, FORMAT_A) + text("One") + code(0xE4) + text("two") + code(0xF0) +
                           code(0xF1, {0x20}) + text("three") + code(0xEF) + code(0xF5, FORMAT_A) +
                           code(0xF4, FORMAT_B) + code(0xF2, {17}) + text("x") + code(0xE0, {2, 0, 0xAA, 0xBB});

// A version-6 document as the importer writes it.
Bytes imported_document(const Bytes& body) { return header_record(6) + empty_lines(6) + body + Bytes{0}; }

const Bytes IMPORTED_BODY = code(0xF4, FORMAT_A) + code(0xF1, {0}) + code(0xF5, FORMAT_A) + code(0xF4, FORMAT_B) +
                            text("Hello") + code(0xFA) + Bytes{5} + text("world") + code(0xEF) +
                            code(0xF5, FORMAT_B);

bool read(const Bytes& bytes, Document& doc, ReadFinding& finding) {
  return read_document(bytes.data(), bytes.size(), doc, finding);
}

TEST(DocumentReader, ReadsEveryPartOfAnUpdatedDocument) {
  Bytes bytes = updated_document(UPDATED_BODY);
  bytes.insert(bytes.end(), {0xF4, 0xE1});  // after the end byte: never read
  Document doc;
  ReadFinding finding;
  ASSERT_TRUE(read(bytes, doc, finding)) << finding.what;
  EXPECT_EQ(doc.version, 10);
  EXPECT_TRUE(doc.check_word_matches);
  EXPECT_EQ(doc.header_lines.offset, 88u);
  EXPECT_EQ(doc.header_lines.lines.size(), 10u);
  EXPECT_EQ(doc.footer_lines.strings_found, 10u);
  ASSERT_TRUE(doc.fe_record.present);
  EXPECT_EQ(doc.fe_record.data, Bytes(5, 0));
  ASSERT_TRUE(doc.e0_record.present);
  EXPECT_EQ(doc.e0_record.data, (Bytes{0xDF, 0x02, 0x30, 0xD0}));
  EXPECT_EQ(doc.body_offset, 88u + 26 + 8 + 7);
  EXPECT_EQ(doc.trailing_bytes, 2u);
  EXPECT_EQ(doc.end_offset, bytes.size() - 3);

  std::vector<std::string> shape;
  for (const BodyItem& item : doc.body) {
    if (item.kind == BodyItem::Kind::text)
      shape.push_back(item.text);
    else
      shape.push_back(std::to_string(item.code) + "/" + std::to_string(item.operands.size()));
  }
  std::vector<std::string> expected = {"244/5", "One", "228/0", "two", "240/0", "241/1", "three",
                                       "239/0", "245/5", "244/5", "242/1", "x",     "224/4"};
  EXPECT_EQ(shape, expected);
  EXPECT_EQ(doc.body.back().data_start, 2u);
  EXPECT_EQ(doc.body[1].offset, doc.body_offset + 6);
}

TEST(DocumentReader, OlderVersions) {
  // Versions 0 and 1 store codes minus 0x60; there 0xE4 is a text byte.
  // Formats have three bytes up to version 3.
  struct Case {
    int version;
    Bytes body;
    std::vector<std::string> items;  // text, or code/operand count
  } cases[] = {
      {0, {0x94, 1, 2, 3, 'a', 0x84, 0xE4, 0x8F}, {"244/3", "a", "228/0", "\xE4", "239/0"}},
      {1, {0x92, 0x05, 0xA0, 0xFF}, {"242/1", "\xA0\xFF"}},
      {2, Bytes{0xF4, 1, 2, 3, 0x84, 0xFC} + Bytes(23, 0), {"244/3", "\x84", "252/23"}},
      {4, {0xF4, 1, 2, 3, 0, 0, 'z'}, {"244/5", "z"}},  // a zero operand does not end the body
      {9, {0xF3, 7, 0xE3, 1, 2, 3, 2, 0, 9, 9, 0xFA, 4}, {"243/1", "227/7", "250/0", "\x04"}},
  };
  for (const Case& c : cases) {
    Bytes bytes = header_record(c.version) +
                  lines_record(CODE_HEADER_STRINGS, c.version, {"Head %", "", "3"}) +
                  lines_record(CODE_FOOTER_STRINGS, c.version, {}) + c.body + Bytes{0};
    Document doc;
    ReadFinding finding;
    ASSERT_TRUE(read(bytes, doc, finding)) << c.version << ": " << finding.what;
    EXPECT_EQ(doc.header_lines.lines, (std::vector<std::string>{"Head %", "", "3"}));
    // A record that ends before its third string: the missing ones are empty.
    EXPECT_EQ(doc.footer_lines.lines, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(doc.footer_lines.strings_found, 0u);
    std::vector<std::string> items;
    for (const BodyItem& item : doc.body)
      items.push_back(item.kind == BodyItem::Kind::text
                          ? item.text
                          : std::to_string(item.code) + "/" + std::to_string(item.operands.size()));
    EXPECT_EQ(items, c.items) << c.version;
  }
}

TEST(DocumentReader, FeRecordFromVersionFiveOn) {
  Bytes v5 = header_record(5) + empty_lines(5) + Bytes{0xFE, 2, 0, 7, 8} + text("a") + Bytes{0};
  Document doc;
  ReadFinding finding;
  ASSERT_TRUE(read(v5, doc, finding)) << finding.what;
  EXPECT_TRUE(doc.fe_record.present);
  EXPECT_EQ(doc.fe_record.data, (Bytes{7, 8}));

  // Before version 5 there is no 0xFE record: the byte belongs to the body.
  Bytes v4 = header_record(4) + empty_lines(4) + Bytes{0xFE, 2, 0, 7, 8, 0};
  EXPECT_FALSE(read(v4, doc, finding));
  EXPECT_EQ(finding.code, FINDING_UNKNOWN_CODE);
  EXPECT_EQ(finding.offset, 88u + 12);
}

TEST(DocumentReader, FindingsAndTheirOffsets) {
  const Bytes start = header_record(6) + empty_lines(6);  // body at 100
  Bytes bad_check = header_record(6);
  bad_check[2 + 84] ^= 1;
  Bytes v7_with_v6_rule = header_record(7);
  put_word(v7_with_v6_rule.data() + 2 + 84, header_check_word(v7_with_v6_rule.data() + 2, 6));
  Bytes v11 = header_record(11);
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
    size_t offset;
  } cases[] = {
      {"empty file", {}, FINDING_INVALID_HEADER, 0},
      {"one byte", {0x80}, FINDING_INVALID_HEADER, 0},
      {"wrong length byte", {0x80, 0x55, 2, 6}, FINDING_INVALID_HEADER, 0},
      {"ends in header block", {0x80, 0x56, 2, 6, 0}, FINDING_UNEXPECTED_END, 2},
      {"newer version", v11 + empty_lines(10) + Bytes{0}, FINDING_NEWER_VERSION, 3},
      {"check word", bad_check + empty_lines(6) + Bytes{0}, FINDING_CHECKSUM, 86},
      {"check rule of version 7", v7_with_v6_rule + empty_lines(7) + Bytes{0}, FINDING_CHECKSUM, 86},
      {"check word before later faults", bad_check + Bytes{0xE2}, FINDING_CHECKSUM, 86},
      {"ends after header", header_record(6), FINDING_UNEXPECTED_END, 88},
      {"footer where header belongs", header_record(6) + Bytes{0xE2, 0, 0}, FINDING_UNKNOWN_CODE, 88},
      {"shifted code in version 2", header_record(2) + Bytes{0x81, 0, 0}, FINDING_UNKNOWN_CODE, 88},
      {"ends in lines length", header_record(6) + Bytes{0xE1, 3}, FINDING_UNEXPECTED_END, 89},
      {"lines past the end", header_record(6) + Bytes{0xE1, 9, 0, 0}, FINDING_UNEXPECTED_END, 89},
      {"no end byte", start + text("abc"), FINDING_UNEXPECTED_END, 103},
      {"header lines in body", start + text("a") + Bytes{0xE1, 0, 0, 0}, FINDING_UNKNOWN_CODE, 101},
      {"operands cut off", start + Bytes{0xF4, 1, 2}, FINDING_UNEXPECTED_END, 100},
      {"record past the end", start + Bytes{0xE0, 9, 0, 1, 0}, FINDING_UNEXPECTED_END, 101},
      {"record above 2048", start + Bytes{0xE0, 0x01, 0x08} + Bytes(0x801, 'x') + Bytes{0}, FINDING_SIZE, 101},
      {"record above 4096", start + Bytes{0xE3, 1, 2, 3, 0x01, 0x10} + Bytes(0x1001, 'x') + Bytes{0},
       FINDING_UNEXPECTED_END, 104},
      {"fe record above 2048", header_record(6) + empty_lines(6) + Bytes{0xFE, 0x01, 0x08} + Bytes(0x801, 'x') +
       Bytes{0}, FINDING_SIZE, 101},
  };
  for (const Case& c : cases) {
    Document doc;
    ReadFinding finding;
    EXPECT_FALSE(read(c.bytes, doc, finding)) << c.name;
    EXPECT_EQ(finding.code, c.code) << c.name << ": " << finding.what;
    EXPECT_EQ(finding.offset, c.offset) << c.name;
    EXPECT_FALSE(finding.what.empty()) << c.name;
    EXPECT_STRNE(finding_text(finding.code), "") << c.name;
  }
}

TEST(DocumentReader, WrongCheckWordStillReadsTheRest) {
  Bytes bytes = imported_document(IMPORTED_BODY);
  bytes[2 + 84] ^= 0x10;
  Document doc;
  ReadFinding finding;
  EXPECT_FALSE(read(bytes, doc, finding));
  EXPECT_EQ(finding.code, FINDING_CHECKSUM);
  EXPECT_FALSE(doc.check_word_matches);
  EXPECT_TRUE(doc.has_end);
  EXPECT_EQ(doc.body.size(), 9u);
}

TEST(DocumentReader, EveryTruncationIsAnUnexpectedEnd) {
  const Bytes whole = updated_document(UPDATED_BODY);
  for (size_t n = 0; n < whole.size(); ++n) {
    Bytes cut(whole.begin(), whole.begin() + n);
    Document doc;
    ReadFinding finding;
    ASSERT_FALSE(read(cut, doc, finding)) << n;
    EXPECT_EQ(finding.code, n < 2 ? FINDING_INVALID_HEADER : FINDING_UNEXPECTED_END) << n;
    EXPECT_LE(finding.offset, n) << n;
  }
}

TEST(UpdatedDocumentCheck, AcceptsWhatTheUpdaterWrites) {
  Bytes bytes = updated_document(UPDATED_BODY);
  ReadFinding finding;
  EXPECT_TRUE(check_updated_document(bytes.data(), bytes.size(), finding)) << finding.what;
  // The last format may stay open; a lone 0xEF is fine.
  bytes = updated_document(code(0xF4, FORMAT_A) + code(0xEF) + text("a"));
  EXPECT_TRUE(check_updated_document(bytes.data(), bytes.size(), finding)) << finding.what;
}

TEST(UpdatedDocumentCheck, RefusesWhatTheUpdaterNeverWrites) {
  Bytes nine_lines = header_record(10) + lines_record(CODE_HEADER_STRINGS, 10, std::vector<std::string>(9)) +
                     lines_record(CODE_FOOTER_STRINGS, 10, std::vector<std::string>(10)) + FE_DEFAULT +
                     E0_RECORD + code(0xF4, FORMAT_A) + Bytes{0};
  Bytes no_fe = header_record(10) + empty_lines(10) + E0_RECORD + code(0xF4, FORMAT_A) + Bytes{0};
  Bytes bad_e0 = header_record(10) + empty_lines(10) + FE_DEFAULT + Bytes{0xE0, 4, 0, 0xDF, 0x02, 0x30, 0xD1} +
                 code(0xF4, FORMAT_A) + Bytes{0};
  Bytes old_byte_56 = updated_document(code(0xF4, FORMAT_A));
  old_byte_56[2 + 56] = 3;
  set_check_word(old_byte_56.data() + 2, 10);
  Bytes trailing = updated_document(code(0xF4, FORMAT_A)) + Bytes{1};
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"version 6", imported_document(code(0xF4, FORMAT_A)), FINDING_NOT_AS_WRITTEN},
      {"nine header lines", nine_lines, FINDING_NOT_AS_WRITTEN},
      {"no 0xFE record", no_fe, FINDING_NOT_AS_WRITTEN},
      {"0xE0 bytes not x, -x", bad_e0, FINDING_NOT_AS_WRITTEN},
      {"page number byte", old_byte_56, FINDING_NOT_AS_WRITTEN},
      {"body opens with text", updated_document(text("a")), FINDING_NOT_AS_WRITTEN},
      {"0xF5 not after 0xEF", updated_document(code(0xF4, FORMAT_A) + code(0xF5, FORMAT_A)), FINDING_NOT_AS_WRITTEN},
      {"0xF5 other format",
       updated_document(code(0xF4, FORMAT_A) + code(0xEF) + code(0xF5, FORMAT_B)), FINDING_NOT_AS_WRITTEN},
      {"0xF5 with no format open",
       updated_document(code(0xF4, FORMAT_A) + code(0xEF) + code(0xF5, FORMAT_A) + code(0xEF) + code(0xF5, FORMAT_A)),
       FINDING_NOT_AS_WRITTEN},
      {"0xF4 while open", updated_document(code(0xF4, FORMAT_A) + code(0xF4, FORMAT_B)), FINDING_NOT_AS_WRITTEN},
      {"0xF3", updated_document(code(0xF4, FORMAT_A) + code(0xF3, {1})), FINDING_NOT_AS_WRITTEN},
      {"bytes after the end", trailing, FINDING_NOT_AS_WRITTEN},
      {"operands cut off", updated_document(code(0xF4, FORMAT_A) + Bytes{0xF6, 1}), FINDING_UNEXPECTED_END},
  };
  for (const Case& c : cases) {
    ReadFinding finding;
    EXPECT_FALSE(check_updated_document(c.bytes.data(), c.bytes.size(), finding)) << c.name;
    EXPECT_EQ(finding.code, c.code) << c.name << ": " << finding.what;
  }
}

TEST(ImportedDocumentCheck, AcceptsWhatTheImporterWrites) {
  Bytes bytes = imported_document(IMPORTED_BODY);
  ReadFinding finding;
  EXPECT_TRUE(check_imported_document(bytes.data(), bytes.size(), finding)) << finding.what;
}

TEST(ImportedDocumentCheck, RefusesWhatTheImporterNeverWrites) {
  Bytes with_fe = header_record(6) + empty_lines(6) + FE_DEFAULT + code(0xF4, FORMAT_A) + code(0xF5, FORMAT_A) +
                  Bytes{0};
  Bytes four_lines = header_record(6) + lines_record(CODE_HEADER_STRINGS, 6, {"", "", "", ""}) +
                     lines_record(CODE_FOOTER_STRINGS, 6, {"", "", ""}) + code(0xF4, FORMAT_A) +
                     code(0xF5, FORMAT_A) + Bytes{0};
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"version 10", updated_document(code(0xF4, FORMAT_A))},
      {"empty body", imported_document(Bytes{})},
      {"0xFE record", with_fe},
      {"four header strings", four_lines},
      {"format left open", imported_document(code(0xF4, FORMAT_A) + text("a"))},
      {"closing 0xF5 not last", imported_document(code(0xF4, FORMAT_A) + code(0xF5, FORMAT_A) + text("a"))},
      {"0xF5 other format", imported_document(code(0xF4, FORMAT_A) + code(0xF5, FORMAT_B))},
      {"0xF4 while open", imported_document(code(0xF4, FORMAT_A) + code(0xF4, FORMAT_B) + code(0xF5, FORMAT_B))},
      {"code never written", imported_document(code(0xF4, FORMAT_A) + code(0xF6, {1, 2, 3}) + code(0xF5, FORMAT_A))},
      {"0xFA count read as code",
       imported_document(code(0xF4, FORMAT_A) + code(0xFA) + code(0xFF, {1}) + code(0xF5, FORMAT_A))},
      {"bytes after the end", imported_document(code(0xF4, FORMAT_A) + code(0xF5, FORMAT_A)) + Bytes{0}},
  };
  for (const Case& c : cases) {
    ReadFinding finding;
    EXPECT_FALSE(check_imported_document(c.bytes.data(), c.bytes.size(), finding)) << c.name;
    EXPECT_EQ(finding.code, FINDING_NOT_AS_WRITTEN) << c.name << ": " << finding.what;
  }
}

}  // namespace
}  // namespace format
