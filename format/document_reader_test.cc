/*
 * Builds documents byte by byte, runs them through the reader and compares the parts, offsets and
 * findings that come back. The small helpers each make one record or code, operator+ strings them
 * together, and updated_document() and imported_document() wrap a body in the records that belong
 * before and after it. read() then drives the reader to its end and copies what it hands out into
 * a ReadResult. The last tests give such bytes to the two writer checks, which refuse documents
 * the plain reader accepts. Tests share constants only, so they can run in any order.
 */
#include "format/document_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace format {
namespace {

using Bytes = std::vector<uint8_t>;

// The left side is taken by value, so a chain of + keeps appending to a copy and the named
// constants used as operands stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Header record of the given version with a check word of its own rule.
Bytes header_record(int version) {
  HeaderBlock block;
  std::memcpy(block, VERSION10_DEFAULTS, sizeof block);
  block[header::format_version] = static_cast<uint8_t>(version);
  // The version byte must be in place first, because the check word is computed over bytes 0 to 83
  // and the version is one of them. The same version picks the target of the sum.
  set_check_word(block, version);
  Bytes out(HEADER_RECORD_SIZE);
  out[0] = HEADER_RECORD_TAG;
  out[1] = HEADER_BLOCK_SIZE;
  std::memcpy(out.data() + 2, block, HEADER_BLOCK_SIZE);
  return out;
}

// For versions 0 and 1 the code 0xE1 becomes 0x81; from version 2 on it is stored unchanged.
uint8_t stored(uint8_t code, int version) {
  return stores_shifted_codes(version) ? static_cast<uint8_t>(code - CODE_SHIFT_OLD) : code;
}

// Each string is closed by a zero byte, and the 16-bit length, low byte first, counts those zeros.
// {"Head %", "", "3"} gives 7 + 1 + 2 = 10 data bytes, so the record opens with the code, 10, 0.
// An empty list gives length 0.
Bytes lines_record(uint8_t code, int version, const std::vector<std::string>& lines) {
  Bytes data;
  for (const std::string& line : lines) {
    data.insert(data.end(), line.begin(), line.end());
    data.push_back(0);
  }
  Bytes out = {stored(code, version), static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  return out + data;
}

// An empty string still costs its zero byte. Version 10 has ten strings a record, so the two
// records take 2 * (3 + 10) = 26 bytes; version 6 has three, which makes 12. The body offsets
// expected below rest on these sizes.
Bytes empty_lines(int version) {
  std::vector<std::string> lines(lines_per_record(version));
  return lines_record(CODE_HEADER_STRINGS, version, lines) + lines_record(CODE_FOOTER_STRINGS, version, lines);
}

// The length 5 and five zero bytes, 8 bytes in all with the code.
const Bytes FE_DEFAULT = {0xFE, 5, 0, 0, 0, 0, 0, 0};
// The length is 4. The last two data bytes are a value and its negative in 8 bits: 0x30 + 0xD0 =
// 0x100, whose low byte is 0.
const Bytes E0_RECORD = {0xE0, 4, 0, 0xDF, 0x02, 0x30, 0xD0};
const Bytes FORMAT_A = {65, 5, 0x10, 0, 0};
// Right margin 70, left margin 10, spacing nibbles 2 and 1, and indent 0xFFFE, which is -2 as a
// signed word. It differs from FORMAT_A in each field, so a mix-up of the two shows.
const Bytes FORMAT_B = {70, 10, 0x21, 0xFE, 0xFF};

Bytes code(uint8_t c, const Bytes& operands = {}) { return Bytes{c} + operands; }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A version-10 document as the updater writes it.
Bytes updated_document(const Bytes& body) {
  // The body starts at 88 + 26 + 8 + 7 = 129. The closing zero is the end byte, so callers pass
  // the body without one.
  return header_record(10) + empty_lines(10) + FE_DEFAULT + E0_RECORD + body + Bytes{0};
}

// FORMAT_A is opened and closed after a 0xEF, while FORMAT_B stays open to the end. These
// constants are built at start-up in the order they are written, so the formats must stay above
// the bodies that use them.
const Bytes UPDATED_BODY = code(0xF4, FORMAT_A) + text("One") + code(0xE4) + text("two") + code(0xF0) +
                           code(0xF1, {0x20}) + text("three") + code(0xEF) + code(0xF5, FORMAT_A) +
                           code(0xF4, FORMAT_B) + code(0xF2, {17}) + text("x") + code(0xE0, {2, 0, 0xAA, 0xBB});

// A version-6 document as the importer writes it.
Bytes imported_document(const Bytes& body) { return header_record(6) + empty_lines(6) + body + Bytes{0}; }

// Here both formats are closed and the last 0xF5 ends the body. The count 5 after 0xFA is an
// ordinary body byte, so it is read as the first byte of the text before "world".
const Bytes IMPORTED_BODY = code(0xF4, FORMAT_A) + code(0xF1, {0}) + code(0xF5, FORMAT_A) + code(0xF4, FORMAT_B) +
                            text("Hello") + code(0xFA) + Bytes{5} + text("world") + code(0xEF) +
                            code(0xF5, FORMAT_B);

// What the reader handed out, kept whole for the test.
struct Seen {
  PartKind kind;
  size_t offset;
  Bytes bytes;
  uint8_t code;
  // Index into `bytes` where a record's data begins. A 0xE0 record in the body gives 2, because
  // its operands open with the length word.
  size_t data_start;
  LinesRecord lines;
  // For the end part, how many bytes follow the end byte.
  size_t trailing;
};

struct ReadResult {
  bool ok = false;
  ReadFinding finding;
  int version = -1;
  bool check_word_matches = false;
  std::vector<Seen> parts;
  // Gives the first part of that kind, or null when there was none. The pointer leads into
  // `parts`, so it is good only while this result lives and is not assigned anew.
  const Seen* find(PartKind kind) const {
    for (const Seen& s : parts)
      if (s.kind == kind) return &s;
    return nullptr;
  }
  // Keeps document order and leaves out run parts, which is why the test with runs walks `parts`
  // itself.
  std::vector<const Seen*> body() const {
    std::vector<const Seen*> items;
    for (const Seen& s : parts)
      if (s.kind == PartKind::text || s.kind == PartKind::code) items.push_back(&s);
    return items;
  }
};

// A source that hands out at most `piece` bytes a call, as a pipe may.
struct PieceSource {
  // Borrowed, so the bytes must outlive the reading.
  const Bytes* bytes;
  size_t pos = 0;
  size_t piece;
};

long read_pieces(void* context, uint8_t* buffer, size_t size) {
  PieceSource& s = *static_cast<PieceSource*>(context);
  // The smallest of the buffer, the piece size and what is left. Once everything is handed out
  // this is 0, which tells the reader that the input has ended.
  size_t n = std::min({size, s.piece, s.bytes->size() - s.pos});
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes; the empty file case comes through here.
  if (n > 0) std::memcpy(buffer, s.bytes->data() + s.pos, n);
  s.pos += n;
  return static_cast<long>(n);
}

// Reads `bytes` through a source of `piece`-byte reads; text parts that
// follow one another are joined, as a caller sees one run.
// With open runs the test finds where each run ends, as a caller does.
ReadResult read(const Bytes& bytes, size_t piece = SIZE_MAX, ReadOptions options = {}) {
  PieceSource source{.bytes = &bytes, .piece = piece};
  DocumentReader reader;
  start_reading(reader, ByteSource{.read = read_pieces, .context = &source}, options);
  ReadResult r;
  Part part;
  while (next_part(reader, part)) {
    if (part.kind == PartKind::run && options.open_runs) {
      // The first byte is taken as part of the run without a look at its class, so the run handed
      // back is at least one byte long.
      size_t n = 1;
      while (n < part.size && reader.byte_class[part.bytes[n]] != reader_detail::BYTE_OTHER) ++n;
      part.size = n;
      // The reader has to learn the length before the next call, so that it goes on right after
      // the run. The part's own size is cut to match, or the copy below would take bytes beyond
      // it.
      end_run(reader, n);
    }
    // Where the reader cuts a long text depends on how its input arrives. Joining the pieces,
    // under the offset of the first, makes results comparable between piece sizes.
    if (part.kind == PartKind::text && !r.parts.empty() && r.parts.back().kind == PartKind::text) {
      r.parts.back().bytes.insert(r.parts.back().bytes.end(), part.bytes, part.bytes + part.size);
      continue;
    }
    // The bytes and lines are copied because the reader is local to this function, while the
    // result outlives it.
    Seen s{part.kind, part.offset, Bytes(part.bytes, part.bytes + part.size), part.code, part.data_start,
           part.lines ? *part.lines : LinesRecord(), part.trailing_bytes};
    r.parts.push_back(std::move(s));
  }
  // Looked at only after the last part: a wrong check word leaves a finding although all the parts
  // were still delivered.
  r.finding = reader.finding;
  r.ok = r.finding.code == FINDING_NONE;
  r.version = reader.version;
  r.check_word_matches = reader.check_word_matches;
  return r;
}

// Text stands for itself; a code is written in decimal with its operand count, so 0xF4 with a
// five-byte format becomes "244/5".
std::string shape_of(const Seen& item) {
  if (item.kind == PartKind::text) return std::string(item.bytes.begin(), item.bytes.end());
  return std::to_string(item.code) + "/" + std::to_string(item.bytes.size());
}

std::vector<std::string> body_shape(const ReadResult& r) {
  std::vector<std::string> shape;
  for (const Seen* item : r.body()) shape.push_back(shape_of(*item));
  return shape;
}

TEST(DocumentReader, ReadsEveryPartOfAnUpdatedDocument) {
  Bytes bytes = updated_document(UPDATED_BODY);
  bytes.insert(bytes.end(), {0xF4, 0xE1});  // after the end byte: never read
  ReadResult r = read(bytes);
  // Stops the test on failure, since the results of find() below are used without a null check.
  ASSERT_TRUE(r.ok) << r.finding.what;
  EXPECT_EQ(r.version, 10);
  EXPECT_TRUE(r.check_word_matches);
  std::vector<PartKind> kinds;
  for (const Seen& s : r.parts)
    if (s.kind != PartKind::text && s.kind != PartKind::code) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, (std::vector<PartKind>{PartKind::header_block, PartKind::header_lines, PartKind::footer_lines,
                                          PartKind::fe_record, PartKind::e0_record, PartKind::body, PartKind::end}));
  EXPECT_EQ(r.find(PartKind::header_lines)->lines.offset, 88u);
  EXPECT_EQ(r.find(PartKind::header_lines)->lines.lines.size(), 10u);
  EXPECT_EQ(r.find(PartKind::footer_lines)->lines.strings_found, 10u);
  // Five zero bytes: the code and the length word are not among the bytes of a record that stands
  // before the body.
  EXPECT_EQ(r.find(PartKind::fe_record)->bytes, Bytes(5, 0));
  EXPECT_EQ(r.find(PartKind::e0_record)->bytes, (Bytes{0xDF, 0x02, 0x30, 0xD0}));
  const size_t body_offset = 88u + 26 + 8 + 7;
  EXPECT_EQ(r.find(PartKind::body)->offset, body_offset);
  EXPECT_EQ(r.find(PartKind::end)->trailing, 2u);
  // The end byte is followed by the two extra bytes, so it is third from the end.
  EXPECT_EQ(r.find(PartKind::end)->offset, bytes.size() - 3);

  std::vector<std::string> expected = {"244/5", "One", "228/0", "two", "240/0", "241/1", "three",
                                       "239/0", "245/5", "244/5", "242/1", "x",     "224/4"};
  EXPECT_EQ(body_shape(r), expected);
  EXPECT_EQ(r.body().back()->data_start, 2u);
  // The text "One" comes after 0xF4 and its five operands, 6 bytes into the body.
  EXPECT_EQ(r.body()[1]->offset, body_offset + 6);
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
  // In the version 9 case, 0xE3 has three bytes, the length word 2, 0 and two data bytes, hence
  // "227/7"; the 4 after 0xFA comes back as text. In version 1, 0xA0 lies above the stored codes
  // 0x80 to 0x9F and is text too.
  for (const Case& c : cases) {
    Bytes bytes = header_record(c.version) +
                  lines_record(CODE_HEADER_STRINGS, c.version, {"Head %", "", "3"}) +
                  lines_record(CODE_FOOTER_STRINGS, c.version, {}) + c.body + Bytes{0};
    ReadResult r = read(bytes);
    ASSERT_TRUE(r.ok) << c.version << ": " << r.finding.what;
    EXPECT_EQ(r.find(PartKind::header_lines)->lines.lines, (std::vector<std::string>{"Head %", "", "3"}));
    // A record that ends before its third string: the missing ones are empty.
    EXPECT_EQ(r.find(PartKind::footer_lines)->lines.lines, (std::vector<std::string>{"", "", ""}));
    // The padding with empty strings does not count as found, so a caller can still tell a short
    // record from one that holds empty lines.
    EXPECT_EQ(r.find(PartKind::footer_lines)->lines.strings_found, 0u);
    EXPECT_EQ(body_shape(r), c.items) << c.version;
  }
}

TEST(DocumentReader, FeRecordFromVersionFiveOn) {
  Bytes v5 = header_record(5) + empty_lines(5) + Bytes{0xFE, 2, 0, 7, 8} + text("a") + Bytes{0};
  ReadResult r = read(v5);
  ASSERT_TRUE(r.ok) << r.finding.what;
  ASSERT_NE(r.find(PartKind::fe_record), nullptr);
  EXPECT_EQ(r.find(PartKind::fe_record)->bytes, (Bytes{7, 8}));

  // Before version 5 there is no 0xFE record: the byte belongs to the body.
  Bytes v4 = header_record(4) + empty_lines(4) + Bytes{0xFE, 2, 0, 7, 8, 0};
  r = read(v4);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.find(PartKind::fe_record), nullptr);
  EXPECT_EQ(r.finding.code, FINDING_UNKNOWN_CODE);
  // The two version 4 line records take 12 bytes, so this is the first body byte, where 0xFE is
  // refused as an unknown code.
  EXPECT_EQ(r.finding.offset, 88u + 12);
}

