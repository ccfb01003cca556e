// A size on the benchmark tools' command lines: a decimal number, with K or
// M for KiB or MiB.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>

inline bool parse_size(const char* text, uint64_t& size) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  if (*end == 'K' || *end == 'k') {
    value <<= 10;
    ++end;
  } else if (*end == 'M' || *end == 'm') {
    value <<= 20;
    ++end;
  }
  if (*end != '\0') return false;
  size = value;
  return true;
}
