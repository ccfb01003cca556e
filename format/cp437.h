// Text bytes of documents are in the PC's code page 437; every program that
// shows them (the dump, the plain text, the export) turns them into UTF-8
// through this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace format {

// Appends the UTF-8 form of one code-page-437 byte. Bytes below 0x80 are
// ASCII. When the C library has no converter for the code page, a byte above
// 0x7F is shown as "\xNN".
void append_cp437(std::string& out, uint8_t byte);

// The same for `size` bytes at `bytes`.
void append_cp437(std::string& out, const uint8_t* bytes, size_t size);

}  // namespace format
