// What docdump writes, gathered into large pieces before it goes out, so that
// a long document costs few writes and little memory.
#pragma once

#include <cstdio>
#include <string>

namespace dumper {

struct Output {
  std::FILE* file = nullptr;  // nullptr: everything stays in `text` (for tests)
  std::string text;           // not yet written
};

// As large as the text's buffer, for the same reason (plain_text.cc).
constexpr size_t OUTPUT_PIECE = 512 * 1024;

// Writes what `text` holds to the file and empties it (nothing without one).
void flush_output(Output& out);

inline void flush_when_full(Output& out) {
  if (out.file != nullptr && out.text.size() >= OUTPUT_PIECE) flush_output(out);
}

}  // namespace dumper
