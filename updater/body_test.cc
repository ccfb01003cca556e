#include "updater/body.h"

#include <gtest/gtest.h>


#include "tests/document_builder.h"
#include "updater/conversion_fixture.h"

namespace updater {
namespace {

using test_support::Bytes;
using test_support::cat;
using test_support::OldDocument;

constexpr uint8_t F4 = format::CODE_FORMAT_BEGIN;
constexpr uint8_t F5 = format::CODE_FORMAT_END;
constexpr uint8_t EF = format::CODE_HARD_RETURN;
const Bytes DEFAULT_FORMAT = {65, 5, 0x10, 0, 0};
const Bytes A = {70, 10, 0x20, 3, 0};
const Bytes B = {60, 1, 0x11, 0xFE, 0xFF};

struct Split {
  int result = 0;
  Bytes fe, e0, body;  // body with its end byte
  uint16_t last_record = 0;
};

// Where the 0xFE record begins in a converted document: after the header
// record and the two lines records.
size_t fe_at(const Bytes& output) {
  size_t at = format::HEADER_RECORD_SIZE;
  for (int i = 0; i < 2; ++i) at += 3 + format::get_word(&output[at + 1]);
  return at;
}

constexpr size_t E0_SIZE = 7;

// Where the body begins: after the 0xFE and 0xE0 records.
size_t body_at(const Bytes& output) {
  const size_t at = fe_at(output);
  return at + 3 + format::get_word(&output[at + 1]) + E0_SIZE;
}

// Converts and cuts the output after the lines records into the 0xFE record,
// the 0xE0 record and the body.
Split convert_split(const Bytes& document) {
  Converted c = convert_bytes(document);
  Split s{c.result, {}, {}, {}, c.last_record};
  if (c.result != 0) return s;
  const size_t fe = fe_at(c.output);
  const size_t body = body_at(c.output);
  s.fe.assign(c.output.begin() + fe, c.output.begin() + body - E0_SIZE);
  s.e0.assign(c.output.begin() + body - E0_SIZE, c.output.begin() + body);
  s.body.assign(c.output.begin() + body, c.output.end());
  return s;
}

Split convert_body_of(int version, const Bytes& body) {
  OldDocument d;
  d.version = version;
  d.body = body;
  return convert_split(test_support::build_document(d));
}

Bytes counted(size_t n, uint8_t first = 1) {
  Bytes bytes;
  for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
  return bytes;
}

// Text is copied in runs, several bytes judged at once: a code byte (the
// lowest and highest of them too), the end byte or a text value at the edges
// of the text range (0x01, 0x7F, 0x80, 0xDF) at any place of such a run, among
// text of any value, is still judged as a single byte would be.
TEST(Body, CodesAndEndFoundAnywhereInARunOfText) {
  const Bytes open_default = cat({{F4}, DEFAULT_FORMAT});
  for (uint8_t fill : {uint8_t{'a'}, uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xDF}}) {
    for (size_t at = 0; at < 20; ++at) {
      Bytes text(24, fill);
      // Codes that are copied as they stand (0xFF with one operand, 0xE0
      // with a length of 0 after it).
      for (uint8_t code : {uint8_t{0xE0}, uint8_t{0xE4}, uint8_t{0xFA}, uint8_t{0xFF}}) {
        text = Bytes(24, fill);
        text[at] = code;
        if (code == 0xE0) text[at + 1] = text[at + 2] = 0;
        Split s = convert_body_of(6, cat({text, {0}}));
        EXPECT_EQ(s.result, 0) << int{fill} << " " << at << " " << int{code};
        EXPECT_EQ(s.body, cat({open_default, text, {0}})) << int{fill} << " " << at << " " << int{code};
        EXPECT_EQ(s.last_record, code) << int{fill} << " " << at << " " << int{code};
      }

      text = Bytes(24, fill);
      for (uint8_t b : {uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xDF}}) {
        text[at] = b;
        Split s = convert_body_of(6, cat({text, {0}}));
        EXPECT_EQ(s.body, cat({open_default, text, {0}})) << int{fill} << " " << at << " " << int{b};
        // No body code met: still the code of the footer-lines record.
        EXPECT_EQ(s.last_record, format::CODE_FOOTER_STRINGS) << int{fill} << " " << at << " " << int{b};
      }

      text[at] = 0;  // the body ends there; what follows is never copied
      Split s = convert_body_of(6, cat({text, {0}}));
      EXPECT_EQ(s.body, cat({open_default, Bytes(text.begin(), text.begin() + at), {0}})) << int{fill} << " " << at;
    }
  }
}

