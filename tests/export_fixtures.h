// Small documents for the export's tests: a version-10 document from a
// header block's changes, its lines and its body, and a body that shows
// the parts a reader of the exported file can check (words, bold,
// underline, page breaks). Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/format.h"
#include "tests/document_builder.h"

namespace export_fixtures {

using test_support::Bytes;

struct CurrentDocument {
  std::vector<std::pair<size_t, uint8_t>> header_changes;
  std::vector<std::string> header_lines;
  std::vector<std::string> footer_lines;
  Bytes body;  // without the end byte
};

inline Bytes build_current(const CurrentDocument& d) {
  Bytes block(format::VERSION10_DEFAULTS, format::VERSION10_DEFAULTS + format::HEADER_BLOCK_SIZE);
  for (auto [offset, value] : d.header_changes) block[offset] = value;
  format::set_check_word(block.data(), format::VERSION_CURRENT);
  return test_support::cat({test_support::header_record(block),
                            test_support::new_lines_record(format::CODE_HEADER_STRINGS, d.header_lines),
                            test_support::new_lines_record(format::CODE_FOOTER_STRINGS, d.footer_lines),
                            test_support::default_fe_record(), test_support::e0_record(1), d.body, {0}});
}

// The format the updater opens with: right 65, left 5, single, justified.
inline Bytes open_default() { return {format::CODE_FORMAT_BEGIN, 65, 5, 0x10, 0, 0}; }
inline Bytes close_default() { return {format::CODE_FORMAT_END, 65, 5, 0x10, 0, 0}; }

// Words with spaces as the word-space code, for bodies.
inline Bytes words(const std::string& text) {
  Bytes out;
  for (char c : text) out.push_back(c == ' ' ? format::CODE_SPACE : static_cast<uint8_t>(c));
  return out;
}

// Words and their paragraph end, opened in the default format.
inline Bytes cat_words(const std::string& text) {
  Bytes out = open_default();
  Bytes w = words(text);
  out.insert(out.end(), w.begin(), w.end());
  out.push_back(format::CODE_HARD_RETURN);
  return out;
}

// A letter of three pages: a bold and an underlined word on the first, a
// soft return, a tab and a hanging paragraph, two page breaks.
inline Bytes three_page_body() {
  using test_support::cat;
  return cat({open_default(), words("Dear reader,"), {format::CODE_HARD_RETURN}, words("This word is "),
              {format::CODE_ATTRIBUTES, format::ATTR_BOLD}, words("heavyweight"), {format::CODE_ATTRIBUTES, 0},
              words(" and this one is "), {format::CODE_ATTRIBUTES, format::ATTR_UNDERLINE}, words("lined"),
              {format::CODE_ATTRIBUTES, 0}, words(" below, and the line"), {format::CODE_SOFT_RETURN},
              words("goes on"), {format::CODE_TAB, 10}, words("after a tab."), {format::CODE_HARD_RETURN},
              {format::CODE_PAGE_BREAK}, words("Second page."), {format::CODE_HARD_RETURN}, close_default(),
              {format::CODE_FORMAT_BEGIN, 60, 10, 0x10, 0xFB, 0xFF}, {format::CODE_PAGE_BREAK},
              words("Third page, hanging."), {format::CODE_HARD_RETURN},
              {format::CODE_FORMAT_END, 60, 10, 0x10, 0xFB, 0xFF}});
}

// The text with every run of white space (and soft hyphens) made one space,
// trimmed: what two renderings of the same words share.
inline std::string words_of(const std::string& text) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) == 0xAD)) {
      ++i;
      continue;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      ++i;
      space = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += static_cast<char>(c);
  }
  return out;
}

// "" when the two texts have the same words, else where they part:
// "at word 12: ... | ..." with a few words of each.
// With `ignore_breaks` white space is left out altogether: docdump --text
// breaks the lines at soft returns, so a word the line broke at a soft
// hyphen or after a hyphen ("consis-/tent", "re-/organized") is two words
// there and one in a reflowed rendering.
inline std::string word_difference(const std::string& a, const std::string& b, bool ignore_breaks = false) {
  std::string wa = words_of(a), wb = words_of(b);
  if (ignore_breaks) {
    std::erase(wa, ' ');
    std::erase(wb, ' ');
  }
  if (wa == wb) return "";
  size_t i = 0;
  while (i < wa.size() && i < wb.size() && wa[i] == wb[i]) ++i;
  size_t from = i > 40 ? i - 40 : 0;
  return "at character " + std::to_string(i) + ": \"" + wa.substr(from, 100) + "\" | \"" + wb.substr(from, 100) + "\"";
}

}  // namespace export_fixtures
