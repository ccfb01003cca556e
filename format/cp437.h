// Text bytes of documents are in the PC's code page 437; every program that
// shows them (the dump, the plain text, the export) turns them into UTF-8
// through this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace format {

// Appends the UTF-8 form of one code-page-437 byte. Bytes below 0x80 are
// ASCII. When the C library has no converter for the code page, a byte above
// 0x7F is shown as "\xNN".
void append_cp437(std::string& out, uint8_t byte);

// The form append_cp437 gives each byte, in a table for loops that turn
// many bytes at once: `size` bytes of `utf8` (up to 4).
struct Utf8Form {
  char utf8[4];
  uint8_t size;
};
const std::array<Utf8Form, 256>& cp437_forms();

// The same for `size` bytes at `bytes`.
void append_cp437(std::string& out, const uint8_t* bytes, size_t size);

}  // namespace format
