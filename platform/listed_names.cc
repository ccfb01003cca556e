#include "platform/listed_names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr size_t NAME_FILTER_BITS = size_t{1} << 19;  // 64 KiB

struct ListedNames {
  bool complete = false;  // the whole of the directory went into the filter
  bool clear = true;      // no bit is set: the first listing of a run
  std::string prefix;     // the directory, as paths of its entries begin
  uint64_t bits[NAME_FILTER_BITS / 64];
};

ListedNames listed;

// Three bit positions from one 64-bit FNV-1a hash of the name.
void name_bits(const char* name, size_t out[3]) {
  uint64_t hash = 14695981039346656037ull;
  for (const char* c = name; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<uint8_t>(*c)) * 1099511628211ull;
  }
  const uint64_t step = (hash >> 32) | 1;
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<size_t>((hash + static_cast<uint64_t>(i) * step) % NAME_FILTER_BITS);
  }
}

}  // namespace

void start_listing(const char* directory) {
  listed.complete = false;
  listed.prefix = directory;
  if (!listed.prefix.empty() && listed.prefix.back() != '/') listed.prefix += '/';
  // The filter starts zeroed, and a run usually lists one directory: the
  // pages of bits its names never touch are then never made.
  if (!listed.clear) std::memset(listed.bits, 0, sizeof listed.bits);
  listed.clear = true;
}

void note_listed(const char* name) {
  size_t at[3];
  name_bits(name, at);
  for (size_t bit : at) listed.bits[bit / 64] |= uint64_t{1} << (bit % 64);
  listed.clear = false;
}

void finish_listing(bool whole) { listed.complete = whole; }

bool surely_absent(const char* path) {
  if (!listed.complete) return false;
  const size_t length = listed.prefix.size();
  if (std::strncmp(path, listed.prefix.c_str(), length) != 0) return false;
  const char* name = path + length;
  if (*name == '\0' || std::strchr(name, '/') != nullptr) return false;
  size_t at[3];
  name_bits(name, at);
  for (size_t bit : at) {
    if ((listed.bits[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return true;
  }
  return false;
}

}  // namespace platform