// `offset` is the faulty byte; `record` where the record starts that the
// updater was reading when it met the fault (what its report names).
TEST(DocumentReader, FindingsAndTheirOffsets) {
  const Bytes start = header_record(6) + empty_lines(6);  // body at 100
  Bytes bad_check = header_record(6);
  // The header block starts at file offset 2 and the check word at byte 84 of it, which gives the
  // offset 86 expected below.
  bad_check[2 + 84] ^= 1;
  Bytes v7_with_v6_rule = header_record(7);
  // The two rules differ by one: version 6 makes the sum 0 and version 7 makes it 1. A word made
  // by the older rule must therefore fail.
  put_word(v7_with_v6_rule.data() + 2 + 84, header_check_word(v7_with_v6_rule.data() + 2, 6));
  Bytes v11 = header_record(11);
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
    // For a record whose length is at fault, this is the length word. With 0xE0 at 100 the length
    // is at 101 and the data at 103, so the offset is 101 and the record 103. With 0xE3 three
    // bytes come first, which moves them to 104 and 106.
    size_t offset;
    size_t record;
  } cases[] = {
      {"empty file", {}, FINDING_INVALID_HEADER, 0, 0},
      {"one byte", {0x80}, FINDING_INVALID_HEADER, 0, 0},
      {"wrong length byte", {0x80, 0x55, 2, 6}, FINDING_INVALID_HEADER, 0, 0},
      {"ends in header block", {0x80, 0x56, 2, 6, 0}, FINDING_UNEXPECTED_END, 2, 2},
      {"newer version", v11 + empty_lines(10) + Bytes{0}, FINDING_NEWER_VERSION, 3, 2},
      {"check word", bad_check + empty_lines(6) + Bytes{0}, FINDING_CHECKSUM, 86, 2},
      {"check rule of version 7", v7_with_v6_rule + empty_lines(7) + Bytes{0}, FINDING_CHECKSUM, 86, 2},
      {"check word before later faults", bad_check + Bytes{0xE2}, FINDING_CHECKSUM, 86, 2},
      {"ends after header", header_record(6), FINDING_UNEXPECTED_END, 88, 88},
      {"footer where header belongs", header_record(6) + Bytes{0xE2, 0, 0}, FINDING_UNKNOWN_CODE, 88, 88},
      {"shifted code in version 2", header_record(2) + Bytes{0x81, 0, 0}, FINDING_UNKNOWN_CODE, 88, 88},
      {"ends in lines length", header_record(6) + Bytes{0xE1, 3}, FINDING_UNEXPECTED_END, 89, 89},
      {"lines past the end", header_record(6) + Bytes{0xE1, 9, 0, 0}, FINDING_UNEXPECTED_END, 89, 91},
      {"lines above 4096", header_record(6) + Bytes{0xE1, 0x01, 0x10} + Bytes(0x1001, 0), FINDING_UNEXPECTED_END,
       89, 91},
      {"no end byte", start + text("abc"), FINDING_UNEXPECTED_END, 103, 103},
      {"header lines in body", start + text("a") + Bytes{0xE1, 0, 0, 0}, FINDING_UNKNOWN_CODE, 101, 101},
      {"operands cut off", start + Bytes{0xF4, 1, 2}, FINDING_UNEXPECTED_END, 100, 101},
      {"record length cut off", start + Bytes{0xE0, 9}, FINDING_UNEXPECTED_END, 100, 101},
      {"record past the end", start + Bytes{0xE0, 9, 0, 1, 0}, FINDING_UNEXPECTED_END, 101, 103},
      {"record above 2048", start + Bytes{0xE0, 0x01, 0x08} + Bytes(0x801, 'x') + Bytes{0}, FINDING_SIZE, 101, 103},
      {"record above 4096", start + Bytes{0xE3, 1, 2, 3, 0x01, 0x10} + Bytes(0x1001, 'x') + Bytes{0},
       FINDING_UNEXPECTED_END, 104, 106},
      {"fe record above 2048", header_record(6) + empty_lines(6) + Bytes{0xFE, 0x01, 0x08} + Bytes(0x801, 'x') +
       Bytes{0}, FINDING_SIZE, 101, 103},
      {"fe record length cut off", header_record(6) + empty_lines(6) + Bytes{0xFE, 1}, FINDING_UNEXPECTED_END, 101,
       101},
  };
  // The size cases sit just past a limit: 0x0801 is 2049 and 0x1001 is 4097. Above 2048 the
  // finding is the size; above 4096 it is an unexpected end, even though the bytes are all there.
  for (const Case& c : cases) {
    ReadResult r = read(c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.finding.code, c.code) << c.name << ": " << r.finding.what;
    EXPECT_EQ(r.finding.offset, c.offset) << c.name;
    EXPECT_EQ(r.finding.record_offset, c.record) << c.name;
    EXPECT_FALSE(r.finding.what.empty()) << c.name;
    EXPECT_STRNE(finding_text(r.finding.code), "") << c.name;
  }
}