TEST(Body, CodesInLongRunsAtEveryPlaceOfAWord) {
  // Long bodies are scanned sixteen bytes at a time: codes that are copied
  // with their operands (operands of any value, text or code) start at
  // every place of such a step, and come out as they went in.
  for (size_t lead = 0; lead < 16; ++lead) {
    Bytes body = cat({{F4}, A});
    for (int line = 0; line < 300; ++line) {
      body = cat({body, counted(lead, 'a'), {0xF1, 0x20, 'b', 0xFF, 0xF0, 0xE4}, counted(line % 7, 'k'),
                  {0xF6, 0xEF, 0, 0xF5, 0xE9, 'c', 0xF2, 0x11, 0xF0}});
    }
    Split s = convert_body_of(6, body);
    ASSERT_EQ(s.result, 0) << lead;
    EXPECT_EQ(s.body, cat({body, {0}})) << lead;
  }
}

// Seeded bodies of every shape, the long runs of a real document between
// the odd code, format, record and block, paragraph seams (a hard return, a
// format end, a format begin), some damaged or cut short: text put in front
// of a body moves its bytes across the ends of the read and write blocks,
// and changes nothing else, in every version. The result and the last
// record stay, the failing record's offset moves with the text.
TEST(Body, WhereTheBytesFallInTheBlocksChangesNothing) {
  uint64_t state = 0x5EED;
  const auto next = [&state](uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % n);
  };
  const auto random_bytes = [&](size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(next(256));
    return b;
  };
  int whole = 0;  // bodies that went through: they are mostly sound
  for (int round = 0; round < 30; ++round) {
    const int version = static_cast<int>(next(10));
    const uint8_t shift = format::stores_shifted_codes(version) ? format::CODE_SHIFT_OLD : 0;
    const uint8_t text_top = shift != 0 ? 0x7F : 0xDF;
    const size_t format_size = format::paragraph_format_size(version);
    const auto code = [&](Bytes& body, uint8_t c) { body.push_back(static_cast<uint8_t>(c - shift)); };
    Bytes open = random_bytes(format_size);
    Bytes body;
    code(body, F4);
    body = cat({body, open});
    const size_t head = body.size();
    while (body.size() < 200 + next(300)) {
      const uint32_t pick = next(100);
      if (pick < 50) {
        for (uint32_t i = next(40); i > 0; --i) body.push_back(static_cast<uint8_t>(1 + next(text_top)));
      } else if (pick < 65) {
        code(body, static_cast<uint8_t>(0xE4 + next(13)));  // 0xE4..0xF0: alone, or a return
      } else if (pick < 72) {
        code(body, static_cast<uint8_t>(0xF1 + next(2)));  // attributes or tab
        body.push_back(static_cast<uint8_t>(next(256)));
      } else if (pick < 75) {
        code(body, next(2) ? 0xF6 : 0xF8);
        body = cat({body, random_bytes(3)});
      } else if (pick < 77) {
        code(body, next(2) ? 0xF3 : 0xFA);
        body.push_back(static_cast<uint8_t>(next(256)));
      } else if (pick < 85) {
        // A paragraph's seam: its end repeating the open format, or not.
        code(body, EF);
        code(body, F5);
        body = cat({body, next(2) ? open : random_bytes(format_size)});
        open = random_bytes(format_size);
        code(body, F4);
        body = cat({body, open});
      } else if (pick < 91) {
        // A format code alone, or the end of a paragraph cut short.
        if (next(2)) code(body, EF);
        code(body, next(3) ? F5 : F4);
        body = cat({body, random_bytes(format_size)});
      } else if (pick < 94) {
        code(body, next(2) ? 0xE0 : 0xE3);
        const uint8_t length = static_cast<uint8_t>(next(12));
        if (body.back() == 0xE3 - shift) body = cat({body, random_bytes(3)});
        body = cat({body, {length, 0}, random_bytes(length)});
      } else if (pick < 96) {
        code(body, next(2) ? 0xFC : 0xFD);
        body = cat({body, random_bytes(next(2) ? 23 : 86)});
      } else {
        body.push_back(static_cast<uint8_t>(next(256)));  // anything: often a fault
      }
    }
    const size_t cut = next(4) == 0 ? next(static_cast<uint32_t>(body.size())) : 0;
    const auto convert_padded = [&](size_t padding) {
      OldDocument d;
      d.version = version;
      d.body = cat({Bytes(body.begin(), body.begin() + head), Bytes(padding, 'p'),
                    Bytes(body.begin() + head, body.end())});
      d.shift_body = false;
      Bytes document = test_support::build_document(d);
      document.resize(document.size() - cut);
      return convert_bytes(document);
    };
    const Converted plain = convert_padded(0);
    if (plain.result == 0) ++whole;
    // Every byte of the body at the end of the first read block and of the
    // first write block, and in the middle of the second.
    for (size_t padding = READ_BUFFER_SIZE - 700; padding < READ_BUFFER_SIZE + 1300; padding += 1 + padding % 3) {
      const std::string what = std::to_string(round) + " padding " + std::to_string(padding);
      const Converted padded = convert_padded(padding);
      ASSERT_EQ(padded.result, plain.result) << what;
      EXPECT_EQ(padded.last_record, plain.last_record) << what;
      EXPECT_EQ(padded.block_size, plain.block_size) << what;
      EXPECT_EQ(padded.offset, static_cast<uint16_t>(plain.offset + padding)) << what;
      if (plain.result != 0) continue;
      Bytes expected = plain.output;
      const size_t at = body_at(plain.output) + 1 + format::PARAGRAPH_FORMAT_SIZE;
      expected.insert(expected.begin() + static_cast<ptrdiff_t>(at), padding, 'p');
      ASSERT_EQ(padded.output, expected) << what;
    }
  }
  EXPECT_GT(whole, 10);
}

