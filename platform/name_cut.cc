#include "platform/name_cut.h"

namespace platform {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// How many bytes a sequence that starts with `lead` takes; 1 for a byte
// that starts none.
size_t sequence_size(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string cut_name(const std::string& name, size_t room) {
  if (name.size() <= room) return name;
  // The last sequence that starts within the room, at most four bytes
  // back: when it needs more bytes than the room leaves it, it goes.
  for (size_t back = 1; back <= 4 && back <= room; ++back) {
    const unsigned char c = static_cast<unsigned char>(name[room - back]);
    if (is_continuation(c)) continue;
    if (sequence_size(c) > back) return name.substr(0, room - back);
    break;
  }
  return name.substr(0, room);
}

}  // namespace platform
