/*
 * Masks control bytes one for one, so the length stays.
 */
#include "platform/printable_name.h"

namespace platform {

std::string printable_name(const std::string& name) {
  std::string shown = name;
  for (char& c : shown) {
    // Without the cast, 0xC3 in a signed char is -61, below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace platform
