/*
 * Runs whole documents through convert_document on the in-memory disk and checks the result code,
 * the output bytes and the position reported for a failure. Most inputs come from document(),
 * which wraps a body in an otherwise default old document; the tests then cut it short, alter a
 * byte or plant a code that the conversion must refuse. convert_bytes makes a new fixture for each
 * input, and that resets the disk, so cases do not depend on one another or on their order. Only
 * the read and write failures use the fixture directly, because the fault has to be set between
 * its construction and the conversion.
 */
#include "updater/convert_document.h"

#include <gtest/gtest.h>

#include "tests/document_builder.h"
#include "updater/body.h"
#include "updater/conversion_fixture.h"

namespace updater {
namespace {

using test_support::Bytes;
using test_support::cat;
using test_support::OldDocument;

// Where the body starts in a document made by the builder with empty
// three-line records and no 0xFE record.
constexpr uint16_t BODY_AT = format::HEADER_RECORD_SIZE + 6 + 6;

// With end_byte false the input stops right after the body, so the conversion runs out of data
// there instead of meeting the byte that ends a body.
Bytes document(int version, const Bytes& body, bool shift = true, bool end_byte = true) {
  OldDocument d;
  d.version = version;
  d.body = body;
  d.shift_body = shift;
  d.end_byte = end_byte;
  return test_support::build_document(d);
}

// The size must not exceed that of the bytes, since the end iterator is computed without a check.
Bytes cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

TEST(ConvertDocument, FailuresAndTheirDiagnostics) {
  const Bytes good = document(6, {'x'});
  Bytes wrong_check = good;
  // Skips the two record prefix bytes to reach byte 40 of the block. The tag and length still
  // match, so the header is recognised and only the check word comparison can fail.
  wrong_check[2 + 40] ^= 1;
  Bytes not_a_header = good;
  not_a_header[1] = 0x57;
  struct Case {
    const char* what;
    Bytes input;
    int result;
    // Where the failing take stood: the last record code reached (0 while still in the header),
    // the file offset of the bytes asked for and how many were asked for. For a file cut at 92,
    // the header lines record has its code at 88 and its length at 89 and 90, so its three bytes
    // of lines are wanted at 91: 0xE1, 91, 3. Text does not change the last code, so a body of
    // plain text that ends early still reports 0xE2.
    uint16_t last_record, offset, block_size;
  } cases[] = {
      {"empty file", {}, RESULT_INVALID_HEADER, 0, 0, 2},
      {"one byte", {0x80}, RESULT_INVALID_HEADER, 0, 0, 2},
      {"wrong block length", not_a_header, RESULT_INVALID_HEADER, 0, 0, 2},
      {"ends inside the header block", cut(good, 12), RESULT_UNEXPECTED_END, 0, 2, 86},
      {"ends right after the header block", cut(good, 88), RESULT_UNEXPECTED_END, 0, 88, 1},
      {"wrong check word", wrong_check, RESULT_CHECKSUM_ERROR, 0, 2, 86},
      {"ends inside the header lines' length", cut(good, 90), RESULT_UNEXPECTED_END, 0xE1, 89, 2},
      {"ends inside the header lines", cut(good, 92), RESULT_UNEXPECTED_END, 0xE1, 91, 3},
      {"no footer record", cut(good, 94), RESULT_UNEXPECTED_END, 0xE1, 94, 1},
      {"ends inside the footer lines", cut(good, 98), RESULT_UNEXPECTED_END, 0xE2, 97, 3},
      {"ends before the end byte", document(6, {'a', 'b'}, true, false), RESULT_UNEXPECTED_END,
       0xE2, BODY_AT + 2, 1},
      {"ends inside an operand record", document(6, {'a', 0xF6, 1}, true, false),
       RESULT_UNEXPECTED_END, 0xF6, BODY_AT + 2, 3},
      {"header lines code in the body", document(6, {'a', 0xE1, 0, 0}), RESULT_UNKNOWN_CODE, 0xE1,
       BODY_AT + 1, 1},
      {"footer lines code in the body", document(2, {0xE2}), RESULT_UNKNOWN_CODE, 0xE2, BODY_AT, 1},
      {"0xFE in the body of version 6", document(6, {'a', 'b', 0xFE}), RESULT_UNKNOWN_CODE, 0xFE,
       BODY_AT + 2, 1},
      {"0xFE in the body of version 1", document(1, {0xFE}), RESULT_UNKNOWN_CODE, 0xFE, BODY_AT, 1},
      {"record too long to copy", document(6, cat({{'a', 0xE0}, test_support::word_bytes(2049), Bytes(2049, 1)})),
       RESULT_INVALID_SIZE, 0xE0, BODY_AT + 4, 2049},
      {"record longer than a block", document(6, cat({{0xE3, 0, 0, 0}, test_support::word_bytes(4097), Bytes(4097, 1)})),
       RESULT_UNEXPECTED_END, 0xE3, BODY_AT + 6, 4097},
      {"record of a whole block", document(6, cat({{0xE0}, test_support::word_bytes(4096), Bytes(4096, 1)})),
       RESULT_INVALID_SIZE, 0xE0, BODY_AT + 3, 4096},
      {"format end after a return, cut short", document(6, {0xEF, 0xF5, 1}, true, false),
       RESULT_UNEXPECTED_END, 0xF5, BODY_AT + 2, 5},
  };
  for (const Case& c : cases) {
    Converted r = convert_bytes(c.input);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.last_record, c.last_record) << c.what;
    EXPECT_EQ(r.offset, c.offset) << c.what;
    EXPECT_EQ(r.block_size, c.block_size) << c.what;
    EXPECT_TRUE(r.output.empty()) << c.what << ": a failed file writes nothing";
  }
}

TEST(ConvertDocument, EveryTruncationEndsCleanly) {
  // This document has a 0xFE record, so its body does not start at BODY_AT. Its body mixes text,
  // codes with operands of fixed size and records that carry their own length, so that the cuts
  // fall inside each of these forms.
  OldDocument d;
  d.version = 6;
  d.header_lines = {"a%b", "", "c"};
  d.footer_lines = {"f"};
  d.fe_data = Bytes{1, 2, 3};
  d.body = cat({{0xF4, 70, 5, 0x10, 0, 0, 'x', 0xF1, 0, 0xE0, 2, 0, 9, 9, 0xE3, 0, 0, 0, 1, 0, 7},
                {0xFC}, Bytes(23, 4), {0xEF, 0xF5, 70, 5, 0x10, 0, 0, 0xFA, 3, 'y'}});
  const Bytes whole = test_support::build_document(d);
  // The uncut document must convert, or the failures below could come from something other than
  // the cut.
  ASSERT_EQ(convert_bytes(whole).result, 0);
  for (size_t size = 0; size < whole.size(); ++size) {
    Converted r = convert_bytes(cut(whole, size));
    // With fewer than two bytes the tag and length cannot both be taken, which convert_document
    // reports as an invalid header. From two bytes on the header is recognised and the missing
    // data is an unexpected end, down to the last cut, which lacks only the end byte.
    EXPECT_EQ(r.result, size < 2 ? RESULT_INVALID_HEADER : RESULT_UNEXPECTED_END) << size;
    EXPECT_TRUE(r.output.empty()) << size;
  }
}

TEST(ConvertDocument, OffsetWrapsInLargeDocuments) {
  // A failure in a record that starts at 65536 + k reports k.
  const uint16_t k = 40;
  // The text is 65536 + 40 - 100 = 65476 bytes long, so the 0xE2 behind it lies at 100 + 65476 =
  // 65576, which the 16-bit offset holds as 40.
  Bytes text(65536 + k - BODY_AT, 'a');
  Converted r = convert_bytes(document(6, cat({text, {0xE2}})));
  EXPECT_EQ(r.result, RESULT_UNKNOWN_CODE);
  EXPECT_EQ(r.offset, k);
}

TEST(ConvertDocument, DiagnosticsExactAfterLongStretches) {
  // Lines of text and codes carried in bulk past the ends of the read and
  // write buffers, then a code that has no place in a body, at every distance
  // from a read buffer's end: its offset, block size and code are those of
  // the byte itself.
  const Bytes line = {'w', 'o', 'r', 'd', 0xE4, 's', 0xF1, 0x20, 'x', 0xF6, 1, 2, 3, 0xF3, 9,
                      'y', 0xE9, 'z', 0xF0};
  for (size_t extra = 0; extra < 2 * line.size() + 9; ++extra) {
    // The 19-byte line is repeated until the body has 8075 bytes, which puts the refused code at
    // offset 8175 + extra. As extra runs from 0 to 46, the code moves across offset 8192, the end
    // of the second 4096 bytes, reaching it at extra = 17.
    Bytes body;
    while (body.size() < 2 * 4096 - BODY_AT - line.size()) body = cat({body, line});
    body = cat({body, Bytes(extra, 'q'), {0xE1}});
    Converted r = convert_bytes(document(6, body, false));
    EXPECT_EQ(r.result, RESULT_UNKNOWN_CODE) << extra;
    EXPECT_EQ(r.offset, BODY_AT + body.size() - 1) << extra;
    EXPECT_EQ(r.block_size, 1) << extra;
    EXPECT_EQ(r.last_record, 0xE1) << extra;
  }
}

TEST(ConvertDocument, TextBytesVersionTenWouldReadAsCodesAreRefused) {
  // In versions 0 and 1 the bytes 0xE0..0xFF are text; version 10 would take
  // them for codes, so such a document cannot be carried over.
  for (int version : {0, 1}) {
    for (uint8_t b : {uint8_t{0xE0}, uint8_t{0xE4}, uint8_t{0xFF}}) {
      // Shifting is off, so b stands in the file as given. It is the second byte of the body,
      // hence the offset BODY_AT + 1.
      Converted r = convert_bytes(document(version, {'a', b, 'c'}, false));
      EXPECT_EQ(r.result, RESULT_UNKNOWN_CODE) << version << "/" << int(b);
      EXPECT_EQ(r.last_record, b);
      EXPECT_EQ(r.offset, BODY_AT + 1);
      EXPECT_TRUE(r.output.empty());
    }
  }
  // An operand in that range is no text byte and goes through.
  EXPECT_EQ(convert_bytes(document(1, {0xF2, 0xE9})).result, 0);
}

TEST(ConvertDocument, ReadAndWriteFailures) {
  using platform::MemoryOp;
  // A failed first read gives an invalid header because convert_document replaces the result of
  // its first take; later failures keep their own code. The row with count_ makes no call fail and
  // limits only the disk space.
  struct Case {
    const char* what;
    MemoryOp op;
    size_t nth;
    long space_left;
    int result;
  } cases[] = {
      {"first read fails", MemoryOp::read, 1, -1, RESULT_INVALID_HEADER},
      {"a later read fails", MemoryOp::read, 2, -1, RESULT_READ_ERROR},
      {"write fails", MemoryOp::write, 1, -1, RESULT_WRITE_ERROR},
      {"disk full", MemoryOp::count_, 0, 100, RESULT_DISK_FULL},
  };
  // At 5101 bytes the input needs more than one 4096-byte read, and its output is far larger than
  // the 100 bytes of the disk-full case.
  const Bytes input = document(6, Bytes(5000, 'a'));
  for (const Case& c : cases) {
    // The fixture comes first because its constructor resets the memory disk and opens the files;
    // the fault and the space limit are meant for the conversion alone.
    ConversionFixture f(input);
    if (c.op != MemoryOp::count_) platform::fail_memory_call(c.op, c.nth);
    platform::memory_disk().space_left = c.space_left;
    convert_document(f.rs);
    EXPECT_EQ(f.result(), c.result) << c.what;
  }
}

TEST(ConvertDocument, WholeVersionOneDocument) {
  OldDocument d;
  d.version = 1;
  d.block = test_support::old_header_block(1, {{format::header::page_number_position, 3},
                                               {format::header::bottom_margin, 4}});
  d.header_lines = {"Report", "", ""};
  d.footer_lines = {"", "", ""};
  // Formats in version 1 have three operand bytes. The expected output has five, the added two
  // being zero, both at 0xF4 and at the 0xF5 behind the return.
  d.body = {0xF4, 60, 5, 0x10, 'H', 'i', 0xEF, 0xF5, 60, 5, 0x10, 0xF2, 0x08, 'o'};
  Converted r = convert_bytes(test_support::build_document(d));
  ASSERT_EQ(r.result, 0);
  // The expected block starts from the same old block, and only the bytes the conversion changes
  // are then set. Position 3 puts the page number in the footer, so the bottom margin goes from 4
  // to 2 and the footer gains a blank line and the page-number line.
  Bytes block = test_support::old_header_block(1, {{format::header::page_number_position, 3},
                                                   {format::header::bottom_margin, 4}});
  block[1] = 10;
  block[format::header::date_style] = 1;
  block[format::header::page_number_position] = 1;
  block[format::header::bottom_margin] = 2;
  // Version 1 gives none of the bytes 69 to 83: the indent counts from version 4, the options from
  // 3, and bytes 73 and 75 from 5.
  for (size_t i = 69; i < 84; ++i) block[i] = format::VERSION10_DEFAULTS[i];
  // Must come after all other changes to the block, since the check word depends on them.
  format::set_check_word(block.data(), 10);
  const Bytes expected = cat({
      test_support::header_record(block),
      test_support::new_lines_record(0xE1, {"Report"}),
      test_support::new_lines_record(0xE2, {"", "%C%P"}),
      test_support::default_fe_record(),
      test_support::e0_record(E0_RECORD_X),
      {0xF4, 60, 5, 0x10, 0, 0, 'H', 'i', 0xEF, 0xF5, 60, 5, 0x10, 0, 0, 0xF2, 0x08, 'o', 0},
  });
  EXPECT_EQ(r.output, expected);
}

}  // namespace
}  // namespace updater
