// Inputs of our own making for the fuzz seed corpora and the robustness
// tests: old-version documents that use every code the format knows, and a
// WordStar text with dot commands, soft spaces and returns, print controls
// and a file insert. Header-only, so that the seed generator and the test
// programs share them without a library of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"
#include "tests/document_builder.h"

namespace samples {

using test_support::Bytes;

inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }
inline void append(Bytes& to, const std::string& text) { to.insert(to.end(), text.begin(), text.end()); }

// One paragraph format as the version stores it: 3 bytes up to version 3.
inline Bytes paragraph_format(int version, uint8_t right, uint8_t left, uint8_t spacing, int16_t indent) {
  Bytes f = {right, left, spacing};
  if (version >= 4) {
    f.push_back(static_cast<uint8_t>(indent & 0xFF));
    f.push_back(static_cast<uint8_t>((indent >> 8) & 0xFF));
  }
  return f;
}

// A body (code bytes with their version-10 values) of `paragraphs`
// paragraphs, each opening and closing its format and holding a spread of
// the codes with operands; `rich` adds the records and blocks.
inline Bytes sample_body(int version, int paragraphs, bool rich = true) {
  using namespace format;
  Bytes body;
  for (int p = 0; p < paragraphs; ++p) {
    const uint8_t left = static_cast<uint8_t>(1 + p % 9);
    const Bytes fmt = paragraph_format(version, static_cast<uint8_t>(60 + p % 15), left,
                                       static_cast<uint8_t>(0x10 | (p % 2)), static_cast<int16_t>(p % 3 - 1));
    body.push_back(CODE_FORMAT_BEGIN);
    append(body, fmt);
    append(body, "Paragraph " + std::to_string(p) + " holds");
    body.push_back(CODE_SPACE);
    body.push_back(CODE_ATTRIBUTES);
    body.push_back(ATTR_BOLD);
    append(body, "bold");
    body.push_back(CODE_ATTRIBUTES);
    body.push_back(0x00);
    body.push_back(CODE_SPACE_1);
    append(body, "and");
    body.push_back(CODE_TAB);
    body.push_back(static_cast<uint8_t>(20 + p % 30));
    append(body, "tabbed 100% text");
    body.push_back(CODE_SOFT_HYPHEN);
    body.push_back(CODE_SOFT_RETURN);
    append(body, "on a second line");
    body.push_back(CODE_SPACE_N);
    body.push_back(0x05);
    append(body, "after soft spaces.");
    if (rich) {
      switch (p % 6) {
        case 0:
          body.insert(body.end(), {CODE_E3_RECORD, 1, 2, 3, 4, 0, 'a', 'b', 'c', 'd'});
          break;
        case 1:
          body.insert(body.end(), {CODE_E0_RECORD, 3, 0, 7, 8, 9});
          break;
        case 2:
          body.insert(body.end(), {CODE_F6, 1, 2, 3, CODE_F8, 4, 5, 6, CODE_F7, 7, CODE_F9, 8});
          break;
        case 3:
          body.insert(body.end(), {CODE_FB, 9, CODE_FF, 10, CODE_F3, 11, CODE_E8, CODE_EB, CODE_EC, CODE_ED});
          break;
        case 4:
          body.push_back(CODE_FC_BLOCK);
          for (uint8_t i = 0; i < 23; ++i) body.push_back(static_cast<uint8_t>(i + 1));
          break;
        case 5:
          body.push_back(CODE_FD_BLOCK);
          for (uint8_t i = 0; i < 86; ++i) body.push_back(static_cast<uint8_t>(i ^ 0x55));
          body.push_back(CODE_PAGE_BREAK);
          break;
      }
    }
    body.push_back(CODE_SOFT_HYPHEN_EA);
    body.push_back(CODE_HARD_RETURN);
    body.push_back(CODE_FORMAT_END);
    append(body, fmt);
  }
  return body;
}

// `pad` lengthens the first header line, moving everything after it.
inline Bytes sample_document(int version, int paragraphs, bool rich = true, size_t pad = 0) {
  test_support::OldDocument d;
  d.version = version;
  // Page number in the footer, centred; a dated, centred header.
  d.block = test_support::old_header_block(
      version, {{format::header::page_number_position, static_cast<uint8_t>(3 + version % 8)},
                {format::header::date_style, 1},
                {format::header::header_centred, 1}});
  d.header_lines = {"Report of 50% of the year" + std::string(pad, '.'), "", "second line"};
  d.footer_lines = {"footer", "", ""};
  if (version >= 5) d.fe_data = Bytes{1, 2, 3, 4, 5, 6};
  d.body = sample_body(version, paragraphs, rich);
  return test_support::build_document(d);
}

// A valid document of several kilobytes: long enough that the reader refills
// its 4096-byte buffer and the writer writes more than one block.
inline Bytes large_document() { return sample_document(6, 60); }

// Small documents of every version, for the seed corpora.
inline std::vector<Bytes> seed_documents() {
  std::vector<Bytes> all;
  for (int v = 0; v <= 9; ++v) {
    all.push_back(sample_document(v, 1, false));
    all.push_back(sample_document(v, 6, true));
  }
  return all;
}

// A WordStar file of our own: dot commands before and inside the text, soft
// spaces between words, soft returns inside paragraphs, bold and underline,
// a tab, soft hyphens, a file insert, a page break and the end-of-file byte.
inline Bytes sample_wordstar(const std::string& insert_name = "part.ws") {
  const std::string soft_space = "\xA0";
  const std::string soft_return = "\x8D\x0A";
  std::string t;
  t += ".HE Quarterly notes\r\n";
  t += ".FO page footer\r\n";
  t += ".PL 66\r\n.MT 3\r\n.MB 8\r\n.PN 1\r\n.PC 33\r\n.PO 8\r\n.CW 12\r\n.LH 8\r\n";
  t += "Dear" + soft_space + "reader," "\r\n\r\n";
  for (int p = 0; p < 6; ++p) {
    t += std::string(static_cast<size_t>(p % 3) * 3, ' ');
    t += "This" + soft_space + "is" + soft_space + "paragraph " + std::to_string(p) + " with " +
         "\x02" "bold" "\x02" " and " "\x13" "underlined" "\x13" " words," + soft_return;
    t += "a\ttab, a soft" "\x1F" "hyphen and 25%" + soft_space + "of" + soft_space + "the" + soft_return;
    t += "text on its last line.\r\n\r\n";
    if (p == 2) t += ".FI " + insert_name + "\r\n";
    if (p == 3) t += ".PA\r\n.CP 5\r\n.AV name\r\n";
  }
  t += "     Indented closing line, in" "\x14" "super" "\x14" " and" "\x16" "sub" "\x16" ".\r\n";
  t += "\x1A";
  return Bytes(t.begin(), t.end());
}

// The file that sample_wordstar inserts.
inline Bytes sample_insert() {
  std::string t = ".HE too late for the header\r\nInserted text, one paragraph.\r\n\x1A";
  return Bytes(t.begin(), t.end());
}

}  // namespace samples
