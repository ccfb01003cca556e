/*
 * Converts code page 437 bytes to UTF-8 through two tables, each built on first use and then kept.
 * The 256-entry table is filled by calling the single-byte function, which itself looks up the
 * converted upper half, so both give the same forms.
 */
#include "format/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace format {

namespace {

// The upper half of the code page, converted once by the C library's
// converter.
struct UpperHalf {
  std::array<std::string, 128> utf8;
  bool ok = false;
};

UpperHalf convert_upper_half() {
  UpperHalf table;
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;
  table.ok = true;
  for (int i = 0; i < 128; ++i) {
    char in = static_cast<char>(0x80 + i);
    char out[8];
    char* in_p = &in;
    size_t in_left = 1;
    char* out_p = out;
    size_t out_left = sizeof out;
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0) {
      // One failed byte rejects the whole table, so upper bytes are never a mix of converted and
      // escaped forms.
      table.ok = false;
      break;
    }
    table.utf8[i].assign(out, static_cast<size_t>(out_p - out));
  }
  iconv_close(cd);
  return table;
}

const UpperHalf& upper_half() {
  static const UpperHalf table = convert_upper_half();
  return table;
}

}  // namespace

void append_cp437(std::string& out, uint8_t byte) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  const UpperHalf& table = upper_half();
  if (table.ok) {
    // Byte 0x82 takes entry 2, the two bytes 0xC3 0xA9.
    out += table.utf8[byte - 0x80];
    return;
  }
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  out += escape;
}

namespace {

std::array<Utf8Form, 256> make_forms() {
  std::array<Utf8Form, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    std::string one;
    append_cp437(one, static_cast<uint8_t>(b));
    // The escape, such as \x82, fills all four bytes, leaving no terminator; readers must go by
    // `size`.
    forms[b].size = static_cast<uint8_t>(std::min<size_t>(one.size(), sizeof forms[b].utf8));
    std::memcpy(forms[b].utf8, one.data(), forms[b].size);
  }
  return forms;
}

}  // namespace

const std::array<Utf8Form, 256>& cp437_forms() {
  static const std::array<Utf8Form, 256> forms = make_forms();
  return forms;
}

void append_cp437(std::string& out, const uint8_t* bytes, size_t size) {
  size_t i = 0;
  while (i < size) {
    // Runs of ASCII go out whole.
    size_t j = i;
    while (j < size && bytes[j] < 0x80) ++j;
    out.append(reinterpret_cast<const char*>(bytes + i), j - i);
    // The ASCII run may be empty, but then this loop takes at least one byte, so every pass
    // advances `i`.
    for (i = j; i < size && bytes[i] >= 0x80; ++i) append_cp437(out, bytes[i]);
  }
}

}  // namespace format
