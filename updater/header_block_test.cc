/*
 * Checks how an old header block becomes a version-10 block, by converting small whole documents
 * and looking at single bytes of the resulting header. new_block builds a block from a version and
 * a list of changed bytes and hands back the converted block without its record prefix, so the
 * offsets in the tables count from the start of the block. document_with takes a finished block
 * instead, for tests that need a particular check word or version. The margin test calls
 * shrink_margin_by_two directly on a prepared staging area.
 */
#include "updater/header_block.h"

#include <gtest/gtest.h>

#include "tests/document_builder.h"
#include "updater/conversion_fixture.h"

namespace updater {
namespace {

using test_support::Bytes;
using test_support::OldDocument;
using Changes = std::vector<std::pair<size_t, uint8_t>>;

// The version is read from the block itself, so that the rest of the document is built for the
// version its header claims.
Bytes document_with(const Bytes& block) {
  OldDocument d;
  d.version = block[format::header::format_version];
  d.block = block;
  return test_support::build_document(d);
}

// Converts a small document of the version whose block has the changes, and
// returns the new header block (empty when the conversion failed).
Bytes new_block(int version, const Changes& changes) {
  OldDocument d;
  d.version = version;
  d.block = test_support::old_header_block(version, changes);
  d.body = test_support::text_bytes("x");
  Converted c = convert_bytes(test_support::build_document(d));
  EXPECT_EQ(c.result, 0);
  // An empty result tells the caller that there is no block to index.
  if (c.result != 0 || c.output.size() < format::HEADER_RECORD_SIZE) return {};
  EXPECT_EQ(c.output[0], 0x80);
  EXPECT_EQ(c.output[1], 0x56);
  return Bytes(c.output.begin() + 2, c.output.begin() + format::HEADER_RECORD_SIZE);
}

TEST(HeaderBlock, FieldsTakenFromTheOldBlock) {
  // Each row lists changed old bytes and the new bytes to compare, as offset and value; other
  // bytes are not looked at. Version 0 packs five nibbles: 11, 0, 15, 4, 15 give 0x0B, 0x4F and
  // 0x0F. Lines that find no room in the margin or the text are added to the page length in 8
  // bits, so 255 + 2 becomes 1. An alternating page number adds 0x10 to the options, turning 0x01
  // into 0x11 in version 3.
  struct Case {
    const char* what;
    int version;
    Changes old_bytes;
    Changes expected;
  } cases[] = {
      {"version 0 nibbles", 0, {{3, 11}, {4, 0}, {5, 15}, {6, 4}, {7, 15}},
       {{3, 0x0B}, {4, 0x4F}, {5, 0x0F}, {6, 0}, {7, 0}}},
      {"version 1 attribute bytes", 1, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}},
       {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}}},
      {"no date", 6, {{52, 0}}, {{52, 1}}},
      {"date style 1", 6, {{52, 1}}, {{52, 2}}},
      {"date style 2", 6, {{52, 2}}, {{52, 3}}},
      {"date style 200", 6, {{52, 200}}, {{52, 3}}},
      {"tabs and copied bytes", 6, {{8, 0x11}, {39, 0x22}, {45, 7}, {53, 8}, {59, 9}, {62, 10}},
       {{8, 0x11}, {39, 0x22}, {45, 7}, {53, 8}, {59, 9}, {62, 10}}},
      {"page number in the header, wide top margin", 6, {{56, 8}, {60, 3}, {51, 40}, {63, 66}},
       {{60, 1}, {51, 40}, {63, 66}}},
      {"page number in the footer, text lines give way", 6, {{56, 3}, {61, 1}, {51, 40}},
       {{61, 0}, {51, 39}}},
      {"few text lines: the page grows", 6, {{56, 3}, {61, 1}, {51, 5}, {63, 66}},
       {{61, 0}, {51, 5}, {63, 67}}},
      {"no bottom margin: the page grows by two", 6, {{56, 3}, {61, 0}, {51, 5}, {63, 66}},
       {{61, 0}, {63, 68}}},
      {"header page number, no top margin", 6, {{56, 7}, {60, 0}, {51, 4}, {63, 255}},
       {{60, 0}, {51, 4}, {63, 1}}},
      {"position above 10 counts as header", 6, {{56, 11}, {60, 5}, {61, 5}}, {{60, 3}, {61, 5}}},
      {"no page number: margins kept", 6, {{56, 0}, {60, 3}, {61, 1}}, {{60, 3}, {61, 1}}},
      {"version 2, footer alternating", 2, {{56, 4}, {71, 1}, {72, 1}}, {{71, 0x10}, {72, 0}}},
      {"version 2, header alternating", 2, {{56, 9}, {71, 1}, {72, 1}}, {{71, 0}, {72, 0}}},
      {"version 3, header alternating", 3, {{56, 9}, {72, 0x01}}, {{72, 0x11}, {71, 0}}},
      {"version 3, footer alternating", 3, {{56, 5}, {71, 0x02}}, {{71, 0x12}, {72, 0}}},
      {"version 3 has no indent", 3, {{69, 4}, {70, 1}}, {{69, 0}, {70, 0}}},
      {"version 4 indent, defaults behind", 4, {{69, 4}, {70, 1}, {73, 7}, {74, 8}, {75, 9}, {76, 1}},
       {{69, 4}, {70, 1}, {73, 4}, {74, 0}, {75, 3}, {76, 6}, {77, 0}, {83, 0}}},
      {"version 5 keeps 73 and 75", 5, {{73, 7}, {74, 8}, {75, 9}}, {{73, 7}, {74, 0}, {75, 9}}},
      {"bytes always reset", 9,
       {{2, 9}, {56, 1}, {61, 9}, {64, 1}, {76, 0x55}, {77, 0x55}, {80, 0x55}, {83, 0x55}},
       {{0, 2}, {1, 10}, {2, 0}, {56, 1}, {64, 0}, {76, 6}, {77, 0}, {80, 0}, {83, 0}}},
  };
  for (const Case& c : cases) {
    Bytes block = new_block(c.version, c.old_bytes);
    // Stops the test here, because indexing an empty block below would read out of bounds.
    ASSERT_EQ(block.size(), format::HEADER_BLOCK_SIZE) << c.what;
    for (const auto& [offset, value] : c.expected) {
      EXPECT_EQ(block[offset], value) << c.what << ", byte " << offset;
    }
    // The check word must have been computed after the last change to the block, including the
    // options and page length bytes that are altered after being copied.
    EXPECT_TRUE(format::header_check_matches(block.data())) << c.what;
  }
}

