// A reader of document files of versions 0 to 10 in one pass over a byte
// source, and two strict checks of the documents our own programs write.
//
// The reader walks a file part by part as the format lays it out: the header
// record, the header-lines and footer-lines records, the optional 0xFE
// record, the 0xE0 record of version 10, then the body code by code with the
// operand shapes of format.h, up to the end byte. Each part is handed to the
// caller as soon as it has been read; the reader keeps only a window of the
// input (a fixed block plus the largest record the format allows), never the
// whole file, so its memory does not grow with the document.
//
// It stops at the first fault it meets and names it with the updater's
// result code for that fault, the offset of the faulty byte and the offset of
// the record the updater was reading when it met the fault; what came before
// the fault has been handed out already, so a damaged file can still be shown
// as far as it goes.
//
// How a caller uses it:
//
//   format::DocumentReader reader;
//   format::start_reading(reader, format::file_source(fd));   // or memory_source
//   format::Part part;
//   while (format::next_part(reader, part)) {
//     switch (part.kind) {
//       case format::PartKind::header_block: ... reader.header, reader.version
//       case format::PartKind::header_lines: ... *part.lines
//       case format::PartKind::text:         ... part.bytes, part.size
//       case format::PartKind::code:         ... part.code, part.bytes (operands)
//       ...
//     }
//   }
//   if (reader.finding.code != format::FINDING_NONE) ... report it
//
// `part.bytes` points into the reader's window and `part.lines` into the
// reader: both stay valid until the next call of next_part. After the bytes
// of a body part (text, run, code) at least PART_SLACK more bytes can be read
// (what they hold means nothing), so that a loop may look at a part's bytes
// several at a time. next_part returns
// false after the end part, at a fault, and at a read error of the source.
// The parts come in file order:
//   header_block, header_lines, footer_lines, [fe_record], [e0_record],
//   body, then text and code parts in any mix, then end.
// A caller that looks at the body byte by byte anyway (docdump --text) can
// ask for runs instead (ReadOptions::runs): then the text and the codes
// without operands come together, as stored, in run parts, and only the
// codes with operands as code parts; a tight loop over a run is several
// times faster than a call per part. A caller that finds where a run ends
// in its own loop can leave that to itself (ReadOptions::open_runs): a run
// part then holds the body from the run's first byte to the end of the
// window, and the caller says how long the run was with end_run.
// A part the fault lies in is still handed out, with what could be read of it
// (a lines record without its lines, a code without the operands the file
// does not hold), before next_part returns false. The only fault that does
// not stop the reading is a wrong check word: it is kept in `finding` and the
// rest of the file is still read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"

