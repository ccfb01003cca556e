#include "platform/directory_search.h"

#include <cstdint>

namespace platform {

namespace {

// Names are matched character by character where they are UTF-8, and byte
// by byte where they are not (names from old disks are often in a code page
// of their own): such a byte is a unit of its own, equal only to itself.
struct Unit {
  uint32_t value;
  size_t length;  // bytes
};

// Beyond Unicode's last character, so never equal to a decoded one.
constexpr uint32_t NOT_UTF8 = 0x110000;

Unit unit_at(const std::string& s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  size_t more;
  uint32_t value;
  uint32_t least;  // shorter forms of a character are not UTF-8
  if (b >= 0xC2 && b <= 0xDF) {
    more = 1, value = b & 0x1Fu, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2, value = b & 0x0Fu, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3, value = b & 0x07u, least = 0x10000;
  } else {
    return {NOT_UTF8 + b, 1};
  }
  if (s.size() - i <= more) return {NOT_UTF8 + b, 1};
  for (size_t k = 1; k <= more; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {NOT_UTF8 + b, 1};
    value = value << 6 | (c & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {NOT_UTF8 + b, 1};
  return {value, more + 1};
}

bool in(uint32_t c, uint32_t first, uint32_t last) { return c >= first && c <= last; }

// Unicode's simple case folding (to the small letter) for ASCII, the Latin-1
// Supplement, Latin Extended-A, and the basic Greek and Cyrillic letters.
// The dotted and dotless i (U+0130, U+0131) have no simple folding and stay
// as they are.
uint32_t fold(uint32_t c) {
  if (c < 0x80) return in(c, 'A', 'Z') ? c + 0x20 : c;
  if (in(c, 0xC0, 0xDE) && c != 0xD7) return c + 0x20;
  if (c == 0xB5) return 0x3BC;  // micro sign: small mu
  if (in(c, 0x100, 0x17F)) {
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';  // long s
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    // Capital and small letters come in pairs; the capital is even up to
    // U+0137 and from U+014A to U+0177, odd in between and after.
    const bool capital_even = c <= 0x137 || in(c, 0x14A, 0x177);
    return (c % 2 == 0) == capital_even ? c + 1 : c;
  }
  if (in(c, 0x386, 0x3AB)) {
    if (c == 0x386) return 0x3AC;
    if (in(c, 0x388, 0x38A)) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (in(c, 0x38E, 0x38F)) return c + 63;
    if (in(c, 0x391, 0x3AB) && c != 0x3A2) return c + 0x20;
    return c;
  }
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (in(c, 0x400, 0x40F)) return c + 0x50;
  if (in(c, 0x410, 0x42F)) return c + 0x20;
  if (c == 0x4C0) return 0x4CF;
  if (in(c, 0x4C1, 0x4CE)) return c % 2 == 1 ? c + 1 : c;
  if (in(c, 0x460, 0x481) || in(c, 0x48A, 0x4BF) || in(c, 0x4D0, 0x52F)) return c % 2 == 0 ? c + 1 : c;
  return c;
}

// Glob match with one remembered "*": on a mismatch the last star takes one
// more character. Linear in practice and never recursive, so a long pattern
// of stars cannot blow the stack.
bool glob_match(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
      continue;
    }
    if (p < pattern.size()) {
      const Unit want = unit_at(pattern, p);
      const Unit have = unit_at(name, n);
      if (pattern[p] == '?' || fold(want.value) == fold(have.value)) {
        p += want.length;
        n += have.length;
        continue;
      }
    }
    if (star == std::string::npos) return false;
    p = star + 1;
    star_n += unit_at(name, star_n).length;
    n = star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  if (glob_match(pattern, name)) return true;
  if (pattern.size() > 1 && pattern.back() == '.' && name.find('.') == std::string::npos) {
    return glob_match(pattern.substr(0, pattern.size() - 1), name);
  }
  return false;
}

bool find_matching_entries(const FileSystem& fs, const std::string& template_text,
                           std::vector<DirectoryEntry>* found) {
  found->clear();
  size_t slash = template_text.rfind('/');
  std::string directory = slash == std::string::npos ? "" : template_text.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? template_text : template_text.substr(slash + 1);
  if (fs.list_matching != nullptr) {
    return fs.list_matching(directory.c_str(), pattern, found) && !found->empty();
  }
  std::vector<DirectoryEntry> entries;
  if (!fs.list_directory(directory.c_str(), &entries)) return false;
  for (auto& entry : entries) {
    if (wildcard_match(pattern, entry.name)) found->push_back(std::move(entry));
  }
  return !found->empty();
}

}  // namespace platform
