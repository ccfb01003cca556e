/*
 * Pins the stored layouts of the format helpers by building or copying small byte blocks and
 * comparing single bytes, words and counts. Each test owns its data; the shared default header is
 * only read, and is copied before a check word is written into it.
 */
#include "format/format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace format {
namespace {

TEST(CheckWord, TargetsDependOnVersion) {
  // A block that is zero but for its tag and version.
  struct Case {
    uint8_t version, low, high;
  } cases[] = {{10, 0xF5, 0xFF}, {6, 0xF8, 0xFF}, {7, 0xF8, 0xFF}};
  for (const Case& c : cases) {
    HeaderBlock block = {};
    block[0] = 2;
    block[1] = c.version;
    // The word is stored low byte first. Adding the two nonzero bytes gives, modulo 65536, 2 + 6 +
    // 0xFFF8 = 0 for version 6, but 2 + 7 + 0xFFF8 = 1 and 2 + 10 + 0xFFF5 = 1.
    set_check_word(block, c.version);
    EXPECT_EQ(block[84], c.low) << int(c.version);
    EXPECT_EQ(block[85], c.high) << int(c.version);
    EXPECT_TRUE(header_check_matches(block));
  }
}

TEST(CheckWord, RuleOfOtherVersionFails) {
  HeaderBlock block = {};
  block[0] = 2;
  block[1] = 7;
  // The check gets no version argument, so it has to pick the rule from block[1], which disagrees
  // here.
  put_word(block + 84, header_check_word(block, 6));
  EXPECT_FALSE(header_check_matches(block));
  block[1] = 6;
  put_word(block + 84, header_check_word(block, 7));
  EXPECT_FALSE(header_check_matches(block));
}

TEST(CheckWord, DefaultsCheckAfterRecompute) {
  HeaderBlock block;
  std::memcpy(block, VERSION10_DEFAULTS, sizeof block);
  set_check_word(block, 10);
  EXPECT_TRUE(header_check_matches(block));
  EXPECT_EQ(block[header::page_length], 66);
  EXPECT_EQ(block[header::text_lines], 56);
  EXPECT_EQ(block[76], 6);
}

TEST(TabStops, DefaultsAndMasks) {
  // Runs past column 127, the table's last, so columns outside it must read as no stop.
  for (int c = 0; c < 140; ++c) {
    bool expected = c == 10 || c == 20 || c == 30 || c == 40 || c == 50;
    EXPECT_EQ(is_tab_stop(VERSION10_DEFAULTS, c), expected) << c;
  }
  HeaderBlock block = {};
  // Each word covers eight columns: 9 = 8 * 1 + 1 lands in word 1, 57 in word 7, always as the
  // second column, hence the same mask.
  for (int c : {9, 17, 25, 33, 41, 49, 57}) set_tab_stop(block, c);
  EXPECT_EQ(get_word(block + 8), 0);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(get_word(block + 8 + 2 * k), 0x1000) << k;
  set_tab_stop(block, 128);  // outside the table: no effect
  // Column 128 would fall in word 16, at 8 + 2 * 16 = 40.
  EXPECT_EQ(get_word(block + 40), 0);
}

TEST(CodeShapes, OperandCounts) {
  struct Case {
    uint8_t code;
    int version;
    OperandShape shape;
    uint8_t count;
  } cases[] = {
      {CODE_E0_RECORD, 6, OperandShape::word_record, 0},
      {CODE_E3_RECORD, 6, OperandShape::e3_record, 3},
      {CODE_SPACE, 6, OperandShape::none, 0},
      {CODE_SPACE_N, 6, OperandShape::none, 0},
      {CODE_ATTRIBUTES, 6, OperandShape::fixed, 1},
      {CODE_F6, 6, OperandShape::fixed, 3},
      {CODE_FORMAT_BEGIN, 3, OperandShape::fixed, 3},
      {CODE_FORMAT_END, 4, OperandShape::fixed, 5},
      {CODE_FC_BLOCK, 6, OperandShape::fixed, 23},
      {CODE_FD_BLOCK, 6, OperandShape::fixed, 86},
      {CODE_FF, 6, OperandShape::fixed, 1},
  };
  for (const Case& c : cases) {
    CodeShape s = code_shape(c.code, c.version);
    EXPECT_EQ(s.shape, c.shape) << std::hex << int(c.code);
    EXPECT_EQ(s.count, c.count) << std::hex << int(c.code);
  }
}

TEST(ParagraphFormatCodec, RoundTripAndShortForm) {
  ParagraphFormat f{65, 5, 0x10, -3};
  uint8_t bytes[5];
  encode_format(f, bytes);
  // -3 is 0xFFFD, low byte first.
  EXPECT_EQ(bytes[3], 0xFD);
  EXPECT_EQ(bytes[4], 0xFF);
  ParagraphFormat g = decode_format(bytes, 6);
  EXPECT_EQ(g.indent, -3);
  // Version 3 formats have three bytes, so the indent bytes are ignored.
  EXPECT_EQ(decode_format(bytes, 3).indent, 0);
}

}  // namespace
}  // namespace format
