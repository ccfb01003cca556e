/*
 * Assembles whole document files in memory. build_document lays down the header block, the header
 * and footer lines, an optional 0xFE record, the body, its end byte and trailing bytes, in that
 * order. Body codes are passed by their version-10 values, and stored_code turns them into the
 * values older versions store. The functions share no state and return new bytes; fix_check_word
 * alone changes its argument.
 */
#include "tests/document_builder.h"

#include <cstring>

#include "format/format.h"

namespace test_support {

Bytes word_bytes(uint16_t value) {
  return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

uint8_t stored_code(uint8_t code, int version) {
  return format::stores_shifted_codes(version) ? static_cast<uint8_t>(code - format::CODE_SHIFT_OLD)
                                               : code;
}

void fix_check_word(Bytes& block) {
  block.resize(format::HEADER_BLOCK_SIZE, 0);
  format::set_check_word(block.data(), block[format::header::format_version]);
}

Bytes old_header_block(int version, const std::vector<std::pair<size_t, uint8_t>>& changes) {
  Bytes block(format::VERSION10_DEFAULTS, format::VERSION10_DEFAULTS + format::HEADER_BLOCK_SIZE);
  block[format::header::format_version] = static_cast<uint8_t>(version);
  block[format::header::date_style] = 0;
  block[format::header::page_number_position] = 0;
  for (const auto& [offset, value] : changes) {
    if (offset < block.size()) block[offset] = value;
  }
  // The check word is set last so that it matches the block with the changes made; a change aimed
  // at the check word itself is overwritten here.
  fix_check_word(block);
  return block;
}

Bytes header_record(const Bytes& block) {
  return cat({{format::HEADER_RECORD_TAG, format::HEADER_BLOCK_SIZE}, block});
}

Bytes lines_record(uint8_t code, int version, const std::vector<std::string>& lines) {
  Bytes data;
  for (const std::string& line : lines) {
    data.insert(data.end(), line.begin(), line.end());
    data.push_back(0);
  }
  // For "Head" and two empty lines the data is 5 + 1 + 1 = 7 bytes, so the length word is stored
  // as 7, 0.
  return cat({{stored_code(code, version)}, word_bytes(static_cast<uint16_t>(data.size())), data});
}

Bytes stored_body(int version, const Bytes& body) {
  Bytes out = body;
  size_t i = 0;
  while (i < out.size()) {
    uint8_t b = out[i];
    if (b < format::CODE_FIRST) {
      ++i;
      continue;
    }
    out[i] = stored_code(b, version);
    ++i;
    // The shape is looked up by the version-10 value in b, since the byte in out may already hold
    // the shifted one.
    format::CodeShape shape = format::code_shape(b, version);
    size_t operands = 0;
    switch (shape.shape) {
      case format::OperandShape::none:
        break;
      case format::OperandShape::fixed:
        operands = shape.count;
        break;
      case format::OperandShape::word_record:
        if (i + 2 <= out.size()) operands = 2 + format::get_word(&out[i]);
        break;
      case format::OperandShape::e3_record:
        // The length word follows three other bytes, so a length of 4 skips 5 + 4 = 9 bytes.
        if (i + 5 <= out.size()) operands = 5 + format::get_word(&out[i + 3]);
        break;
    }
    // Operands are stepped over so that one of 0xE0 or more is not taken for a code and shifted.
    i += operands;
  }
  return out;
}

Bytes build_document(const OldDocument& d) {
  // A block given by the caller is used as it is, without a new check word.
  Bytes block = d.block.empty() ? old_header_block(d.version) : d.block;
  Bytes out = cat({header_record(block), lines_record(format::CODE_HEADER_STRINGS, d.version, d.header_lines),
                   lines_record(format::CODE_FOOTER_STRINGS, d.version, d.footer_lines)});
  if (d.fe_data) {
    out = cat({out, {format::CODE_FE_RECORD}, word_bytes(static_cast<uint16_t>(d.fe_data->size())),
               *d.fe_data});
  }
  out = cat({out, d.shift_body ? stored_body(d.version, d.body) : d.body});
  if (d.end_byte) out.push_back(format::BODY_END);
  return cat({out, d.trailing});
}

Bytes default_fe_record() { return {format::CODE_FE_RECORD, 5, 0, 0, 0, 0, 0, 0}; }

Bytes e0_record(uint8_t x) {
  // The last two bytes add up to 0 modulo 256: x = 5 gives 251, and x = 0 gives 0.
  return {format::CODE_E0_RECORD, 4, 0, 0xDF, 0x02, x, static_cast<uint8_t>(256 - x)};
}

Bytes new_lines_record(uint8_t code, const std::vector<std::string>& lines) {
  std::vector<std::string> all = lines;
  while (all.size() < 10) all.push_back("");
  Bytes data;
  for (const std::string& line : all) {
    data.insert(data.end(), line.begin(), line.end());
    data.push_back(0);
  }
  return cat({{code}, word_bytes(static_cast<uint16_t>(data.size())), data});
}

}  // namespace test_support
