// A reader of whole document files of versions 0 to 10, from bytes in
// memory, and two strict checks of the documents our own programs write.
//
// The reader walks a file part by part as the format lays it out: the header
// record, the header-lines and footer-lines records, the optional 0xFE record,
// the 0xE0 record of version 10, then the body code by code with the operand
// shapes of format.h, up to the end byte. It stops at the first fault it
// meets and names it with the updater's result code for that fault and the
// byte offset where it lies; what it read before the fault stays in the
// Document, so a damaged file can still be shown as far as it goes.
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
constexpr int FINDING_INVALID_HEADER = 5;   // "Invalid header"
constexpr int FINDING_UNKNOWN_CODE = 6;     // "Unknown code"
constexpr int FINDING_UNEXPECTED_END = 7;   // "Unexpected end of file"
constexpr int FINDING_CHECKSUM = 8;         // "Checksum error"
constexpr int FINDING_SIZE = 9;             // "Invalid size parameter"

// Records longer than the updater's staging area cannot be copied (code 9);
// longer than its read buffer they cannot even be taken (code 7).
constexpr size_t RECORD_COPY_LIMIT = 2048;
constexpr size_t RECORD_TAKE_LIMIT = 4096;

// Lines records: three plain strings up to version 9, ten (two sets of five,
// with "%" escapes) in version 10.
constexpr size_t LINES_OLD = 3;
constexpr size_t LINES_CURRENT = 10;
constexpr size_t lines_per_record(int version) { return version >= VERSION_CURRENT ? LINES_CURRENT : LINES_OLD; }

struct ReadFinding {
  int code = FINDING_NONE;
  size_t offset = 0;  // byte offset in the file where the fault lies
  std::string what;   // one plain sentence, without the file name
};

// The text of the updater's message table for a finding code ("Checksum
// error" for 8, ...), or "" for a code that is no finding.
const char* finding_text(int code);

struct LinesRecord {
  bool present = false;
  size_t offset = 0;   // of the code byte
  uint16_t length = 0; // bytes after the length word
  std::vector<std::string> lines;  // as many as the version holds; missing ones empty
  size_t strings_found = 0;        // zero-terminated strings actually in the record
  size_t unused_bytes = 0;         // bytes after the last string the version holds
};

// A length-prefixed record at its place (0xFE, or the 0xE0 of version 10).
struct PlacedRecord {
  bool present = false;
  size_t offset = 0;  // of the code byte
  std::vector<uint8_t> data;  // the L bytes after the length word
};

struct BodyItem {
  enum class Kind : uint8_t { text, code };
  Kind kind = Kind::text;
  size_t offset = 0;  // of the first byte in the file
  // Text: the text bytes as stored, a run of them up to the next code or end.
  std::string text;
  // Code: its value 0xE0..0xFF (versions 0 and 1 store it minus 0x60), and
  // every operand byte after the code byte, length words included.
  uint8_t code = 0;
  std::vector<uint8_t> operands;
  // For records (0xE0, 0xE3): where the L data bytes start in `operands`.
  size_t data_start = 0;
};

struct Document {
  int version = -1;  // -1 until the header block has been read
  std::array<uint8_t, HEADER_BLOCK_SIZE> header{};
  bool check_word_matches = false;
  LinesRecord header_lines;
  LinesRecord footer_lines;
  PlacedRecord fe_record;
  PlacedRecord e0_record;
  size_t body_offset = 0;
  std::vector<BodyItem> body;
  bool has_end = false;
  size_t end_offset = 0;      // of the end byte
  size_t trailing_bytes = 0;  // bytes after the end byte, never read as text
};

// Reads a whole document. True when the file is readable through its end
// byte with a matching check word; otherwise `finding` names the first fault
// in the order the updater meets them (the check word before anything after
// the header block). A wrong check word does not stop the reading, so the
// rest of the file is still in `doc`; any other fault does.
bool read_document(const uint8_t* data, size_t size, Document& doc, ReadFinding& finding);

// The code a stored byte stands for in the given version, or 0 for a text
// byte or the end byte.
uint8_t stored_code(uint8_t byte, int version);

// What the updater writes: version 10, check word with target 1, the two
// lines records of exactly ten strings, the 0xFE record, the 0xE0 record of
// length 4 holding 0xDF 0x02 x -x, a body that opens with 0xF4 in which every
// code has its operands, no 0xF3, 0xFC, 0xE1, 0xE2 or 0xFE occurs, no 0xF4
// comes while a format is open, and every 0xF5 follows directly after 0xEF
// and repeats the open 0xF4; then the end byte and nothing after it.
bool check_updated_document(const uint8_t* data, size_t size, ReadFinding& finding);
bool check_updated_document(const Document& doc, ReadFinding& finding);

// What the importer writes: version 6, check word with target 0, the two
// lines records of exactly three strings, no 0xFE record, a body that opens
// with 0xF4 and holds only the codes the importer writes, in which no 0xF4
// comes while a format is open and every 0xF5 repeats the open format; it
// ends with that closing 0xF5 and the end byte, and nothing follows.
bool check_imported_document(const uint8_t* data, size_t size, ReadFinding& finding);
bool check_imported_document(const Document& doc, ReadFinding& finding);

}  // namespace format
