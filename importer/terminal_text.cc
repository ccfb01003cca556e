#include "importer/terminal_text.h"

#include <cstdint>
#include <cstring>

#include "importer/importer_state.h"

namespace importer {

std::string terminal_text(const char* line) {
  size_t length = std::strlen(line);
  size_t ending = length;
  auto stripped = [&](size_t i) { return static_cast<uint8_t>(line[i]) & 0x7F; };
  if (ending > 0 && stripped(ending - 1) == WS_LF) --ending;
  if (ending > 0 && stripped(ending - 1) == WS_CR) --ending;
  std::string shown;
  shown.reserve(length + 8);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(stripped(i));
    if (i >= ending || (c >= 0x20 && c != 0x7F)) {
      shown += static_cast<char>(c);
    } else {
      shown += '^';
      shown += static_cast<char>(c ^ 0x40);
    }
  }
  return shown;
}

}  // namespace importer
