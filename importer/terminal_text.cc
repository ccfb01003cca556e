/*
 * Finds where the line's ending starts, then copies the line in one pass, widening control bytes
 * before that point to two characters.
 */
#include "importer/terminal_text.h"

#include <cstdint>
#include <cstring>

#include "importer/importer_state.h"

namespace importer {

size_t put_terminal_text(const char* line, char* out) {
  size_t length = std::strlen(line);
  size_t ending = length;
  auto stripped = [&](size_t i) { return static_cast<uint8_t>(line[i]) & 0x7F; };
  // Either byte may be missing; masked, a soft return 0x8D counts as the carriage return too.
  if (ending > 0 && stripped(ending - 1) == WS_LF) --ending;
  if (ending > 0 && stripped(ending - 1) == WS_CR) --ending;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(stripped(i));
    if (i >= ending || (c >= 0x20 && c != 0x7F)) {
      out[n++] = c;
    } else {
      out[n++] = '^';
      // Flipping bit 6 serves both ranges: 0x01 gives 0x41, 0x7F gives 0x3F.
      out[n++] = static_cast<char>(c ^ 0x40);
    }
  }
  return n;
}

std::string terminal_text(const char* line) {
  std::string shown(2 * std::strlen(line), '\0');
  shown.resize(put_terminal_text(line, shown.data()));
  return shown;
}

}  // namespace importer