TEST(DocumentReader, WrongCheckWordStillReadsTheRest) {
  Bytes bytes = imported_document(IMPORTED_BODY);
  // Flipping one bit changes the word for certain, whatever its value was.
  bytes[2 + 84] ^= 0x10;
  ReadResult r = read(bytes);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.finding.code, FINDING_CHECKSUM);
  EXPECT_FALSE(r.check_word_matches);
  EXPECT_NE(r.find(PartKind::end), nullptr);
  // Seven codes and two texts, "Hello" and the count byte joined with "world".
  EXPECT_EQ(r.body().size(), 9u);
}

TEST(DocumentReader, EveryTruncationIsAnUnexpectedEnd) {
  const Bytes whole = updated_document(UPDATED_BODY);
  // Stops one short of the full length, so the longest cut lacks just the end byte. With fewer
  // than two bytes there is no complete tag and length, which counts as an invalid header.
  for (size_t n = 0; n < whole.size(); ++n) {
    Bytes cut(whole.begin(), whole.begin() + n);
    ReadResult r = read(cut);
    ASSERT_FALSE(r.ok) << n;
    EXPECT_EQ(r.finding.code, n < 2 ? FINDING_INVALID_HEADER : FINDING_UNEXPECTED_END) << n;
    EXPECT_LE(r.finding.offset, n) << n;
    EXPECT_EQ(r.find(PartKind::end), nullptr) << n;
  }
}

