#include "format/document_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace format {

namespace {

// The window: input is read in blocks of BLOCK bytes, and at least
// LARGEST_PART bytes are kept ahead of the reading position whenever the
// input has them, so that any one code or record lies whole in the window.
constexpr size_t BLOCK = 64 * 1024;
constexpr size_t LARGEST_PART = reader_detail::LOOKAHEAD;
constexpr size_t WINDOW_SIZE = BLOCK + LARGEST_PART;  // and PART_SLACK bytes after it, never filled

enum Stage : int {
  STAGE_HEADER = 0,
  STAGE_HEADER_LINES,
  STAGE_FOOTER_LINES,
  STAGE_FE_RECORD,
  STAGE_E0_RECORD,
  STAGE_BODY_START,
  STAGE_BODY,
  STAGE_DONE,
};

void set_stage(DocumentReader& r, int stage) {
  r.stage = stage;
  r.in_body = stage == STAGE_BODY;
}

// What each stored byte is in the given version: text, a code without
// operands, or something that needs a closer look.
void classify_bytes(DocumentReader& r) {
  for (int b = 0; b < 256; ++b) {
    uint8_t code = stored_code(static_cast<uint8_t>(b), r.version);
    uint8_t kind = reader_detail::BYTE_OTHER;
    if (b != BODY_END && code == 0) {
      kind = reader_detail::BYTE_TEXT;
    } else if (code != 0 && code != CODE_HEADER_STRINGS && code != CODE_FOOTER_STRINGS && code != CODE_FE_RECORD &&
               code_shape(code, r.version).shape == OperandShape::none) {
      kind = reader_detail::BYTE_PLAIN_CODE;
    }
    r.byte_class[b] = kind;
    const CodeShape shape = code == 0 ? CodeShape{OperandShape::none, 0} : code_shape(code, r.version);
    r.fixed_operands[b] = shape.shape == OperandShape::fixed ? shape.count : 0;
  }
  r.code_shift = stores_shifted_codes(r.version) ? CODE_SHIFT_OLD : 0;
}

std::string hex_byte(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Sets the first finding; a later fault does not replace an earlier one (a
// wrong check word stays in front of what follows it).
void note(DocumentReader& r, int code, size_t offset, size_t record_offset, const std::string& what) {
  if (r.finding.code != FINDING_NONE) return;
  r.finding.code = code;
  r.finding.offset = offset;
  r.finding.record_offset = record_offset;
  r.finding.what = what;
}

// A fault that ends the reading.
bool stop(DocumentReader& r, int code, size_t offset, size_t record_offset, const std::string& what) {
  note(r, code, offset, record_offset, what);
  set_stage(r, STAGE_DONE);
  return false;
}

size_t here(const DocumentReader& r) { return r.window_offset + r.pos; }
size_t ahead(const DocumentReader& r) { return r.filled - r.pos; }

// Moves the unread bytes to the window's start and reads until the window is
// full or the input ends. False after a read error, which ends the reading.
bool refill(DocumentReader& r) {
  if (r.source_done) return true;
  if (r.pos > 0) {
    std::memmove(r.window.data(), r.window.data() + r.pos, ahead(r));
    r.window_offset += r.pos;
    r.filled -= r.pos;
    r.pos = 0;
  }
  while (r.filled < WINDOW_SIZE) {
    long got = r.source.read(r.source.context, r.window.data() + r.filled, WINDOW_SIZE - r.filled);
    if (got < 0) {
      // A read error outweighs every finding: nothing said about the file
      // after it would be sure.
      r.finding = ReadFinding();
      r.finding.code = FINDING_READ_ERROR;
      r.finding.error = errno;
      r.finding.offset = r.finding.record_offset = r.window_offset + r.filled;
      r.finding.what = std::strerror(r.finding.error);
      set_stage(r, STAGE_DONE);
      r.source_done = true;
      return false;
    }
    if (got == 0) {
      r.source_done = true;
      break;
    }
    r.filled += static_cast<size_t>(got);
  }
  return true;
}

// True when `n` bytes from the reading position are in the window (reading
// more when needed and the input has more).
bool have(DocumentReader& r, size_t n) {
  if (ahead(r) >= n) return true;
  if (!refill(r)) return false;
  return ahead(r) >= n;
}

bool read_failed(const DocumentReader& r) { return r.finding.code == FINDING_READ_ERROR; }

const uint8_t* at(const DocumentReader& r) { return r.window.data() + r.pos; }

void begin_part(Part& part, PartKind kind, size_t offset) {
  part = Part();
  part.kind = kind;
  part.offset = offset;
}

// A record length as the updater takes it: above its read buffer or past the
// end of the file it cannot be taken at all; above its staging area it
// cannot be copied. `length_at` is where the length word lies and
// `data_at` where the record's bytes start (what the updater was taking).
// The window holds the length word's bytes.
bool check_record_length(DocumentReader& r, size_t length, size_t length_at, size_t data_at, size_t bytes_before,
                         bool copied) {
  if (length > RECORD_TAKE_LIMIT)
    return stop(r, FINDING_UNEXPECTED_END, length_at, data_at,
                "record length " + std::to_string(length) + " is more than 4096 bytes");
  if (!have(r, bytes_before + length)) {
    if (read_failed(r)) return false;
    return stop(r, FINDING_UNEXPECTED_END, length_at, data_at,
                "the file ends inside a record of " + std::to_string(length) + " bytes");
  }
  if (copied && length > RECORD_COPY_LIMIT)
    return stop(r, FINDING_SIZE, length_at, data_at,
                "record length " + std::to_string(length) + " is more than 2048 bytes");
  return true;
}

bool read_header(DocumentReader& r, Part& part) {
  if (!have(r, 2) || at(r)[0] != HEADER_RECORD_TAG || at(r)[1] != HEADER_BLOCK_SIZE) {
    if (read_failed(r)) return false;
    return stop(r, FINDING_INVALID_HEADER, 0, 0, "the file does not begin with the header record 0x80 0x56");
  }
  if (!have(r, HEADER_RECORD_SIZE)) {
    if (read_failed(r)) return false;
    return stop(r, FINDING_UNEXPECTED_END, 2, 2, "the file ends inside the header block");
  }
  std::memcpy(r.header.data(), at(r) + 2, HEADER_BLOCK_SIZE);
  r.pos += HEADER_RECORD_SIZE;
  r.version = r.header[header::format_version];
  begin_part(part, PartKind::header_block, 0);
  part.bytes = r.header.data();
  part.size = HEADER_BLOCK_SIZE;
  if (r.version > VERSION_CURRENT) {
    // The block is still handed out, so that it can be shown.
    note(r, FINDING_NEWER_VERSION, 2 + header::format_version, 2,
         "format version " + std::to_string(r.version) + " is above 10");
    set_stage(r, STAGE_DONE);
    return true;
  }
  r.check_word_matches = header_check_matches(r.header.data());
  if (!r.check_word_matches)
    note(r, FINDING_CHECKSUM, 2 + header::check_word, 2,
         std::string("the check word does not follow the rule of version ") + std::to_string(r.version) +
             (r.version >= VERSION_FIRST_CHECK_ONE ? " (sum plus check word 1)" : " (sum plus check word 0)"));
  set_stage(r, STAGE_HEADER_LINES);
  return true;
}

bool read_lines(DocumentReader& r, uint8_t code, Part& part) {
  const char* name = code == CODE_HEADER_STRINGS ? "header-lines" : "footer-lines";
  const size_t code_at = here(r);
  if (!have(r, 1)) {
    if (read_failed(r)) return false;
    return stop(r, FINDING_UNEXPECTED_END, code_at, code_at,
                std::string("the file ends where the ") + name + " record belongs");
  }
  uint8_t stored = at(r)[0];
  if (stored_code(stored, r.version) != code)
    return stop(r, FINDING_UNKNOWN_CODE, code_at, code_at,
                std::string("the ") + name + " record (" + hex_byte(code) + ") should begin here, not " +
                    hex_byte(stored));
  LinesRecord& rec = r.lines;
  rec = LinesRecord();
  rec.offset = code_at;
  begin_part(part, code == CODE_HEADER_STRINGS ? PartKind::header_lines : PartKind::footer_lines, code_at);
  part.lines = &rec;
  if (!have(r, 3)) {
    if (read_failed(r)) return false;
    stop(r, FINDING_UNEXPECTED_END, code_at + 1, code_at + 1,
         std::string("the file ends inside the length of the ") + name + " record");
    return true;  // the record is shown as far as it goes
  }
  rec.length = get_word(at(r) + 1);
  // The updater takes the old lines whole but builds its own record from them.
  if (!check_record_length(r, rec.length, code_at + 1, code_at + 3, 3, false)) return !read_failed(r);

  const uint8_t* p = at(r) + 3;
  size_t remaining = rec.length;
  size_t wanted = lines_per_record(r.version);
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
  r.pos += 3 + rec.length;
  set_stage(r, code == CODE_HEADER_STRINGS ? STAGE_FOOTER_LINES : STAGE_FE_RECORD);
  return true;
}

// A length-prefixed record at its place (0xFE, or the 0xE0 of version 10).
bool read_placed(DocumentReader& r, PartKind kind, Part& part) {
  const size_t code_at = here(r);
  begin_part(part, kind, code_at);
  if (!have(r, 3)) {
    if (read_failed(r)) return false;
    stop(r, FINDING_UNEXPECTED_END, code_at + 1, code_at + 1, "the file ends inside a record's length");
    return true;
  }
  size_t length = get_word(at(r) + 1);
  if (!check_record_length(r, length, code_at + 1, code_at + 3, 3, true)) return !read_failed(r);
  part.bytes = at(r) + 3;
  part.size = length;
  r.pos += 3 + length;
  set_stage(r, kind == PartKind::fe_record ? STAGE_E0_RECORD : STAGE_BODY_START);
  return true;
}

bool read_code(DocumentReader& r, uint8_t code, Part& part) {
  const size_t code_at = here(r);
  begin_part(part, PartKind::code, code_at);
  part.code = code;
  CodeShape shape = code_shape(code, r.version);
  size_t fixed = shape.shape == OperandShape::none ? 0 : shape.count;
  if (shape.shape == OperandShape::word_record) fixed = 2;
  if (shape.shape == OperandShape::e3_record) fixed = shape.count + 2;
  if (!have(r, 1 + fixed)) {
    if (read_failed(r)) return false;
    stop(r, FINDING_UNEXPECTED_END, code_at, code_at + 1,
         "the file ends inside the operands of code " + hex_byte(code));
    return true;
  }
  part.bytes = at(r) + 1;
  part.size = fixed;
  if (shape.shape == OperandShape::word_record || shape.shape == OperandShape::e3_record) {
    size_t length = get_word(at(r) + 1 + fixed - 2);
    if (!check_record_length(r, length, code_at + 1 + fixed - 2, code_at + 1 + fixed, 1 + fixed, true)) {
      if (read_failed(r)) return false;
      part.bytes = at(r) + 1;  // the window may have moved
      return true;
    }
    part.bytes = at(r) + 1;
    part.data_start = fixed;
    part.size = fixed + length;
  }
  r.pos += 1 + part.size;
  return true;
}

// Counts the bytes after the end byte (they are never read as text).
bool count_trailing(DocumentReader& r, size_t& count) {
  count = 0;
  for (;;) {
    count += ahead(r);
    r.pos = r.filled;
    if (r.source_done) return true;
    if (!refill(r)) return false;
  }
}

bool read_body_part(DocumentReader& r, Part& part) {
  // Keep a whole code or record ahead, so that text runs are cut only at
  // block boundaries and operands never need another read.
  if (ahead(r) < LARGEST_PART && !r.source_done && !refill(r)) return false;
  if (ahead(r) == 0)
    return stop(r, FINDING_UNEXPECTED_END, here(r), here(r), "the file ends before the end byte of the body");
  const uint8_t* p = at(r);
  uint8_t b = *p;
  if (b == BODY_END) {
    begin_part(part, PartKind::end, here(r));
    ++r.pos;
    if (!count_trailing(r, part.trailing_bytes)) return false;
    set_stage(r, STAGE_DONE);
    return true;
  }
  if (r.runs && r.byte_class[b] != reader_detail::BYTE_OTHER) {
    const uint8_t* end = r.window.data() + r.filled;
    const uint8_t* q = r.open_runs ? end : reader_detail::run_end(r, p + 1, end);
    begin_part(part, PartKind::run, here(r));
    part.bytes = p;
    part.size = static_cast<size_t>(q - p);
    r.run_start = r.pos;
    r.open_run_pending = r.open_runs;
    r.pos += part.size;
    return true;
  }
  uint8_t code = stored_code(b, r.version);
  if (code == 0) {
    // A run of text bytes up to the next code byte or end byte.
    const uint8_t* end = r.window.data() + r.filled;
    const uint8_t* q = p + 1;
    if (stores_shifted_codes(r.version)) {
      while (q < end && *q != 0 && !(*q >= CODE_FIRST - CODE_SHIFT_OLD && *q <= 0xFF - CODE_SHIFT_OLD)) ++q;
    } else {
      while (q < end && *q != 0 && *q < CODE_FIRST) ++q;
    }
    begin_part(part, PartKind::text, here(r));
    part.bytes = p;
    part.size = static_cast<size_t>(q - p);
    r.pos += part.size;
    return true;
  }
  if (code == CODE_HEADER_STRINGS || code == CODE_FOOTER_STRINGS || code == CODE_FE_RECORD)
    return stop(r, FINDING_UNKNOWN_CODE, here(r), here(r),
                "code " + hex_byte(code) + " stands only at its place, not in the body");
  return read_code(r, code, part);
}

}  // namespace

const char* finding_text(int code) {
  switch (code) {
    case FINDING_NEWER_VERSION: return "Already in updated format";
    case FINDING_NOT_AS_WRITTEN: return "Invalid format";
    case FINDING_READ_ERROR: return "Read error";
    case FINDING_INVALID_HEADER: return "Invalid header";
    case FINDING_UNKNOWN_CODE: return "Unknown code";
    case FINDING_UNEXPECTED_END: return "Unexpected end of file";
    case FINDING_CHECKSUM: return "Checksum error";
    case FINDING_SIZE: return "Invalid size parameter";
    default: return "";
  }
}

std::string finding_place(size_t record_offset, size_t byte_offset) {
  const size_t shown = record_offset % 65536;
  char text[160];
  if (shown == byte_offset) {
    std::snprintf(text, sizeof text, "at offset 0x%zx", byte_offset);
  } else {
    std::snprintf(text, sizeof text, "at record offset 0x%zx (as docupdate reports it), faulty byte at 0x%zx", shown,
                  byte_offset);
  }
  return text;
}

std::string finding_line(const ReadFinding& f) {
  // Its other outcomes (a newer version) name no record.
  const bool diagnosed = f.code >= FINDING_INVALID_HEADER && f.code <= FINDING_SIZE;
  std::string line = std::string(finding_text(f.code)) + " (code " + std::to_string(f.code) + ") " +
                     finding_place(diagnosed ? f.record_offset : f.offset, f.offset);
  if (!f.what.empty()) line += ": " + f.what;
  return line;
}

uint8_t stored_code(uint8_t byte, int version) {
  if (stores_shifted_codes(version)) {
    if (byte >= CODE_FIRST - CODE_SHIFT_OLD && byte <= 0xFF - CODE_SHIFT_OLD)
      return static_cast<uint8_t>(byte + CODE_SHIFT_OLD);
    return 0;
  }
  return byte >= CODE_FIRST ? byte : 0;
}

namespace {

long read_memory(void* context, uint8_t* buffer, size_t size) {
  MemoryCursor& c = *static_cast<MemoryCursor*>(context);
  size_t n = std::min(size, c.size - c.pos);
  if (n > 0) std::memcpy(buffer, c.data + c.pos, n);
  c.pos += n;
  return static_cast<long>(n);
}

long read_file(void* context, uint8_t* buffer, size_t size) {
  const int fd = *static_cast<int*>(context);
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace

ByteSource memory_source(MemoryCursor& cursor) { return ByteSource{.read = read_memory, .context = &cursor}; }

ByteSource file_source(int& fd) { return ByteSource{.read = read_file, .context = &fd}; }

void start_reading(DocumentReader& r, ByteSource source, ReadOptions options) {
  r.runs = options.runs;
  r.open_runs = options.runs && options.open_runs;
  r.open_run_pending = false;
  r.version = -1;
  r.header.fill(0);
  r.check_word_matches = false;
  r.finding = ReadFinding();
  if (r.window.size() != WINDOW_SIZE + PART_SLACK) r.window.assign(WINDOW_SIZE + PART_SLACK, 0);
  r.pos = 0;
  r.filled = 0;
  r.window_offset = 0;
  r.source_done = false;
  r.source = source;
  set_stage(r, STAGE_HEADER);
  r.lines = LinesRecord();
}

namespace reader_detail {

bool next_part_slow(DocumentReader& r, Part& part) {
  r.open_run_pending = false;
  switch (r.stage) {
    case STAGE_HEADER:
      return read_header(r, part);
    case STAGE_HEADER_LINES:
      return read_lines(r, CODE_HEADER_STRINGS, part);
    case STAGE_FOOTER_LINES:
      return read_lines(r, CODE_FOOTER_STRINGS, part);
    case STAGE_FE_RECORD:
      // The 0xFE record exists from version 5 on; before that a 0xFE byte
      // here is a body byte (and a fault there).
      set_stage(r, STAGE_E0_RECORD);
      if (r.version >= 5 && have(r, 1) && stored_code(at(r)[0], r.version) == CODE_FE_RECORD)
        return read_placed(r, PartKind::fe_record, part);
      if (read_failed(r)) return false;
      [[fallthrough]];
    case STAGE_E0_RECORD:
      set_stage(r, STAGE_BODY_START);
      if (r.version >= VERSION_CURRENT && have(r, 1) && at(r)[0] == CODE_E0_RECORD)
        return read_placed(r, PartKind::e0_record, part);
      if (read_failed(r)) return false;
      [[fallthrough]];
    case STAGE_BODY_START:
      classify_bytes(r);
      begin_part(part, PartKind::body, here(r));
      set_stage(r, STAGE_BODY);
      return true;
    case STAGE_BODY:
      return read_body_part(r, part);
    default:
      return false;
  }
}

}  // namespace reader_detail

bool read_document(ByteSource source, ReadFinding& finding) {
  DocumentReader reader;
  start_reading(reader, source);
  Part part;
  while (next_part(reader, part)) {
  }
  finding = reader.finding;
  return finding.code == FINDING_NONE;
}

// The strict checks. Their findings are met in file order but told in the
// order of the rules below (the whole-document rules first), so each rule
// keeps the first fault it finds and the first rule with one wins.
namespace {

bool not_as_written(ReadFinding& f, size_t offset, const std::string& what) {
  f.code = FINDING_NOT_AS_WRITTEN;
  f.offset = f.record_offset = offset;
  f.what = what;
  return false;
}

// One rule's first fault.
struct RuleFinding {
  bool found = false;
  size_t offset = 0;
  std::string what;
};

void rule_fails(RuleFinding& rule, size_t offset, const std::string& what) {
  if (rule.found) return;
  rule.found = true;
  rule.offset = offset;
  rule.what = what;
}

void check_lines(RuleFinding& rule, const LinesRecord& rec, size_t count, const char* name) {
  if (rec.strings_found != count || rec.unused_bytes != 0)
    rule_fails(rule, rec.offset,
               std::string("the ") + name + " record holds " + std::to_string(rec.strings_found) + " strings and " +
                   std::to_string(rec.unused_bytes) + " bytes more, not exactly " + std::to_string(count) +
                   " strings");
}

// The paragraph formats both programs write: no 0xF4 while one is open, and
// every 0xF5 repeats the operands of the 0xF4 it closes.
struct FormatNesting {
  bool open = false;
  uint8_t open_format[PARAGRAPH_FORMAT_SIZE] = {};
  size_t open_size = 0;
};

void check_nesting(FormatNesting& n, RuleFinding& rule, const Part& part) {
  if (part.code == CODE_FORMAT_BEGIN) {
    if (n.open) rule_fails(rule, part.offset, "0xF4 while a paragraph format is open");
    n.open = true;
    n.open_size = std::min(part.size, PARAGRAPH_FORMAT_SIZE);
    std::memcpy(n.open_format, part.bytes, n.open_size);
  } else if (part.code == CODE_FORMAT_END) {
    if (!n.open || part.size != n.open_size || std::memcmp(part.bytes, n.open_format, n.open_size) != 0)
      rule_fails(rule, part.offset, "0xF5 does not repeat the open paragraph format");
    n.open = false;
  }
}

// What both checks look at, gathered in one pass.
struct CheckPass {
  int version = -1;
  std::array<uint8_t, HEADER_BLOCK_SIZE> header{};
  size_t body_offset = 0;
  RuleFinding lines;       // the lines records' string counts
  RuleFinding opening;     // the body opens with 0xF4
  RuleFinding trailing;    // nothing after the end byte
  RuleFinding records;     // the 0xFE and 0xE0 records
  RuleFinding body;        // the rules of each code in the body
  RuleFinding closing;     // how the body ends
};

bool is_code(const Part& p, uint8_t code) { return p.kind == PartKind::code && p.code == code; }

// Both kinds of document open their body with 0xF4 ...
void check_opening(CheckPass& c, bool& first_body_part, const Part& part) {
  if (first_body_part && !is_code(part, CODE_FORMAT_BEGIN))
    rule_fails(c.opening, c.body_offset, "the body does not open with a paragraph format (0xF4)");
  first_body_part = false;
}

// ... and have nothing after the end byte.
void check_end(CheckPass& c, bool first_body_part, const Part& end) {
  if (first_body_part) rule_fails(c.opening, c.body_offset, "the body does not open with a paragraph format (0xF4)");
  if (end.trailing_bytes != 0)
    rule_fails(c.trailing, end.offset + 1, std::to_string(end.trailing_bytes) + " bytes follow the end byte");
}

bool finish_check(const CheckPass& c, ReadFinding& f, int version, const RuleFinding* const rules[], size_t count) {
  if (c.version != version)
    return not_as_written(f, 2 + header::format_version,
                          "format version " + std::to_string(c.version) + ", not " + std::to_string(version));
  for (size_t i = 0; i < count; ++i)
    if (rules[i]->found) return not_as_written(f, rules[i]->offset, rules[i]->what);
  return true;
}

}  // namespace

bool check_updated_document(ByteSource source, ReadFinding& f) {
  f = ReadFinding();
  DocumentReader r;
  start_reading(r, source);
  CheckPass c;
  RuleFinding header_fields;
  FormatNesting nesting;
  Part part;
  bool first_body_part = true;
  bool have_fe = false, have_e0 = false;
  bool previous_is_hard_return = false;
  size_t footer_offset = 0;
  while (next_part(r, part)) {
    switch (part.kind) {
      case PartKind::header_block:
        c.version = r.version;
        c.header = r.header;
        // Version 10 places the page number and the centring in the lines.
        if (c.header[header::page_number_position] != 1 || c.header[header::header_centred] != 0)
          rule_fails(header_fields, 2 + header::page_number_position,
                     "page_number_position must be 1 and header_centred 0 in version 10");
        break;
      case PartKind::header_lines:
        check_lines(c.lines, *part.lines, LINES_CURRENT, "header-lines");
        break;
      case PartKind::footer_lines:
        check_lines(c.lines, *part.lines, LINES_CURRENT, "footer-lines");
        footer_offset = part.offset;
        break;
      case PartKind::fe_record:
        have_fe = true;
        break;
      case PartKind::e0_record:
        have_e0 = true;
        if (!have_fe) break;
        if (part.size != 4 || part.bytes[0] != 0xDF || part.bytes[1] != 0x02 ||
            static_cast<uint8_t>(part.bytes[2] + part.bytes[3]) != 0)
          rule_fails(c.records, part.offset,
                     "no 0xE0 record of length 4 holding 0xDF 0x02 x -x follows the 0xFE record");
        break;
      case PartKind::body:
        c.body_offset = part.offset;
        if (!have_fe) rule_fails(c.records, footer_offset, "no 0xFE record follows the footer lines");
        if (!have_e0)
          rule_fails(c.records, part.offset,
                     "no 0xE0 record of length 4 holding 0xDF 0x02 x -x follows the 0xFE record");
        break;
      case PartKind::text:
      case PartKind::code:
        check_opening(c, first_body_part, part);
        if (part.kind == PartKind::code) {
          if (part.code == CODE_F3 || part.code == CODE_FC_BLOCK)
            rule_fails(c.body, part.offset, "code " + hex_byte(part.code) + " does not occur in version 10");
          if (part.code == CODE_FORMAT_END && !previous_is_hard_return)
            rule_fails(c.body, part.offset, "0xF5 does not follow directly after 0xEF");
          check_nesting(nesting, c.body, part);
        }
        previous_is_hard_return = is_code(part, CODE_HARD_RETURN);
        break;
      case PartKind::run:  // not asked for
        break;
      case PartKind::end:
        check_end(c, first_body_part, part);
        break;
    }
  }
  if (r.finding.code != FINDING_NONE) {
    f = r.finding;
    return false;
  }
  const RuleFinding* const rules[] = {&c.lines, &c.opening, &c.trailing, &header_fields, &c.records, &c.body};
  return finish_check(c, f, VERSION_CURRENT, rules, sizeof rules / sizeof rules[0]);
}

bool check_imported_document(ByteSource source, ReadFinding& f) {
  f = ReadFinding();
  DocumentReader r;
  start_reading(r, source);
  CheckPass c;
  FormatNesting nesting;
  Part part;
  bool first_body_part = true;
  bool previous_is_space_n = false;
  bool last_is_format_end = false;
  while (next_part(r, part)) {
    switch (part.kind) {
      case PartKind::header_block:
        c.version = r.version;
        break;
      case PartKind::header_lines:
        check_lines(c.lines, *part.lines, LINES_OLD, "header-lines");
        break;
      case PartKind::footer_lines:
        check_lines(c.lines, *part.lines, LINES_OLD, "footer-lines");
        break;
      case PartKind::fe_record:
        rule_fails(c.records, part.offset, "the importer writes no 0xFE record");
        break;
      case PartKind::e0_record:
        break;
      case PartKind::body:
        c.body_offset = part.offset;
        break;
      case PartKind::text:
      case PartKind::code:
        check_opening(c, first_body_part, part);
        last_is_format_end = is_code(part, CODE_FORMAT_END);
        if (part.kind == PartKind::text) {
          previous_is_space_n = false;
          break;
        }
        // The count after 0xFA is read as an ordinary body byte; as a code it
        // would change the document's meaning.
        if (previous_is_space_n)
          rule_fails(c.body, part.offset, "the count after 0xFA is read as code " + hex_byte(part.code));
        previous_is_space_n = part.code == CODE_SPACE_N;
        switch (part.code) {
          case CODE_SPACE: case CODE_SPACE_1: case CODE_SPACE_2: case CODE_SPACE_3:
          case CODE_SOFT_HYPHEN: case CODE_SOFT_HYPHEN_EA: case CODE_PAGE_BREAK:
          case CODE_HARD_RETURN: case CODE_SOFT_RETURN: case CODE_ATTRIBUTES: case CODE_TAB:
          case CODE_SPACE_N:
            break;
          case CODE_FORMAT_BEGIN:
          case CODE_FORMAT_END:
            check_nesting(nesting, c.body, part);
            break;
          default:
            rule_fails(c.body, part.offset, "the importer never writes code " + hex_byte(part.code));
        }
        break;
      case PartKind::run:  // not asked for
        break;
      case PartKind::end:
        check_end(c, first_body_part, part);
        if (!last_is_format_end || nesting.open)
          rule_fails(c.closing, part.offset, "the body does not end with the 0xF5 that closes its last format");
        break;
    }
  }
  if (r.finding.code != FINDING_NONE) {
    f = r.finding;
    return false;
  }
  const RuleFinding* const rules[] = {&c.lines, &c.opening, &c.trailing, &c.records, &c.body, &c.closing};
  return finish_check(c, f, VERSION_IMPORTED, rules, sizeof rules / sizeof rules[0]);
}

bool check_updated_document(const uint8_t* data, size_t size, ReadFinding& finding) {
  MemoryCursor cursor{.data = data, .size = size};
  return check_updated_document(memory_source(cursor), finding);
}

bool check_imported_document(const uint8_t* data, size_t size, ReadFinding& finding) {
  MemoryCursor cursor{.data = data, .size = size};
  return check_imported_document(memory_source(cursor), finding);
}

}  // namespace format
