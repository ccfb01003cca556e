// Text bytes of documents are in the PC's code page 437; the dump and the
// plain text show them as UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace dumper {

// Appends the UTF-8 form of one code-page-437 byte. Bytes below 0x80 are
// ASCII. When the C library has no converter for the code page, a byte above
// 0x7F is shown as "\xNN".
void append_cp437(std::string& out, uint8_t byte);

}  // namespace dumper
