#include "dumper/plain_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dumper