namespace format {

// The updater's result codes for the faults a reader can meet.
constexpr int FINDING_NONE = 0;
constexpr int FINDING_NEWER_VERSION = 1;    // "Already in updated format" (version above 10)
constexpr int FINDING_NOT_AS_WRITTEN = 2;   // "Invalid format": readable, but not what our programs write
constexpr int FINDING_READ_ERROR = 4;       // "Read error": the byte source failed
constexpr int FINDING_INVALID_HEADER = 5;   // "Invalid header"
constexpr int FINDING_UNKNOWN_CODE = 6;     // "Unknown code"
constexpr int FINDING_UNEXPECTED_END = 7;   // "Unexpected end of file"
constexpr int FINDING_CHECKSUM = 8;         // "Checksum error"
constexpr int FINDING_SIZE = 9;             // "Invalid size parameter"

// Records longer than the updater's staging area cannot be copied (code 9);
// longer than its read buffer they cannot even be taken (code 7).
constexpr size_t RECORD_COPY_LIMIT = 2048;
constexpr size_t RECORD_TAKE_LIMIT = 4096;

// Bytes readable after the end of a body part's bytes.
constexpr size_t PART_SLACK = 16;

// Lines records: three plain strings up to version 9, ten (two sets of five,
// with "%" escapes) in version 10.
constexpr size_t LINES_OLD = 3;
constexpr size_t LINES_CURRENT = 10;
constexpr size_t lines_per_record(int version) { return version >= VERSION_CURRENT ? LINES_CURRENT : LINES_OLD; }

struct ReadFinding {
  int code = FINDING_NONE;
  size_t offset = 0;  // byte offset in the file where the faulty byte lies
  // Where the record the updater was reading when it met the fault starts:
  // the updater takes a file as a row of records (the header tag, the header
  // block, a code byte, a length word, the bytes of a record, ...) and its
  // "Offset" report is this value modulo 65536.
  size_t record_offset = 0;
  std::string what;   // one plain sentence, without the file name
  int error = 0;      // for FINDING_READ_ERROR: the errno of the failed read
};

// The text of the updater's message table for a finding code ("Checksum
// error" for 8, ...), or "" for a code that is no finding.
const char* finding_text(int code);

// Where a fault lies, as docdump and docexport print it: "at offset 0x1b2",
// or, where the record the updater names and the faulty byte differ, "at
// record offset 0x1b2 (as docupdate reports it), faulty byte at 0x1b1".
std::string finding_place(size_t record_offset, size_t byte_offset);

// A finding as one line: "Unexpected end of file (code 7) at offset 0xc8: ...".
std::string finding_line(const ReadFinding& finding);

// Where the bytes come from. `read` puts up to `size` bytes at `buffer` and
// returns how many (0 at the end of the input), or -1 with errno set when
// the input cannot be read.
struct ByteSource {
  long (*read)(void* context, uint8_t* buffer, size_t size) = nullptr;
  void* context = nullptr;
};

// A source over bytes in memory; `cursor` holds the reading position and
// must outlive the reading.
struct MemoryCursor {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};
ByteSource memory_source(MemoryCursor& cursor);

// A source over an open file descriptor, read in blocks from where it
// stands; an interrupted read is retried. `fd` must outlive the reading.
ByteSource file_source(int& fd);

struct LinesRecord {
  size_t offset = 0;   // of the code byte
  uint16_t length = 0; // bytes after the length word
  std::vector<std::string> lines;  // as many as the version holds; missing ones empty
  size_t strings_found = 0;        // zero-terminated strings actually in the record
  size_t unused_bytes = 0;         // bytes after the last string the version holds
};

enum class PartKind : uint8_t {
  header_block,  // reader.header, reader.version, reader.check_word_matches are set
  header_lines,  // part.lines (the 0xE1 record)
  footer_lines,  // part.lines (the 0xE2 record)
  fe_record,     // part.bytes: the L data bytes of the 0xFE record
  e0_record,     // part.bytes: the L data bytes of the 0xE0 record after the 0xFE one (version 10)
  body,          // the body starts at part.offset; no bytes
  text,          // part.bytes: text bytes as stored; a long run comes as several text parts in a row
  code,          // part.code and its operands in part.bytes
  end,           // the end byte at part.offset; part.trailing_bytes follow it
  // Only when ReadOptions::runs asks for it, in place of the text and code
  // parts it covers: part.bytes is a stretch of the body as stored, holding
  // only text bytes and codes without operands (never the end byte nor a
  // code out of its place); reader.byte_class and stored_code tell them apart.
  run,
};

struct Part {
  PartKind kind = PartKind::body;
  size_t offset = 0;  // in the file: of the first byte (the code byte of codes and records)
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  // Code: its value 0xE0..0xFF (versions 0 and 1 store it minus 0x60). Its
  // operands are every byte after the code byte, length words included; for
  // records (0xE0, 0xE3) the L data bytes start at `data_start` (0 when the
  // fault lies in the length).
  uint8_t code = 0;
  size_t data_start = 0;
  const LinesRecord* lines = nullptr;
  size_t trailing_bytes = 0;  // end: bytes after the end byte, never read as text
};

// The reader's state. The fields above `window` are for callers to read;
// the rest belongs to the reader.
struct DocumentReader {
  int version = -1;  // -1 until the header block has been read
  std::array<uint8_t, HEADER_BLOCK_SIZE> header{};
  bool check_word_matches = false;
  ReadFinding finding;  // the first fault, once met

