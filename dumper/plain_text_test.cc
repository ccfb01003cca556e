#include "dumper/plain_text.h"

#include <gtest/gtest.h>

#include "format/cp437.h"
#include "tests/document_builder.h"

namespace dumper {
namespace {

using test_support::Bytes;
using test_support::cat;
using test_support::text_bytes;

// Bodies are given as stored: in versions 0 and 1 the code bytes are 0x80..0x9F.
std::string text_of(int version, const Bytes& body) {
  test_support::OldDocument old;
  old.version = version;
  old.body = body;
  old.shift_body = false;
  Bytes bytes = test_support::build_document(old);
  format::MemoryCursor cursor{.data = bytes.data(), .size = bytes.size()};
  Output out;
  format::ReadFinding finding = document_text(format::memory_source(cursor), out);
  EXPECT_EQ(finding.code, format::FINDING_NONE) << finding.what;
  return out.text;
}

TEST(DocumentText, AsAPersonReadsIt) {
  const Bytes fmt = {0xF4, 65, 5, 0x10, 0, 0};
  const Bytes end_fmt = {0xF5, 65, 5, 0x10, 0, 0};
  struct Case {
    const char* name;
    int version;
    Bytes body;
    std::string text;
  } cases[] = {
      {"paragraphs and soft returns", 6,
       cat({fmt, text_bytes("One"), {0xE4}, text_bytes("line"), {0xF0}, text_bytes("two"), {0xEF}, end_fmt,
            text_bytes("Next"), {0xEF}, end_fmt}),
       "One line\ntwo\n\nNext\n"},
      {"spaces, tabs, attributes, hyphens", 6,
       cat({fmt, {0xF2, 17}, text_bytes("a"), {0xE5}, text_bytes("b"), {0xE7, 0xF1, 0x20}, text_bytes("c"),
            {0xE9, 0xEA, 0xEE}, text_bytes("d")}),
       "\ta b cd\n"},
      {"count after 0xFA is no text", 6, cat({text_bytes("x"), {0xFA, '!'}, text_bytes("y"), {0xFA, 4, 'z'}}),
       "x y z\n"},
      {"code page 437", 6, cat({text_bytes("caf"), {0x82, 0xE4, 0x9B, 0xB0}}), "caf\xC3\xA9 \xC2\xA2\xE2\x96\x91\n"},
      {"control bytes left out", 6, {'a', 0x01, 0x1F, 0x7F, 'b'}, "ab\n"},
      {"version 1 text in the upper half", 1, {0xE4, 0xE0, 0x84, 0xFF}, "\xCE\xA3\xCE\xB1 \xC2\xA0\n"},
      {"empty paragraphs are blank lines", 6,
       cat({{0xEF, 0xEF}, text_bytes("Dear"), {0xEF, 0xEF}, text_bytes("Text"), {0xEF, 0xEF, 0xEF}, text_bytes("End"),
            {0xEF, 0xEF}}),
       "Dear\n\nText\n\n\nEnd\n"},
      {"empty body", 6, {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.version, c.body), c.text) << c.name;
}

// The text as the rules say it, one part at a time, without the tight loop
// over runs: what document_text must give for any body.
std::string reference_text(const Bytes& bytes) {
  format::MemoryCursor cursor{.data = bytes.data(), .size = bytes.size()};
  format::DocumentReader reader;
  format::start_reading(reader, format::memory_source(cursor));
  std::string out;
  bool after_space_n = false, in_paragraph = false, need_blank = false;
  auto put = [&](const std::string& piece) {
    if (!in_paragraph && need_blank) out += '\n';
    need_blank = false;
    in_paragraph = true;
    out += piece;
  };
  format::Part part;
  while (format::next_part(reader, part)) {
    if (part.kind == format::PartKind::text) {
      std::string piece;
      for (size_t i = after_space_n ? 1 : 0; i < part.size; ++i)
        if (part.bytes[i] >= 0x20 && part.bytes[i] != 0x7F) format::append_cp437(piece, part.bytes[i]);
      if (!piece.empty()) put(piece);
      after_space_n = false;
    } else if (part.kind == format::PartKind::code) {
      after_space_n = part.code == format::CODE_SPACE_N;
      if ((part.code >= format::CODE_SPACE && part.code <= format::CODE_SPACE_3) || part.code == format::CODE_SPACE_N)
        put(" ");
      if (part.code == format::CODE_TAB) put("\t");
      if (part.code == format::CODE_SOFT_RETURN) put("\n");
      if (part.code == format::CODE_HARD_RETURN) {
        if (in_paragraph || !out.empty()) out += '\n';
        need_blank = in_paragraph;
        in_paragraph = false;
      }
    }
  }
  if (in_paragraph && out.back() != '\n') out += '\n';
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

// Long bodies of every kind of byte, in documents of several versions and
// far longer than the reader's window, so that runs end at every kind of
// byte, a 0xFA's count falls on a run's first byte and paragraphs end at
// window boundaries.
TEST(DocumentText, LongBodiesGiveTheTextOfTheRules) {
  uint32_t seed = 17;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int version : {0, 1, 4, 6, 9}) {
    Bytes body;
    while (body.size() < 200 * 1024) {
      switch (next(16)) {
        case 0: body.push_back(0xEF); break;
        case 1: body.push_back(0xF0); break;
        case 2: body.insert(body.end(), {0xFA, static_cast<uint8_t>(next(256) | 1)}); break;
        case 3: body.insert(body.end(), {0xF2, static_cast<uint8_t>(next(80))}); break;
        case 4: body.push_back(static_cast<uint8_t>(0xE4 + next(4))); break;
        case 5: body.insert(body.end(), {0xF1, 0x20}); break;
        case 6: body.push_back(static_cast<uint8_t>(1 + next(0x1F))); break;   // control bytes
        case 7: body.push_back(static_cast<uint8_t>(0x80 + next(0x60))); break;  // upper half
        case 8: body.insert(body.end(), next(4) == 0 ? 60u : 1u, 0xEF); break;   // runs of empty paragraphs
        case 9: body.push_back(0xFA); break;
        default: {
          size_t n = next(12);
          for (size_t i = 0; i < n; ++i) body.push_back(static_cast<uint8_t>('a' + next(26)));
        }
      }
    }
    body.insert(body.end(), 40, 0xEF);
    test_support::OldDocument old;
    old.version = version;
    old.body = body;  // codes shifted for versions 0 and 1, operands as they are
    Bytes bytes = test_support::build_document(old);
    format::MemoryCursor cursor{.data = bytes.data(), .size = bytes.size()};
    Output out;
    document_text(format::memory_source(cursor), out);
    EXPECT_EQ(out.text, reference_text(bytes)) << version;
  }
}

// A document cut short in a long run: its last window is only partly
// filled, the bytes after it left from the window before, and none of them
// is text.
TEST(DocumentText, CutShortInALongRun) {
  for (size_t size : {size_t{70000}, size_t{150000}, size_t{150007}}) {
    test_support::OldDocument old;
    old.version = 10;
    for (size_t i = 0; i < size; ++i) old.body.push_back(i % 7 == 6 ? 0xE4 : 'a' + i % 26);
    old.end_byte = false;
    Bytes bytes = test_support::build_document(old);
    format::MemoryCursor cursor{.data = bytes.data(), .size = bytes.size()};
    Output out;
    EXPECT_EQ(document_text(format::memory_source(cursor), out).code, format::FINDING_UNEXPECTED_END);
    EXPECT_EQ(out.text, reference_text(bytes)) << size;
  }
}

// The reader cuts a run where its window ends: a 0xFA there, and its count
// as the first byte of the next run.
TEST(DocumentText, ASoftSpaceCountAfterTheWindowsEnd) {
  format::DocumentReader probe;
  format::MemoryCursor none;
  format::start_reading(probe, format::memory_source(none));
  const size_t window = probe.window.size() - format::PART_SLACK;
  for (size_t before : {window - 100 - 1, window - 100 - 2, window - 100}) {
    test_support::OldDocument old;  // version 6: the body starts at offset 100
    old.body = cat({Bytes(before, 'a'), {0xFA, 'x'}, text_bytes("yz")});
    Bytes bytes = test_support::build_document(old);
    format::MemoryCursor cursor{.data = bytes.data(), .size = bytes.size()};
    Output out;
    document_text(format::memory_source(cursor), out);
    EXPECT_EQ(out.text, std::string(before, 'a') + " yz\n") << before;
  }
}

}  // namespace
}  // namespace dumper
