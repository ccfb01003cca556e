#include "format/document_reader.h"

#include <cstdio>
#include <cstring>

namespace format {

namespace {

std::string hex_byte(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

bool fail(ReadFinding& finding, int code, size_t offset, const std::string& what) {
  finding.code = code;
  finding.offset = offset;
  finding.what = what;
  return false;
}

// Keeps an earlier finding (a wrong check word) in front of a later one.
bool fail_after(ReadFinding& finding, int code, size_t offset, const std::string& what) {
  if (finding.code != FINDING_NONE) return false;
  return fail(finding, code, offset, what);
}

struct Walk {
  const uint8_t* data;
  size_t size;
  size_t pos;
  size_t left() const { return size - pos; }
};

// A record length as the updater takes it: above its read buffer or past the
// end of the file it cannot be taken at all; above its staging area it
// cannot be copied.
bool check_record_length(Walk& w, size_t length, size_t length_at, bool copied, ReadFinding& f) {
  if (length > RECORD_TAKE_LIMIT)
    return fail_after(f, FINDING_UNEXPECTED_END, length_at,
                      "record length " + std::to_string(length) + " is more than 4096 bytes");
  if (length > w.left())
    return fail_after(f, FINDING_UNEXPECTED_END, length_at,
                      "the file ends inside a record of " + std::to_string(length) + " bytes");
  if (copied && length > RECORD_COPY_LIMIT)
    return fail_after(f, FINDING_SIZE, length_at,
                      "record length " + std::to_string(length) + " is more than 2048 bytes");
  return true;
}

bool read_lines(Walk& w, uint8_t code, int version, LinesRecord& rec, ReadFinding& f) {
  const char* name = code == CODE_HEADER_STRINGS ? "header-lines" : "footer-lines";
  if (w.left() == 0)
    return fail_after(f, FINDING_UNEXPECTED_END, w.pos,
                      std::string("the file ends where the ") + name + " record belongs");
  uint8_t stored = w.data[w.pos];
  if (stored_code(stored, version) != code)
    return fail_after(f, FINDING_UNKNOWN_CODE, w.pos,
                      std::string("the ") + name + " record (" + hex_byte(code) +
                          ") should begin here, not " + hex_byte(stored));
  rec.present = true;
  rec.offset = w.pos;
  if (w.left() < 3)
    return fail_after(f, FINDING_UNEXPECTED_END, w.pos + 1,
                      std::string("the file ends inside the length of the ") + name + " record");
  rec.length = get_word(w.data + w.pos + 1);
  w.pos += 3;
  // The updater takes the old lines whole but builds its own record from them.
  if (!check_record_length(w, rec.length, w.pos - 2, false, f)) return false;

  const uint8_t* p = w.data + w.pos;
  size_t remaining = rec.length;
  size_t wanted = lines_per_record(version);
  rec.lines.assign(wanted, std::string());
  for (size_t i = 0; i < wanted && remaining > 0; ++i) {
    const void* zero = std::memchr(p, 0, remaining);
    if (!zero) break;  // a string cut off by the record's end counts as missing
    size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p);
    rec.lines[i].assign(reinterpret_cast<const char*>(p), n);
    ++rec.strings_found;
    p += n + 1;
    remaining -= n + 1;
  }
  rec.unused_bytes = remaining;
  w.pos += rec.length;
  return true;
}

bool read_placed(Walk& w, PlacedRecord& rec, ReadFinding& f) {
  rec.present = true;
  rec.offset = w.pos;
  if (w.left() < 3)
    return fail_after(f, FINDING_UNEXPECTED_END, w.pos + 1, "the file ends inside a record's length");
  size_t length = get_word(w.data + w.pos + 1);
  w.pos += 3;
  if (!check_record_length(w, length, w.pos - 2, true, f)) return false;
  rec.data.assign(w.data + w.pos, w.data + w.pos + length);
  w.pos += length;
  return true;
}

bool read_code(Walk& w, uint8_t code, int version, BodyItem& item, ReadFinding& f) {
  size_t code_at = w.pos;
  ++w.pos;  // the code byte
  CodeShape shape = code_shape(code, version);
  size_t fixed = shape.shape == OperandShape::none ? 0 : shape.count;
  if (shape.shape == OperandShape::word_record) fixed = 2;
  if (shape.shape == OperandShape::e3_record) fixed = shape.count + 2;
  if (fixed > w.left())
    return fail_after(f, FINDING_UNEXPECTED_END, code_at,
                      "the file ends inside the operands of code " + hex_byte(code));
  item.operands.assign(w.data + w.pos, w.data + w.pos + fixed);
  w.pos += fixed;
  if (shape.shape == OperandShape::word_record || shape.shape == OperandShape::e3_record) {
    size_t length = get_word(w.data + w.pos - 2);
    if (!check_record_length(w, length, w.pos - 2, true, f)) return false;
    item.data_start = item.operands.size();
    item.operands.insert(item.operands.end(), w.data + w.pos, w.data + w.pos + length);
    w.pos += length;
  }
  return true;
}

bool read_body(Walk& w, Document& doc, ReadFinding& f) {
  doc.body_offset = w.pos;
  for (;;) {
    if (w.left() == 0)
      return fail_after(f, FINDING_UNEXPECTED_END, w.pos, "the file ends before the end byte of the body");
    uint8_t b = w.data[w.pos];
    if (b == BODY_END) {
      doc.has_end = true;
      doc.end_offset = w.pos;
      doc.trailing_bytes = w.left() - 1;
      return true;
    }
    uint8_t code = stored_code(b, doc.version);
    if (code == 0) {
      BodyItem* last = doc.body.empty() ? nullptr : &doc.body.back();
      if (!last || last->kind != BodyItem::Kind::text) {
        doc.body.emplace_back();
        doc.body.back().offset = w.pos;
        last = &doc.body.back();
      }
      last->text.push_back(static_cast<char>(b));
      ++w.pos;
      continue;
    }
    if (code == CODE_HEADER_STRINGS || code == CODE_FOOTER_STRINGS || code == CODE_FE_RECORD)
      return fail_after(f, FINDING_UNKNOWN_CODE, w.pos,
                        "code " + hex_byte(code) + " stands only at its place, not in the body");
    BodyItem item;
    item.kind = BodyItem::Kind::code;
    item.offset = w.pos;
    item.code = code;
    bool ok = read_code(w, code, doc.version, item, f);
    doc.body.push_back(std::move(item));
    if (!ok) return false;
  }
}

}  // namespace

const char* finding_text(int code) {
  switch (code) {
    case FINDING_NEWER_VERSION: return "Already in updated format";
    case FINDING_NOT_AS_WRITTEN: return "Invalid format";
    case FINDING_INVALID_HEADER: return "Invalid header";
    case FINDING_UNKNOWN_CODE: return "Unknown code";
    case FINDING_UNEXPECTED_END: return "Unexpected end of file";
    case FINDING_CHECKSUM: return "Checksum error";
    case FINDING_SIZE: return "Invalid size parameter";
    default: return "";
  }
}

uint8_t stored_code(uint8_t byte, int version) {
  if (stores_shifted_codes(version)) {
    if (byte >= CODE_FIRST - CODE_SHIFT_OLD && byte <= 0xFF - CODE_SHIFT_OLD)
      return static_cast<uint8_t>(byte + CODE_SHIFT_OLD);
    return 0;
  }
  return byte >= CODE_FIRST ? byte : 0;
}

bool read_document(const uint8_t* data, size_t size, Document& doc, ReadFinding& finding) {
  doc = Document();
  finding = ReadFinding();
  if (size < 2 || data[0] != HEADER_RECORD_TAG || data[1] != HEADER_BLOCK_SIZE)
    return fail(finding, FINDING_INVALID_HEADER, 0, "the file does not begin with the header record 0x80 0x56");
  if (size < HEADER_RECORD_SIZE)
    return fail(finding, FINDING_UNEXPECTED_END, 2, "the file ends inside the header block");
  std::memcpy(doc.header.data(), data + 2, HEADER_BLOCK_SIZE);
  doc.version = doc.header[header::format_version];
  if (doc.version > VERSION_CURRENT)
    return fail(finding, FINDING_NEWER_VERSION, 2 + header::format_version,
                "format version " + std::to_string(doc.version) + " is above 10");
  doc.check_word_matches = header_check_matches(doc.header.data());
  if (!doc.check_word_matches)
    fail(finding, FINDING_CHECKSUM, 2 + header::check_word,
         std::string("the check word does not follow the rule of version ") + std::to_string(doc.version) +
             (doc.version >= VERSION_FIRST_CHECK_ONE ? " (sum plus check word 1)" : " (sum plus check word 0)"));

  Walk w{data, size, HEADER_RECORD_SIZE};
  if (!read_lines(w, CODE_HEADER_STRINGS, doc.version, doc.header_lines, finding)) return false;
  if (!read_lines(w, CODE_FOOTER_STRINGS, doc.version, doc.footer_lines, finding)) return false;
  // The 0xFE record exists from version 5 on; before that a 0xFE byte here
  // is a body byte (and a fault there).
  if (doc.version >= 5 && w.left() > 0 && stored_code(w.data[w.pos], doc.version) == CODE_FE_RECORD)
    if (!read_placed(w, doc.fe_record, finding)) return false;
  if (doc.version >= VERSION_CURRENT && w.left() > 0 && w.data[w.pos] == CODE_E0_RECORD)
    if (!read_placed(w, doc.e0_record, finding)) return false;
  if (!read_body(w, doc, finding)) return false;
  return finding.code == FINDING_NONE;
}

namespace {

bool not_as_written(ReadFinding& f, size_t offset, const std::string& what) {
  return fail(f, FINDING_NOT_AS_WRITTEN, offset, what);
}

bool check_lines(const LinesRecord& rec, size_t count, const char* name, ReadFinding& f) {
  if (rec.strings_found != count || rec.unused_bytes != 0)
    return not_as_written(f, rec.offset,
                          std::string("the ") + name + " record holds " + std::to_string(rec.strings_found) +
                              " strings and " + std::to_string(rec.unused_bytes) + " bytes more, not exactly " +
                              std::to_string(count) + " strings");
  return true;
}

bool is_code(const BodyItem& item, uint8_t code) {
  return item.kind == BodyItem::Kind::code && item.code == code;
}

bool check_common(const Document& doc, int version, size_t lines, ReadFinding& f) {
  if (doc.version != version)
    return not_as_written(f, 2 + header::format_version,
                          "format version " + std::to_string(doc.version) + ", not " + std::to_string(version));
  if (!check_lines(doc.header_lines, lines, "header-lines", f)) return false;
  if (!check_lines(doc.footer_lines, lines, "footer-lines", f)) return false;
  if (doc.body.empty() || !is_code(doc.body.front(), CODE_FORMAT_BEGIN))
    return not_as_written(f, doc.body_offset, "the body does not open with a paragraph format (0xF4)");
  if (doc.trailing_bytes != 0)
    return not_as_written(f, doc.end_offset + 1,
                          std::to_string(doc.trailing_bytes) + " bytes follow the end byte");
  return true;
}

}  // namespace

// The paragraph formats both programs write: no 0xF4 while one is open, and
// every 0xF5 repeats the operands of the 0xF4 it closes. Other items pass.
struct FormatNesting {
  bool open = false;
  const std::vector<uint8_t>* open_format = nullptr;
};

bool format_nesting_holds(FormatNesting& n, const BodyItem& item, ReadFinding& f) {
  if (item.code == CODE_FORMAT_BEGIN) {
    if (n.open) return not_as_written(f, item.offset, "0xF4 while a paragraph format is open");
    n.open = true;
    n.open_format = &item.operands;
  } else if (item.code == CODE_FORMAT_END) {
    if (!n.open || item.operands != *n.open_format)
      return not_as_written(f, item.offset, "0xF5 does not repeat the open paragraph format");
    n.open = false;
  }
  return true;
}

bool check_updated_document(const Document& doc, ReadFinding& f) {
  f = ReadFinding();
  if (!check_common(doc, VERSION_CURRENT, LINES_CURRENT, f)) return false;
  // Version 10 places the page number and the centring in the lines.
  if (doc.header[header::page_number_position] != 1 || doc.header[header::header_centred] != 0)
    return not_as_written(f, 2 + header::page_number_position,
                          "page_number_position must be 1 and header_centred 0 in version 10");
  if (!doc.fe_record.present)
    return not_as_written(f, doc.footer_lines.offset, "no 0xFE record follows the footer lines");
  const std::vector<uint8_t>& e0 = doc.e0_record.data;
  if (!doc.e0_record.present || e0.size() != 4 || e0[0] != 0xDF || e0[1] != 0x02 ||
      static_cast<uint8_t>(e0[2] + e0[3]) != 0)
    return not_as_written(f, doc.e0_record.present ? doc.e0_record.offset : doc.body_offset,
                          "no 0xE0 record of length 4 holding 0xDF 0x02 x -x follows the 0xFE record");
  FormatNesting nesting;
  for (size_t i = 0; i < doc.body.size(); ++i) {
    const BodyItem& item = doc.body[i];
    if (item.kind != BodyItem::Kind::code) continue;
    if (item.code == CODE_F3 || item.code == CODE_FC_BLOCK)
      return not_as_written(f, item.offset, "code " + hex_byte(item.code) + " does not occur in version 10");
    if (item.code == CODE_FORMAT_END && (i == 0 || !is_code(doc.body[i - 1], CODE_HARD_RETURN)))
      return not_as_written(f, item.offset, "0xF5 does not follow directly after 0xEF");
    if (!format_nesting_holds(nesting, item, f)) return false;
  }
  if (!doc.check_word_matches)
    return fail(f, FINDING_CHECKSUM, 2 + header::check_word, "the check word does not follow the rule of version 10");
  return true;
}

bool check_imported_document(const Document& doc, ReadFinding& f) {
  f = ReadFinding();
  if (!check_common(doc, VERSION_IMPORTED, LINES_OLD, f)) return false;
  if (doc.fe_record.present) return not_as_written(f, doc.fe_record.offset, "the importer writes no 0xFE record");
  FormatNesting nesting;
  for (size_t i = 0; i < doc.body.size(); ++i) {
    const BodyItem& item = doc.body[i];
    if (item.kind != BodyItem::Kind::code) continue;
    // The count after 0xFA is read as an ordinary body byte; as a code it
    // would change the document's meaning.
    if (i > 0 && is_code(doc.body[i - 1], CODE_SPACE_N))
      return not_as_written(f, item.offset, "the count after 0xFA is read as code " + hex_byte(item.code));
    switch (item.code) {
      case CODE_SPACE: case CODE_SPACE_1: case CODE_SPACE_2: case CODE_SPACE_3:
      case CODE_SOFT_HYPHEN: case CODE_SOFT_HYPHEN_EA: case CODE_PAGE_BREAK:
      case CODE_HARD_RETURN: case CODE_SOFT_RETURN: case CODE_ATTRIBUTES: case CODE_TAB:
      case CODE_SPACE_N:
        break;
      case CODE_FORMAT_BEGIN:
      case CODE_FORMAT_END:
        if (!format_nesting_holds(nesting, item, f)) return false;
        break;
      default:
        return not_as_written(f, item.offset, "the importer never writes code " + hex_byte(item.code));
    }
  }
  if (doc.body.empty() || !is_code(doc.body.back(), CODE_FORMAT_END) || nesting.open)
    return not_as_written(f, doc.end_offset, "the body does not end with the 0xF5 that closes its last format");
  if (!doc.check_word_matches)
    return fail(f, FINDING_CHECKSUM, 2 + header::check_word, "the check word does not follow the rule of version 6");
  return true;
}

bool check_updated_document(const uint8_t* data, size_t size, ReadFinding& finding) {
  Document doc;
  if (!read_document(data, size, doc, finding)) return false;
  return check_updated_document(doc, finding);
}

bool check_imported_document(const uint8_t* data, size_t size, ReadFinding& finding) {
  Document doc;
  if (!read_document(data, size, doc, finding)) return false;
  return check_imported_document(doc, finding);
}

}  // namespace format
