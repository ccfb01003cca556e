/*
 * Turns one document into a readable dump, part by part, as format::DocumentReader hands the parts
 * over. dump_document drives the loop: header block, record and line parts go through dump_part
 * straight into the output text, while body text and codes go through dump_body_part into a small
 * block, Pieces, that must be flushed before anything is appended directly. DumpState carries what
 * was already shown from part to part, so that absent records are named once and an open line gets
 * its line end. Codes with operands are spelled by code_token, which is also callable from
 * outside.
 */
#include "dumper/dump.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "format/cp437.h"
#include "format/format.h"

namespace dumper {

using format::LinesRecord;
using format::Part;
using format::PartKind;
namespace header = format::header;

namespace {

// The digits are a minimum width, not a limit: hex(10) gives 0x0a, and a larger value such as
// 0x1234 is still printed whole with the default of 2.
std::string hex(unsigned value, int digits = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

// Each byte needs two digits and the closing zero, which fits the four-byte buffer. Spaces go
// between bytes only, and n of 0 gives an empty string.
std::string hex_list(const uint8_t* p, size_t n) {
  std::string out;
  char text[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "%02x", p[i]);
    if (i) out += ' ';
    out += text;
  }
  return out;
}

// Token names after the codes' own names.
const std::string_view CODE_NAMES[32] = {
    "e0-record",   "header-strings", "footer-strings", "e3-record", "space",      "space-1",   "space-2",
    "space-3",     "e8",             "soft-hyphen",    "soft-hyphen-ea", "eb",    "ec",        "ed",
    "page-break",  "hard-return",    "soft-return",    "attributes", "tab",       "f3",        "format-begin",
    "format-end",  "f6",             "f7",             "f8",        "f9",         "space-n",   "fb",
    "fc-block",    "fd-block",       "fe-record",      "ff"};

// Every word is added with a leading space, so the result can follow a token name directly. An
// attribute byte of zero gives " normal".
std::string attribute_names(uint8_t a) {
  std::string out;
  auto add = [&out](const std::string& word) { out += ' ' + word; };
  if (a & format::ATTR_BOLD) add("bold");
  if (a & format::ATTR_UNDERLINE) add("underline");
  if (a & format::ATTR_STRIKE) add("strike-out");
  // The position is a small number within the byte, not a set of flags, so it is masked out and
  // compared as a value. Value 1 has no word and is shown as a number.
  switch (a & format::ATTR_POSITION_MASK) {
    case 2: add("subscript"); break;
    case 3: add("superscript"); break;
    case 1: add("position=1"); break;
    default: break;
  }
  uint8_t known = format::ATTR_BOLD | format::ATTR_UNDERLINE | format::ATTR_STRIKE | format::ATTR_POSITION_MASK;
  // Bits without a name are still printed, so no set bit goes unseen in the dump. The complement
  // is a wider int, but the AND with the one-byte value keeps only its low eight bits.
  if (a & ~known) add("bits=" + hex(a & ~known));
  if (out.empty()) add("normal");
  return out;
}

std::string format_operands(const uint8_t* ops, int version) {
  format::ParagraphFormat f = format::decode_format(ops, version);
  // One byte holds two values: the high four bits are the spacing and the low four the ragged
  // setting, so 0x21 is shown as spacing=2 ragged=1.
  std::string out = " right=" + std::to_string(f.right_margin) + " left=" + std::to_string(f.left_margin) +
                    " spacing=" + std::to_string(f.spacing >> 4) + " ragged=" + std::to_string(f.spacing & 0x0F);
  // The indent is printed only for versions whose operands have the full size; for the others
  // there is no such operand to show.
  if (format::paragraph_format_size(version) == format::PARAGRAPH_FORMAT_SIZE)
    out += " indent=" + std::to_string(f.indent);
  return out;
}

// A byte as a character; the given marks and control bytes are escaped so
// that every byte can be told apart.
void append_escaped(std::string& out, uint8_t b, const char* marks) {
  // strchr also finds the zero that ends the marks, so without the first test a zero byte would be
  // taken for a mark and not shown as \x00.
  if (b != 0 && std::strchr(marks, b) != nullptr) {
    out += '\\';
    out += static_cast<char>(b);
  } else if (b < 0x20 || b == 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", b);
    out += escape;
  } else {
    format::append_cp437(out, b);
  }
}

// Text bytes: the dump's own marks are braces and the backslash.
void append_text_byte(std::string& out, uint8_t b) { append_escaped(out, b, "{}\\"); }

std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Here the marks are the quote and the backslash; braces stay bare because no tokens occur
  // inside a quoted line.
  for (char c : s) append_escaped(out, static_cast<uint8_t>(c), "\"\\");
  return out + "\"";
}

const char* page_number_meaning(uint8_t value, int version) {
  // This test comes first because from the current version on the value no longer selects a place,
  // so the table below applies to older versions only.
  if (version >= format::VERSION_CURRENT) return "placed by %P in the lines";
  switch (value) {
    case 0: return "nowhere";
    case 1: return "footer, left";
    case 2: return "footer, right";
    case 3: return "footer, centred";
    case 4: return "footer, alternating, first pattern";
    case 5: return "footer, alternating, second pattern";
    case 6: return "header, right";
    case 7: return "header, left";
    case 8: return "header, centred";
    case 9: return "header, alternating, first pattern";
    case 10: return "header, alternating, second pattern";
    default: return "treated as header, left";
  }
}

std::string bytes_count(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

void field(std::string& out, const char* name, const std::string& value) {
  out += "  ";
  out += name;
  out += " = ";
  out += value;
  out += '\n';
}

void dump_header_block(std::string& out, const format::DocumentReader& doc) {
  const uint8_t* h = doc.header.data();
  int v = doc.version;
  auto byte = [h](size_t at) { return std::to_string(h[at]); };
  out += "header block:\n";
  field(out, "block_tag", byte(header::block_tag));
  field(out, "format_version", byte(header::format_version));
  uint8_t attrs[3];
  // The three attributes are taken through the format helper and not read directly, because their
  // storage depends on the version; for version 0 the five stored bytes are added to the line as
  // well.
  format::display_attributes(h, attrs);
  std::string attr_text = hex(attrs[0]) + " " + hex(attrs[1]) + " " + hex(attrs[2]);
  if (v == 0)
    attr_text += " (kept as the nibbles " + byte(3) + " " + byte(4) + " " + byte(5) + " " + byte(6) + " " + byte(7) + ")";
  field(out, "display_attributes", attr_text);
  std::string stops;
  // Columns count from 0, so a stop in the first column is listed as 0. An empty list is shown as
  // "none".
  for (int c = 0; c < format::TAB_STOP_COLUMNS; ++c)
    if (format::is_tab_stop(h, c)) {
      if (!stops.empty()) stops += ' ';
      stops += std::to_string(c);
    }
  field(out, "tab_stops", stops.empty() ? "none" : stops);
  field(out, "left_margin", byte(header::left_margin));
  field(out, "right_margin", byte(header::right_margin));
  field(out, "ragged", byte(header::ragged));
  field(out, "line_spacing", byte(header::line_spacing));
  field(out, "text_lines", byte(header::text_lines));
  std::string date = byte(header::date_style);
  if (v < format::VERSION_CURRENT) date += h[header::date_style] ? " (date in the header)" : " (no date)";
  field(out, "date_style", date);
  field(out, "footer_margin", byte(header::footer_margin));
  field(out, "header_margin", byte(header::header_margin));
  field(out, "page_number_position", byte(header::page_number_position) + " (" +
                                         page_number_meaning(h[header::page_number_position], v) + ")");
  field(out, "first_page_number", byte(header::first_page_number));
  field(out, "page_offset", byte(header::page_offset));
  field(out, "top_margin", byte(header::top_margin));
  field(out, "bottom_margin", byte(header::bottom_margin));
  field(out, "page_length", byte(header::page_length));
  field(out, "header_centred", byte(header::header_centred));
  field(out, "line_height", byte(header::line_height));
  field(out, "pitch", byte(header::pitch));
  // The word is read as signed: 0xFFFB is shown as -5, not 65531.
  std::string indent = std::to_string(static_cast<int16_t>(format::get_word(h + header::indent)));
  if (v < 4) indent += " (carries nothing before version 4)";
  field(out, "indent", indent);
  for (size_t at : {header::footer_options, header::header_options}) {
    std::string value = hex(h[at]);
    if (h[at] & format::OPTION_ALTERNATE_SETS) value += " (alternate sets)";
    if (v < 3) value += " (carries nothing before version 3)";
    field(out, at == header::footer_options ? "footer_options" : "header_options", value);
  }
  field(out, "check_word", hex(format::get_word(h + header::check_word), 4));
}

void dump_lines(std::string& out, const char* name, const LinesRecord& rec, int version) {
  out += std::string(name) + " at " + hex(static_cast<unsigned>(rec.offset)) + ", length " +
         std::to_string(rec.length) + ":\n";
  const size_t per_set = version >= format::VERSION_CURRENT ? 5 : rec.lines.size();
  for (size_t i = 0; i < rec.lines.size(); ++i) {
    if (version >= format::VERSION_CURRENT && i % per_set == 0)
      out += "  set " + std::to_string(i / per_set + 1) + ":\n";
    out += version >= format::VERSION_CURRENT ? "    " : "  ";
    out += std::to_string(i % per_set + 1) + " " + quoted(rec.lines[i]) + "\n";
  }
  // Strings that the record did not hold are in the list as empty lines; this note tells them from
  // lines that are really empty.
  if (rec.strings_found < rec.lines.size())
    out += "  (" + std::to_string(rec.lines.size() - rec.strings_found) + " missing, taken as empty)\n";
  if (rec.unused_bytes) out += "  (" + bytes_count(rec.unused_bytes) + " more, unused)\n";
}

void dump_placed(std::string& out, const char* name, const Part* rec) {
  out += name;
  // A null part means the record is absent, which is shown differently from a record that is
  // present with length 0.
  if (rec == nullptr) {
    out += ": none\n";
    return;
  }
  out += " at " + hex(static_cast<unsigned>(rec->offset)) + ", length " + std::to_string(rec->size);
  if (rec->size != 0) out += ": " + hex_list(rec->bytes, rec->size);
  out += '\n';
}

// A body is millions of short pieces (words, tokens): they are gathered in
// a block of their own and join the output a block at a time.
struct Pieces {
  // Must be set before the first flush. The string is not owned and has to outlive this block.
  std::string* out = nullptr;
  // Bytes waiting in the block, never more than its size; put relies on this when it subtracts to
  // find the free room.
  size_t used = 0;
  char block[8192];
};

void flush_pieces(Pieces& p) {
  p.out->append(p.block, p.used);
  p.used = 0;
}

void put(Pieces& p, const char* s, size_t n) {
  // What is waiting goes out first, so the order is kept. With 8000 bytes used, a piece of 300
  // does not fit the 192 left: the block is flushed and the piece starts at 0. Only a piece larger
  // than the whole block bypasses it.
  if (n > sizeof p.block - p.used) {
    flush_pieces(p);
    if (n > sizeof p.block) {
      p.out->append(s, n);
      return;
    }
  }
  std::memcpy(p.block + p.used, s, n);
  p.used += n;
}

void put(Pieces& p, std::string_view s) { put(p, s.data(), s.size()); }

// Whether a text byte stands for itself in the dump: printable ASCII but
// the marks.
constexpr bool stands_for_itself(uint8_t b) { return b >= 0x20 && b < 0x7F && b != '{' && b != '}' && b != '\\'; }

// A text part: words of ASCII go out as they stand, the rest escaped or
// turned into UTF-8.
void put_text(Pieces& p, const uint8_t* bytes, size_t n) {
  size_t i = 0;
  // Each round puts a run of plain bytes, possibly empty, then at most one byte that needs
  // escaping or converting. For "ab{c" that is "ab", then "\{", then "c". Stepping over the
  // special byte guarantees progress.
  while (i < n) {
    size_t j = i;
    while (j < n && stands_for_itself(bytes[j])) ++j;
    put(p, reinterpret_cast<const char*>(bytes + i), j - i);
    if (j < n) {
      std::string escaped;
      append_text_byte(escaped, bytes[j++]);
      put(p, escaped);
    }
    i = j;
  }
}

// What the dump has shown so far.
struct DumpState {
  bool footer_lines = false;
  bool fe_record = false;
  bool e0_record = false;
  bool body = false;
  // True while the last body output has not ended its line; whoever ends the dump must then add
  // the line feed.
  bool line_open = false;
};

// The record lines that no part came for: "none" where the version has the
// record, and the body heading, which names offset 0 when the body was never
// reached.
void dump_missing_records(std::string& out, DumpState& d, int version, size_t body_offset) {
  if (version >= 5 && !d.fe_record) dump_placed(out, "0xFE record", nullptr);
  if (version >= format::VERSION_CURRENT && !d.e0_record) dump_placed(out, "0xE0 record", nullptr);
  // Both flags are set even when nothing was printed, so a later call cannot name the same records
  // again.
  d.fe_record = d.e0_record = true;
  out += "body at " + hex(static_cast<unsigned>(body_offset)) + ":\n";
  d.body = true;
}

// Writes straight to the output text, so the caller must have flushed the pieces gathered before
// this part, or they would appear after it.
void dump_part(std::string& out, DumpState& d, const format::DocumentReader& doc, const Part& part) {
  switch (part.kind) {
    case PartKind::header_block:
      out += "format version " + std::to_string(doc.version) + ", check word " +
             hex(format::get_word(doc.header.data() + header::check_word), 4);
      out += doc.check_word_matches ? " matches" : " does not match";
      out += std::string(" the rule of its version (sum plus check word ") +
             (doc.version >= format::VERSION_FIRST_CHECK_ONE ? "1" : "0") + ")\n";
      dump_header_block(out, doc);
      break;
    case PartKind::header_lines:
      dump_lines(out, "header lines", *part.lines, doc.version);
      break;
    case PartKind::footer_lines:
      dump_lines(out, "footer lines", *part.lines, doc.version);
      d.footer_lines = true;
      break;
    case PartKind::fe_record:
      dump_placed(out, "0xFE record", &part);
      d.fe_record = true;
      break;
    case PartKind::e0_record:
      // The 0xFE line belongs before the 0xE0 line. If no such part came by now, its absence is
      // told here, and the flag keeps the body part from telling it a second time.
      if (doc.version >= 5 && !d.fe_record) dump_placed(out, "0xFE record", nullptr);
      d.fe_record = true;
      dump_placed(out, "0xE0 record", &part);
      d.e0_record = true;
      break;
    case PartKind::body:
      dump_missing_records(out, d, doc.version, part.offset);
      break;
    case PartKind::text:
    case PartKind::code:
    case PartKind::run:  // (not asked for)
      break;  // dump_body_part
    case PartKind::end:
      // Text without a closing return would otherwise run into the end byte's line; after a return
      // code the line is already closed.
      if (d.line_open) out += '\n';
      d.line_open = false;
      out += "end byte at " + hex(static_cast<unsigned>(part.offset)) + "\n";
      if (part.trailing_bytes) out += bytes_count(part.trailing_bytes) + " after the end byte, not read\n";
      break;
  }
}

// A text or a code of the body.
void dump_body_part(Pieces& p, DumpState& d, const format::DocumentReader& doc, const Part& part) {
  // Set for every text and code, then cleared below by the two return codes, which put their own
  // line feeds.
  d.line_open = true;
  if (part.kind == PartKind::text) {
    put_text(p, part.bytes, part.size);
    return;
  }
  // Gives the same text as code_token would for an empty operand list, but without building a
  // string for each code.
  if (part.size == 0) {
    // A code without operands (most of them): its name in braces.
    put(p, "{", 1);
    // The table has 32 entries, so the code must lie within the 32 values from CODE_FIRST on;
    // nothing here checks it.
    put(p, CODE_NAMES[part.code - format::CODE_FIRST]);
    put(p, "}", 1);
  } else {
    put(p, code_token(part, doc.version));
  }
  if (part.code == format::CODE_SOFT_RETURN) {
    put(p, "\n", 1);
    d.line_open = false;
  } else if (part.code == format::CODE_HARD_RETURN) {
    put(p, "\n\n", 2);  // one paragraph per group of lines
    d.line_open = false;
  }
}

}  // namespace

std::string code_token(const Part& item, int version) {
  const uint8_t* ops = item.bytes;
  const size_t size = item.size;
  std::string out = "{";
  out += CODE_NAMES[item.code - format::CODE_FIRST];
  switch (item.code) {
    case format::CODE_ATTRIBUTES:
      // Operands are decoded only when their count is the expected one, which keeps the reads
      // within the part; with another count the token shows the name alone.
      if (size == 1) out += attribute_names(ops[0]);
      break;
    case format::CODE_TAB:
      if (size == 1) out += ' ' + std::to_string(ops[0]);
      break;
    case format::CODE_FORMAT_BEGIN:
    case format::CODE_FORMAT_END:
      if (size == format::paragraph_format_size(version)) out += format_operands(ops, version);
      break;
    case format::CODE_E0_RECORD:
    case format::CODE_E3_RECORD:
      // The two bytes just before data_start are left out of the hex list, and the length is
      // worked out from the sizes instead. With size 10 and data_start 4, two bytes are listed,
      // then length=6 and the six data bytes. The test also keeps both subtractions from wrapping
      // below zero.
      if (item.data_start >= 2 && item.data_start <= size) {
        if (item.data_start > 2) out += ' ' + hex_list(ops, item.data_start - 2);
        out += " length=" + std::to_string(size - item.data_start);
        if (size > item.data_start) out += ": " + hex_list(ops + item.data_start, size - item.data_start);
      }
      break;
    default:
      if (size != 0) out += ' ' + hex_list(ops, size);
      break;
  }
  return out + "}";
}

format::ReadFinding dump_document(format::ByteSource source, Output& out, const std::string& title,
                                  UpdateForecast* forecast) {
  format::DocumentReader doc;
  format::start_reading(doc, source);
  DumpState d;
  format::Part part;
  bool titled = false;
  Pieces pieces;
  // Points at the same string that dump_part appends to, so both paths end up in one text as long
  // as flushes keep the order.
  pieces.out = &out.text;
  while (format::next_part(doc, part)) {
    // The title waits for the first part, so that a file that fails before any byte is read leaves
    // no heading behind.
    if (!titled) out.text += title;
    titled = true;
    if (part.kind == PartKind::text || part.kind == PartKind::code) {
      dump_body_part(pieces, d, doc, part);
    } else {
      flush_pieces(pieces);
      dump_part(out.text, d, doc, part);
    }
    // The forecast sees the same parts as the dump, in one reading of the file, and stops taking
    // them once it is done.
    if (forecast != nullptr && !forecast->done) forecast_part(*forecast, doc, part);
    // Flushing past half the block, 4096 bytes, leaves room for the next short pieces and gives
    // the output a regular chance to be written out, so a long body need not collect in memory.
    if (pieces.used > sizeof pieces.block / 2) {
      flush_pieces(pieces);
      flush_when_full(out);
    }
  }
  flush_pieces(pieces);
  flush_when_full(out);
  const bool unreadable = doc.finding.code == format::FINDING_READ_ERROR;
  // A file that gave no part still gets its title, for instance when it is damaged at the start.
  // The exception is a read error before the first byte, where there is nothing to show.
  if (!titled && !(unreadable && doc.window_offset + doc.filled == 0)) out.text += title;
  // Reading stopped after the footer lines but before the body: the absent records are still named
  // and the body heading is given with offset 0. If it stopped earlier, these lines are left out.
  if (d.footer_lines && !d.body) dump_missing_records(out.text, d, doc.version, 0);
  // Needed when the body breaks off without an end part, since only that part closes an open line
  // otherwise.
  if (d.line_open) out.text += '\n';
  return doc.finding;
}

}  // namespace dumper