TEST(Body, CodesCarriedOver) {
  const Bytes x = {'x'};
  const Bytes open_default = cat({{F4}, DEFAULT_FORMAT});
  Bytes fc_operands = counted(23);
  Bytes fd_operands = counted(86);
  struct Case {
    const char* what;
    int version;
    Bytes body;      // codes by their version-10 values
    Bytes expected;  // without the end byte
  } cases[] = {
      {"opening format kept", 6, cat({{F4}, A, x}), cat({{F4}, A, x})},
      {"default format in front of text", 6, x, cat({open_default, x})},
      {"empty body", 6, {}, open_default},
      {"3-byte formats: the end repeats the open one", 2,
       cat({{F4, 1, 2, 3}, x, {EF, F5, 7, 8, 9}}), cat({{F4, 1, 2, 3, 0, 0}, x, {EF, F5, 1, 2, 3, 0, 0}})},
      {"version 3 formats have no indent", 3, {F4, 1, 2, 3}, {F4, 1, 2, 3, 0, 0}},
      {"version 4 formats have five bytes", 4, cat({{F4}, B, x}), cat({{F4}, B, x})},
      {"format opened on an open one", 6, cat({{F4}, A, {'1', F4}, B, {'2'}}),
       cat({{F4}, A, {'1', EF, F5}, A, {F4}, B, {'2'}})},
      {"format end with nothing open after a return", 6, cat({{F4}, A, {EF, F5}, A, {EF, F5}, A, x}),
       cat({{F4}, A, {EF, F5}, A, {EF}, x})},
      {"format end inside a paragraph", 6, cat({{F4}, A, x, {F5}, A, {'y'}}),
       cat({{F4}, A, x, {EF, F5}, A, {'y'}})},
      {"format end with nothing open, not after a return", 6, cat({{F4}, A, {EF, F5}, A, {F5}, A}),
       cat({{F4}, A, {EF, F5}, A, {EF}})},
      {"attributes between two formats", 6, cat({{F4}, A, {0xF1, 0x00, F5}, A, {F4}, B}),
       cat({{F4}, A, {0xF1, 0x00, EF, F5}, A, {F4}, B})},
      {"open format at the end stays open", 6, cat({{F4}, A, x, {EF}}), cat({{F4}, A, x, {EF}})},
      {"codes without operands", 6,
       {0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xF0},
       cat({open_default, {0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xF0}})},
      {"codes with one operand, even 0 or a code value", 6,
       {0xF1, 0x00, 0xF2, 0xF4, 0xF7, 0xE1, 0xF9, 0xFE, 0xFB, 0xE2, 0xFF, 0x00},
       cat({open_default, {0xF1, 0x00, 0xF2, 0xF4, 0xF7, 0xE1, 0xF9, 0xFE, 0xFB, 0xE2, 0xFF, 0x00}})},
      {"codes with three operands", 6, {0xF6, 1, 0, 2, 0xF8, 0xEF, 0xF5, 0},
       cat({open_default, {0xF6, 1, 0, 2, 0xF8, 0xEF, 0xF5, 0}})},
      {"0xF3 is dropped with its operand", 6, {'a', 0xF3, 0x07, 'b'}, cat({open_default, {'a', 'b'}})},
      {"0xFA count byte is text", 6, {0xFA, 0x05}, cat({open_default, {0xFA, 0x05}})},
      {"0xFA before a code", 6, {0xFA, 0xE4}, cat({open_default, {0xFA, 0xE4}})},
      {"0xFC widened", 6, cat({{0xFC}, fc_operands}),
       cat({open_default, {0xFD}, counted(19), Bytes(63, 0), counted(4, 20)})},
      {"0xFD copied", 6, cat({{0xFD}, fd_operands}), cat({open_default, {0xFD}, fd_operands})},
      {"0xE0 record in the body", 6, {0xE0, 3, 0, 0xE1, 0, 0xFF}, cat({open_default, {0xE0, 3, 0, 0xE1, 0, 0xFF}})},
      {"0xE3 record", 6, {0xE3, 9, 0, 8, 2, 0, 0xF4, 0x00, 'z'},
       cat({open_default, {0xE3, 9, 0, 8, 2, 0, 0xF4, 0x00, 'z'}})},
      {"version 1 shifted codes", 1, {0xE4, 0xF2, 0x05, 0xC5, 0xF6, 0xE1, 0, 0xFF},
       cat({open_default, {0xE4, 0xF2, 0x05, 0xC5, 0xF6, 0xE1, 0, 0xFF}})},
      {"version 0 shifted formats", 0, cat({{F4, 1, 2, 3}, x, {EF, F5, 1, 2, 3}}),
       cat({{F4, 1, 2, 3, 0, 0}, x, {EF, F5, 1, 2, 3, 0, 0}})},
      {"version 1 text bytes in the old code range of later versions", 1, {0xA0, 0xDF},
       cat({open_default, {0xA0, 0xDF}})},
      {"text bytes of version 6 that were codes in version 1", 6, {0x81, 0x9F}, cat({open_default, {0x81, 0x9F}})},
  };
  // Each case alone, and followed by some thousand bytes of lines, so that
  // its bytes are met by the scan of sixteen bytes at once too, which leaves
  // the end of the data to the scan byte by byte.
  Bytes lines;
  for (int i = 0; i < 300; ++i) lines = cat({lines, {'l', 'o', 'r', 'e', 'm', 0xF0}});
  for (const Case& c : cases) {
    for (const Bytes& tail : {Bytes{}, lines}) {
      Split s = convert_body_of(c.version, cat({c.body, tail}));
      ASSERT_EQ(s.result, 0) << c.what << " " << tail.size();
      EXPECT_EQ(s.body, cat({c.expected, tail, {0}})) << c.what << " " << tail.size();
    }
  }
}