// A document far longer than the reader's window, with records and text
// runs across every block boundary, read whole and through reads of a few
// bytes: the same parts at the same offsets, and memory that does not grow.
TEST(DocumentReader, LongDocumentsThroughAWindow) {
  Bytes body = code(0xF4, FORMAT_A);
  // Text lengths run from 0 to 96, so codes also meet with no text between them. The 0xE0 records
  // hold 0x0800 = 2048 bytes, the largest length not refused for its size.
  for (int i = 0; body.size() < 300 * 1024; ++i) {
    body = body + text(std::string(static_cast<size_t>(i % 97), 'a' + i % 26)) + code(0xE4);
    if (i % 50 == 0) body = body + code(0xE0, {0x00, 0x08}) + Bytes(0x800, static_cast<uint8_t>(i));
    if (i % 7 == 0) body = body + code(0xF2, {static_cast<uint8_t>(i)});
  }
  const Bytes bytes = updated_document(body);
  ReadResult whole = read(bytes);
  ASSERT_TRUE(whole.ok) << whole.finding.what;
  // One byte at a time splits every record and length word; 7 and 4099 make the cuts fall at
  // shifting places.
  for (size_t piece : {1u, 7u, 4099u}) {
    ReadResult pieces = read(bytes, piece);
    ASSERT_TRUE(pieces.ok) << piece;
    ASSERT_EQ(pieces.parts.size(), whole.parts.size()) << piece;
    for (size_t i = 0; i < whole.parts.size(); ++i) {
      EXPECT_EQ(pieces.parts[i].offset, whole.parts[i].offset) << piece << " " << i;
      EXPECT_EQ(pieces.parts[i].bytes, whole.parts[i].bytes) << piece << " " << i;
    }
  }
  Bytes all;
  for (const Seen* item : whole.body()) {
    if (item->kind == PartKind::code) all.push_back(item->code);
    all.insert(all.end(), item->bytes.begin(), item->bytes.end());
  }
  // Putting codes, operands and text back together must give the body again, so no byte was lost,
  // doubled or moved.
  EXPECT_EQ(all, body);
  // Runs hold the same body, cut at the same codes, whether the reader or
  // the caller finds their ends.
  for (ReadOptions options : {ReadOptions{.runs = true}, ReadOptions{.runs = true, .open_runs = true}}) {
    for (size_t piece : {SIZE_MAX, size_t{7}}) {
      ReadResult runs = read(bytes, piece, options);
      ASSERT_TRUE(runs.ok) << options.open_runs << " " << piece;
      Bytes from_runs;
      for (const Seen& item : runs.parts) {
        // A code part keeps its code apart from its operands, while a run holds the body's bytes
        // as they are, so only the former needs its code put back.
        if (item.kind == PartKind::code) from_runs.push_back(item.code);
        if (item.kind == PartKind::code || item.kind == PartKind::run)
          from_runs.insert(from_runs.end(), item.bytes.begin(), item.bytes.end());
      }
      EXPECT_EQ(from_runs, body) << options.open_runs << " " << piece;
      EXPECT_EQ(runs.find(PartKind::end)->offset, whole.find(PartKind::end)->offset);
    }
  }

  // Driven directly, since read() does not give access to the reader's window.
  DocumentReader reader;
  MemoryCursor cursor{.data = bytes.data(), .size = bytes.size()};
  start_reading(reader, memory_source(cursor));
  Part part;
  while (next_part(reader, part)) {
  }
  // The document is over 300 KiB, so a window that held all of it would fail this bound.
  EXPECT_LT(reader.window.capacity(), 80u * 1024);
}