TEST(HeaderBlock, CheckWordTargetFollowsTheVersion) {
  Bytes block = test_support::old_header_block(9);
  EXPECT_EQ(convert_bytes(document_with(block)).result, 0);
  block[format::header::format_version] = 6;  // same bytes, target now 0
  Converted c = convert_bytes(document_with(block));
  EXPECT_EQ(c.result, RESULT_CHECKSUM_ERROR);
  // The reported position is still that of the 86-byte block behind the two prefix bytes, since
  // the check fails before anything more is taken.
  EXPECT_EQ(c.offset, 2);
  EXPECT_EQ(c.block_size, 86);
  EXPECT_EQ(c.last_record, 0);
  EXPECT_TRUE(c.output.empty());
}

TEST(HeaderBlock, CurrentVersionsAreLeftAlone) {
  for (int version : {10, 11, 255}) {
    Bytes block = test_support::old_header_block(version);
    // Byte 84 is the low half of the check word. The version is compared before the check word, so
    // a damaged one still gives "already current" and not a checksum error.
    block[84] ^= 0x5A;  // whatever the check word
    Converted c = convert_bytes(document_with(block));
    EXPECT_EQ(c.result, RESULT_ALREADY_CURRENT) << version;
    EXPECT_TRUE(c.output.empty()) << version;
  }
}

TEST(HeaderBlock, ShrinkMarginByTwo) {
  struct Case {
    uint8_t margin, text_lines;
    uint8_t new_margin, new_text_lines;
    int returned;
  } cases[] = {{5, 50, 3, 50, 0}, {2, 50, 0, 50, 0}, {1, 50, 0, 49, 0}, {0, 50, 0, 48, 0},
               {1, 6, 0, 5, 0},   {1, 5, 0, 5, 1},   {0, 5, 0, 5, 2},   {0, 0, 0, 0, 2}};
  for (const Case& c : cases) {
    // The input is the margin byte alone; taking it makes it the current record, which is where
    // shrink_margin_by_two reads.
    ConversionFixture f({c.margin});
    take_record(f.rs, 1);
    f.buffers.staging[2 + format::header::text_lines] = c.text_lines;
    // Stages the moment when the top margin, byte 60, is due: 62 bytes are used, counting the
    // prefix, and the free space has to agree with that.
    f.rs.streams.staging_position = 2 + 60;
    f.rs.streams.staging_free = STAGING_SIZE - 62;
    // Margin 1 with 6 text lines lacks one line, which the text gives, leaving 5 and returning 0.
    // With only 5 text lines the text is left alone and the 1 is returned.
    EXPECT_EQ(shrink_margin_by_two(f.rs), c.returned) << int(c.margin) << "/" << int(c.text_lines);
    EXPECT_EQ(f.buffers.staging[62], c.new_margin);
    EXPECT_EQ(f.buffers.staging[2 + format::header::text_lines], c.new_text_lines);
    // The old byte is consumed on every path, which convert_header_block needs to stay in step
    // with the following fields.
    EXPECT_EQ(f.rs.streams.record, 1u);
  }
}

}  // namespace
}  // namespace updater