TEST(Body, ShiftedCodesAreStoredBelowTheTextRange) {
  // The builder shifts by the code's shape; check one body by hand.
  OldDocument d;
  d.version = 1;
  d.shift_body = false;
  d.body = {0x84, 0x92, 0x05, 0xA0};  // 0xE4, 0xF2 0x05, text 0xA0
  Split s = convert_split(test_support::build_document(d));
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.body, cat({{F4}, DEFAULT_FORMAT, {0xE4, 0xF2, 0x05, 0xA0, 0}}));
}

TEST(Body, NothingAfterTheEndByteIsRead) {
  OldDocument d;
  d.body = {'x'};
  d.trailing = {0xE1, 0xFE, 'y', 0xFC};
  Split s = convert_split(test_support::build_document(d));
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.body, cat({{F4}, DEFAULT_FORMAT, {'x', 0}}));
}

TEST(Body, FeAndE0Records) {
  struct Case {
    const char* what;
    int version;
    std::optional<Bytes> fe_data;
    Bytes body;
    int result;
    Bytes fe;
  } cases[] = {
      {"version 5 record copied", 5, Bytes{1, 2, 0xFE}, {'x'}, 0, {0xFE, 3, 0, 1, 2, 0xFE}},
      {"version 5 without one", 5, std::nullopt, {'x'}, 0, test_support::default_fe_record()},
      {"version 9 empty record", 9, Bytes{}, {'x'}, 0, {0xFE, 0, 0}},
      {"version 4 never has one", 4, Bytes{1, 2, 3}, {'x'}, RESULT_UNKNOWN_CODE, {}},
      {"version 4 without one", 4, std::nullopt, {'x'}, 0, test_support::default_fe_record()},
  };
  for (const Case& c : cases) {
    OldDocument d;
    d.version = c.version;
    d.fe_data = c.fe_data;
    d.body = c.body;
    Split s = convert_split(test_support::build_document(d));
    EXPECT_EQ(s.result, c.result) << c.what;
    if (c.result != 0) continue;
    EXPECT_EQ(s.fe, c.fe) << c.what;
    EXPECT_EQ(s.e0, test_support::e0_record(E0_RECORD_X)) << c.what;
    EXPECT_EQ(static_cast<uint8_t>(s.e0[5] + s.e0[6]), 0) << c.what;
    EXPECT_EQ(s.body, cat({{F4}, DEFAULT_FORMAT, {'x', 0}})) << c.what;
  }
}

TEST(Body, SameDocumentSameBytes) {
  OldDocument d;
  d.version = 3;
  d.body = cat({{F4, 1, 2, 3}, counted(26, 'a'), {EF}});
  Bytes document = test_support::build_document(d);
  EXPECT_EQ(convert_bytes(document).output, convert_bytes(document).output);
}

TEST(Body, LongBodyCrossesEveryBuffer) {
  // Text and records straddling 4096-byte blocks, staging hand-ons and
  // write-buffer ends: the body comes out as it went in.
  Bytes body = cat({{F4}, A});
  for (int i = 0; i < 900; ++i) {
    body = cat({body, {'a', 'b', 0xF1, 0x20, 'c', 0xF0, 0xE0, 5, 0, 1, 2, 3, 4, 5}});
    if (i % 100 == 0) body = cat({body, {0xFD}, counted(86)});
  }
  Split s = convert_body_of(6, body);
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.body, cat({body, {0}}));
}

}  // namespace
}  // namespace updater