// A failing source must not pass for the end of the input: the finding has its own code and
// carries the errno value.
TEST(DocumentReader, AReadErrorEndsTheReading) {
  int fd = -1;  // reads fail with EBADF
  ReadFinding finding;
  EXPECT_FALSE(read_document(file_source(fd), finding));
  EXPECT_EQ(finding.code, FINDING_READ_ERROR);
  EXPECT_EQ(finding.error, EBADF);
}

// The first document closes a format and leaves another open; the second has a 0xEF with no 0xF5
// after it.
TEST(UpdatedDocumentCheck, AcceptsWhatTheUpdaterWrites) {
  Bytes bytes = updated_document(UPDATED_BODY);
  ReadFinding finding;
  EXPECT_TRUE(check_updated_document(bytes.data(), bytes.size(), finding)) << finding.what;
  // The last format may stay open; a lone 0xEF is fine.
  bytes = updated_document(code(0xF4, FORMAT_A) + code(0xEF) + text("a"));
  EXPECT_TRUE(check_updated_document(bytes.data(), bytes.size(), finding)) << finding.what;
}

TEST(UpdatedDocumentCheck, RefusesWhatTheUpdaterNeverWrites) {
  // The plain reader fills in missing strings, but this check wants all ten, so nine are refused.
  Bytes nine_lines = header_record(10) + lines_record(CODE_HEADER_STRINGS, 10, std::vector<std::string>(9)) +
                     lines_record(CODE_FOOTER_STRINGS, 10, std::vector<std::string>(10)) + FE_DEFAULT +
                     E0_RECORD + code(0xF4, FORMAT_A) + Bytes{0};
  Bytes no_fe = header_record(10) + empty_lines(10) + E0_RECORD + code(0xF4, FORMAT_A) + Bytes{0};
  Bytes bad_e0 = header_record(10) + empty_lines(10) + FE_DEFAULT + Bytes{0xE0, 4, 0, 0xDF, 0x02, 0x30, 0xD1} +
                 code(0xF4, FORMAT_A) + Bytes{0};
  Bytes old_byte_56 = updated_document(code(0xF4, FORMAT_A));
  old_byte_56[2 + 56] = 3;
  // Byte 56 is covered by the sum. Without a new check word the finding would be the checksum and
  // not the changed byte.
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
  // Most cases can be read without fault and break only a rule of the updater. In the last one
  // 0xF6 needs three operands but finds 1 and the end byte, so the reader's own finding comes
  // through.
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
  // The reader takes a 0xFE record from version 5 on, so a version 6 document with one is readable
  // and only this check refuses it.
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
  // 0xFA is read without an operand, so the 0xFF after it counts as a code of its own with operand
  // 1, and that is refused.
  for (const Case& c : cases) {
    ReadFinding finding;
    EXPECT_FALSE(check_imported_document(c.bytes.data(), c.bytes.size(), finding)) << c.name;
    EXPECT_EQ(finding.code, FINDING_NOT_AS_WRITTEN) << c.name << ": " << finding.what;
  }
}

}  // namespace
}  // namespace format
