// Builds document files of the old versions (0 to 9) for tests: a header
// block with a correct check word, the three-string lines records, an
// optional 0xFE record, and a body whose code bytes are written with their
// version-10 values and stored as the version stores them (minus 0x60 in
// versions 0 and 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// The two bytes of a word, low byte first.
Bytes word_bytes(uint16_t value);
// Concatenation, for putting expected outputs together.
Bytes cat(std::initializer_list<Bytes> parts);
Bytes text_bytes(const std::string& text);

// A code as the version stores it: code - 0x60 in versions 0 and 1.
uint8_t stored_code(uint8_t code, int version);

// An 86-byte header block of the given version: the version-10 defaults with
// byte 1 = version, no date (byte 52 = 0) and no page number (byte 56 = 0),
// then the changes (offset, value), then a check word correct for the
// version.
Bytes old_header_block(int version, const std::vector<std::pair<size_t, uint8_t>>& changes = {});
// Recomputes the check word of an 86-byte block by the rule of its own
// version byte (target 0 below version 7, 1 from 7 on).
void fix_check_word(Bytes& block);

// 0x80, 0x56 and the block.
Bytes header_record(const Bytes& block);
// The stored code, the length word and each line with its terminating zero.
Bytes lines_record(uint8_t code, int version, const std::vector<std::string>& lines);

// Body bytes with codes given by their version-10 values, stored for the
// version: each code byte (0xE0..0xFF) is shifted for versions 0 and 1, and
// its operands (by the code's shape, lengths included) are left as they are.
Bytes stored_body(int version, const Bytes& body);

struct OldDocument {
  int version = 6;
  Bytes block;  // empty: old_header_block(version)
  std::vector<std::string> header_lines = {"", "", ""};
  std::vector<std::string> footer_lines = {"", "", ""};
  std::optional<Bytes> fe_data;  // a 0xFE record holding these bytes
  Bytes body;                    // version-10 code values, see stored_body
  bool shift_body = true;        // false: body bytes are stored as given
  bool end_byte = true;          // the 0x00 that ends the body
  Bytes trailing;                // bytes after the end byte
};

Bytes build_document(const OldDocument& document);

// Pieces of an updated (version-10) document, for expected outputs.
Bytes default_fe_record();  // 0xFE, length 5, five zeros
// The 0xE0 record with the data 0xDF, 0x02, x, -x.
Bytes e0_record(uint8_t x);
// A version-10 lines record: code, length and the ten lines (fewer are
// padded with empty lines).
Bytes new_lines_record(uint8_t code, const std::vector<std::string>& lines);

}  // namespace test_support
