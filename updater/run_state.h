// Run-wide state of the document updater: the result code every step reports
// through, the per-file stream and conversion state, and the driver's values.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/file_system.h"

namespace updater {

// Result codes; the message table is indexed by them.
enum ResultCode : int16_t {
  RESULT_UPDATED = 0,
  RESULT_ALREADY_CURRENT = 1,
  RESULT_INVALID_FORMAT = 2,  // never raised: heading of codes 5..9
  RESULT_WRITE_ERROR = 3,
  RESULT_READ_ERROR = 4,
  RESULT_INVALID_HEADER = 5,
  RESULT_UNKNOWN_CODE = 6,
  RESULT_UNEXPECTED_END = 7,
  RESULT_CHECKSUM_ERROR = 8,
  RESULT_INVALID_SIZE = 9,
  RESULT_CREATE_ERROR = 10,
  RESULT_OPEN_ERROR = 11,
  RESULT_NO_MEMORY = 12,
  RESULT_DISK_FULL = 13,
  RESULT_BAD_BACKUP_EXTENSION = 14,
  RESULT_USER_ABORT = 15,
  RESULT_DUPLICATE_EXTENSION = 16,
  RESULT_NO_MATCHING_FILES = 17,
  RESULT_RENAME_FAILED = 18,
  RESULT_TEMPLATE_TOO_LONG = 19,
  RESULT_PATH_TOO_LONG = 20,
  // Two reports the old table had no need of: a document another program
  // holds, and one changed by another program while it was converted. Both
  // are left as they are.
  RESULT_IN_USE = 21,
  RESULT_CHANGED = 22,
  // A run report after the documents' lines: the directory's sync after
  // the renames failed. The documents have their converted files and the
  // backups their old ones, but a crash may yet undo some of that.
  RESULT_NOT_SYNCED = 23,
};

constexpr size_t READ_BUFFER_SIZE = 4096;
constexpr size_t WRITE_BUFFER_SIZE = 4096;
constexpr size_t STAGING_SIZE = 2048;

// Stream state of the file being converted (reset for every file).
struct ConversionStreams {
  uint8_t* read_buffer = nullptr;   // READ_BUFFER_SIZE bytes, lent by the driver
  uint8_t* write_buffer = nullptr;  // WRITE_BUFFER_SIZE bytes
  uint8_t* staging = nullptr;       // STAGING_SIZE bytes
  // The block read last, READ_BUFFER_SIZE bytes of room: the read buffer,
  // or where the file layer holds the bytes when it hands them out in place.
  uint8_t* block = nullptr;
  // The block being written, WRITE_BUFFER_SIZE bytes: the write buffer, or
  // room the file layer holds for the bytes it writes out.
  uint8_t* write_block = nullptr;
  size_t record = 0;                // index of the current record in block
  size_t read_position = 0;         // first byte not yet taken
  int16_t available = 0;            // valid bytes from read_position on
  size_t write_position = 0;
  uint16_t write_free = WRITE_BUFFER_SIZE;
  size_t staging_position = 0;
  uint16_t staging_free = STAGING_SIZE;
  // One past the furthest staging byte written or passed over since the area
  // was last cleared: a hand-on clears only that far, the rest is still 0.
  size_t staging_used = 0;
  // Diagnostics printed for codes 5..9.
  uint16_t last_record = 0;
  uint16_t offset = 0;  // file offset of the record taken last, modulo 65536
  uint16_t block_size = 0;
  // One past the last byte of the current record: no conversion step reads
  // beyond what it took.
  size_t record_end = 0;
  // Set while a unit that is patched before it is handed on (a lines
  // record) is built: it must stay whole in the staging area, so running out
  // of room there ends the conversion instead of handing on part of it.
  bool hold_staging = false;
};

// Per-file values handed from one conversion stage to the next.
struct ConversionState {
  uint8_t version = 0;
  uint8_t code_low = format::CODE_FIRST;
  uint8_t code_high = 0xFF;
  uint8_t code_shift = 0;
  uint8_t old_date_style = 0;
  uint8_t old_page_number_position = 0;
  uint8_t old_header_centred = 0;
  format::HeaderBlock new_header = {};
  bool format_open = false;
  uint8_t saved_format[format::PARAGRAPH_FORMAT_SIZE] = {65, 5, 0x10, 0, 0};
};

struct MatchedFile {
  std::string name;  // as the directory search returned it, no directory part
};

struct RunState {
  int16_t result_code = 0;
  const platform::FileSystem* fs = nullptr;

  std::string template_text;     // completed template
  std::string directory_part;    // through the last '/', may be empty
  std::vector<MatchedFile> matched_files;
  const MatchedFile* current = nullptr;
  std::string base_name;
  std::string backup_extension = ".odc";

  platform::Handle input_handle = platform::NO_HANDLE;
  platform::Handle output_handle = platform::NO_HANDLE;
  // Backup names made in this run, in lower case: another entry with the
  // same base name must not delete the backup just made.
  std::set<std::string> backups_made;
  // Converted files reach the disk before they take their names, and the
  // directory after the run (--no-sync turns both off).
  bool sync = true;
  bool installed_any = false;
  // The current document's temporary name is taken by a file already there
  // (left by an earlier run): its report says what to do.
  bool temporary_in_the_way = false;
  // Called with the document's name just before its replacement; tests
  // change or replace the document there, as another program might.
  void (*before_install)(const char* document) = nullptr;

  ConversionStreams streams;
  ConversionState conversion;
};

}  // namespace updater