  // The window over the input: its bytes up to `filled` are those of the
  // file from `window_offset` on; `pos` is the next byte to read.
  std::vector<uint8_t> window;
  size_t pos = 0;
  size_t filled = 0;
  size_t window_offset = 0;
  bool source_done = false;
  ByteSource source;
  int stage = 0;
  bool in_body = false;  // the common body parts can be read inline
  bool runs = false;
  bool open_runs = false;
  bool open_run_pending = false;  // the last part is an open run: end_run may shorten it
  size_t run_start = 0;           // window position of the last run's first byte
  uint8_t code_shift = 0;
  // What each stored byte is in this document's version (reader_detail::BYTE_*).
  std::array<uint8_t, 256> byte_class{};
  // The operand count of each stored byte that is a code with a fixed
  // count, 0 for every other byte.
  std::array<uint8_t, 256> fixed_operands{};
  LinesRecord lines;
};

namespace reader_detail {
// Bytes kept ahead of the reading position whenever the input has them: the
// largest code (0xE3: code byte, five bytes, 4096 bytes of data).
constexpr size_t LOOKAHEAD = 1 + 5 + RECORD_TAKE_LIMIT;
constexpr uint8_t BYTE_OTHER = 0;       // end byte, code with operands, code out of place
constexpr uint8_t BYTE_TEXT = 1;
constexpr uint8_t BYTE_PLAIN_CODE = 3;  // a code without operands (shares a bit with BYTE_TEXT)
bool next_part_slow(DocumentReader& reader, Part& part);

// Where the run that goes on at q ends: the first byte before `end` that is
// no text byte nor a code without operands, or `end`. Eight bytes a step, by
// their classes (text and codes without operands share a bit).
inline const uint8_t* run_end(const DocumentReader& r, const uint8_t* q, const uint8_t* end) {
  const uint8_t* c = r.byte_class.data();
  while (end - q >= 8 && (c[q[0]] & c[q[1]] & c[q[2]] & c[q[3]] & c[q[4]] & c[q[5]] & c[q[6]] & c[q[7]]) != 0) q += 8;
  while (q < end && c[*q] != BYTE_OTHER) ++q;
  return q;
}
}  // namespace reader_detail

struct ReadOptions {
  // Hand out runs (PartKind::run) instead of single text runs and codes
  // without operands: for callers that look at the body byte by byte anyway
  // and want to do it in one tight loop.
  bool runs = false;
  // With runs: a run part holds the body as stored from the run's first
  // byte to the end of the window, not only the run (part.size counts them
  // all); the caller reads the run, the bytes up to the first that
  // reader.byte_class marks BYTE_OTHER, and gives its length to end_run
  // before it asks for the next part. A run it does not end so is taken
  // to reach the end of the window.
  bool open_runs = false;
};

// Begins the reading of a document from `source`; the reader may be reused
// for another document.
void start_reading(DocumentReader& reader, ByteSource source, ReadOptions options = {});

// The next part of the document, in `part`. False once there is none: after
// the end part, or when a fault or a read error stopped the reading (then
// reader.finding says which).
//
// Text runs and codes without operands are most of a body: they are read
// here, inline in the caller's loop; the rest in document_reader.cc.
inline bool next_part(DocumentReader& r, Part& part) {
  using namespace reader_detail;
  if (r.in_body && r.filled - r.pos >= LOOKAHEAD) {
    const uint8_t* p = r.window.data() + r.pos;
    const uint8_t kind = r.byte_class[*p];
    r.open_run_pending = false;
    if (r.runs && kind != BYTE_OTHER) {
      const uint8_t* end = r.window.data() + r.filled;
      const uint8_t* q = r.open_runs ? end : run_end(r, p + 1, end);
      part.kind = PartKind::run;
      part.size = static_cast<size_t>(q - p);
      part.code = 0;
      r.run_start = r.pos;
      r.open_run_pending = r.open_runs;
    } else if (kind == BYTE_TEXT) {
      const uint8_t* q = p + 1;
      const uint8_t* end = r.window.data() + r.filled;
      while (q < end && r.byte_class[*q] == BYTE_TEXT) ++q;
      part.kind = PartKind::text;
      part.size = static_cast<size_t>(q - p);
      part.code = 0;
    } else if (kind == BYTE_PLAIN_CODE) {
      part.kind = PartKind::code;
      part.size = 0;
      part.code = static_cast<uint8_t>(*p + r.code_shift);
    } else if (const uint8_t operands = r.fixed_operands[*p]; operands != 0) {
      // A code with a fixed count of operands, all of them in the window.
      part.kind = PartKind::code;
      part.size = operands;
      part.code = static_cast<uint8_t>(*p + r.code_shift);
      part.offset = r.window_offset + r.pos;
      part.bytes = p + 1;
      part.data_start = 0;
      part.lines = nullptr;
      part.trailing_bytes = 0;
      r.pos += 1 + operands;
      return true;
    } else {
      return next_part_slow(r, part);
    }
    part.offset = r.window_offset + r.pos;
    part.bytes = p;
    part.data_start = 0;
    part.lines = nullptr;
    part.trailing_bytes = 0;
    r.pos += part.size == 0 ? 1 : part.size;
    return true;
  }
  return next_part_slow(r, part);
}

// With open runs, right after a run part: the run was `length` bytes long
// (at least one, at most the part's size); the reading goes on after it.
inline void end_run(DocumentReader& r, size_t length) {
  if (!r.open_run_pending) return;
  r.open_run_pending = false;
  const size_t handed_out = r.pos - r.run_start;
  r.pos = r.run_start + (length == 0 ? 1 : length < handed_out ? length : handed_out);
}

// Reads a whole document, handing out nothing: true when the file is readable
// through its end byte with a matching check word; otherwise `finding` names
// the first fault in the order the updater meets them (the check word before
// anything after the header block).
bool read_document(ByteSource source, ReadFinding& finding);

// The code a stored byte stands for in the given version, or 0 for a text
// byte or the end byte.
uint8_t stored_code(uint8_t byte, int version);

// What the updater writes: version 10, check word with target 1, the two
// lines records of exactly ten strings, the 0xFE record, the 0xE0 record of
// length 4 holding 0xDF 0x02 x -x, a body that opens with 0xF4 in which every
// code has its operands, no 0xF3, 0xFC, 0xE1, 0xE2 or 0xFE occurs, no 0xF4
// comes while a format is open, and every 0xF5 follows directly after 0xEF
// and repeats the open 0xF4; then the end byte and nothing after it.
bool check_updated_document(ByteSource source, ReadFinding& finding);
bool check_updated_document(const uint8_t* data, size_t size, ReadFinding& finding);

// What the importer writes: version 6, check word with target 0, the two
// lines records of exactly three strings, no 0xFE record, a body that opens
// with 0xF4 and holds only the codes the importer writes, in which no 0xF4
// comes while a format is open and every 0xF5 repeats the open format; it
// ends with that closing 0xF5 and the end byte, and nothing follows.
bool check_imported_document(ByteSource source, ReadFinding& finding);
bool check_imported_document(const uint8_t* data, size_t size, ReadFinding& finding);

}  // namespace format
