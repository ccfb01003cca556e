// The updater's conversion of one file on the in-memory disk, as the driver
// runs it for one listed entry, and the check of what the disk holds
// afterwards against the table of outcomes: a converted document with its
// backup, or the old document alone, and never a document that is gone.
// Header-only: the fuzz targets and the robustness tests share it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "platform/memory_file_system.h"
#include "updater/output_files.h"
#include "updater/run_state.h"
#include "updater/work_buffers.h"

namespace update_harness {

using Bytes = std::vector<uint8_t>;

// Names of one entry: document, backup and temporary file.
struct EntryNames {
  std::string document = "a.doc";
  std::string backup = "a.odc";
  std::string temporary = "a.$dc";
};

// Converts the entry `name` ("a.doc") on the memory disk with backup
// extension ".odc"; returns the result code. The work buffers are this
// call's own, as the driver's are the run's.
inline int16_t update_on_memory_disk(const std::string& name = "a.doc") {
  updater::RunState rs;
  rs.fs = &platform::memory_file_system();
  updater::WorkBuffers buffers;
  buffers.lend_to(rs);
  updater::MatchedFile entry{name};
  rs.current = &entry;
  rs.base_name = name.substr(0, name.find('.'));
  rs.backup_extension = ".odc";
  updater::convert_file(rs);
  return rs.result_code;
}

inline std::set<std::string> disk_names() {
  std::vector<std::string> names = platform::memory_file_names();
  return {names.begin(), names.end()};
}

// Codes after which the old file is unchanged and no temporary file is left.
inline bool leaves_input_alone(int16_t code) {
  return code == 1 || (code >= 3 && code <= 11) || code == 13 || code == 16 || code == 21 || code == 22;
}

// What the disk must hold after a conversion of `names.document` whose old
// bytes were `original`, on a disk that held nothing else. Returns "" when
// it matches the outcome of `code`, else what is wrong. With
// `temporary_may_remain` (a delete was made to fail) a leftover temporary
// file is allowed beside an outcome that would have deleted it.
inline std::string check_outcome(int16_t code, const Bytes& original, const EntryNames& names = {},
                                 bool temporary_may_remain = false) {
  using platform::memory_file_bytes;
  using platform::memory_file_exists;
  if (platform::open_memory_handles() != 0) return "a file was left open";
  std::set<std::string> on_disk = disk_names();
  const bool has_document = memory_file_exists(names.document);
  const bool has_backup = memory_file_exists(names.backup);
  const bool has_temporary = memory_file_exists(names.temporary);
  // Nothing lost, whatever the code: the old bytes are under the document's
  // name or the backup name.
  if (!(has_document && memory_file_bytes(names.document) == original) &&
      !(has_backup && memory_file_bytes(names.backup) == original)) {
    return "the old document is under neither its own name nor the backup name";
  }
  format::ReadFinding finding;
  auto converted = [&](const std::string& name) {
    Bytes b = memory_file_bytes(name);
    return format::check_updated_document(b.data(), b.size(), finding);
  };
  if (code == 0) {
    if (on_disk != std::set<std::string>{names.document, names.backup}) return "code 0: not exactly document and backup";
    if (memory_file_bytes(names.backup) != original) return "code 0: the backup differs from the old document";
    if (!converted(names.document)) return "code 0: the converted document is not well formed: " + finding.what;
    return "";
  }
  if (leaves_input_alone(code)) {
    std::set<std::string> expected{names.document};
    if (temporary_may_remain && has_temporary) expected.insert(names.temporary);
    if (on_disk != expected) return "code " + std::to_string(code) + ": the disk holds more than the old document";
    if (memory_file_bytes(names.document) != original) return "code " + std::to_string(code) + ": the document changed";
    return "";
  }
  if (code == 18) {
    if (!has_temporary) return "code 18: no converted file under the temporary name";
    if (!converted(names.temporary)) return "code 18: the temporary file is not well formed: " + finding.what;
    // Either the backup could not be made (the old file keeps its name), or
    // the converted file could not take the name: the old file has both
    // names (linked), or without links only the backup's.
    if (has_document && memory_file_bytes(names.document) == original &&
        on_disk == std::set<std::string>{names.document, names.temporary}) {
      return "";
    }
    if (has_document && memory_file_bytes(names.document) == original && has_backup &&
        memory_file_bytes(names.backup) == original &&
        on_disk == std::set<std::string>{names.document, names.backup, names.temporary}) {
      return "";
    }
    if (!has_document && has_backup && memory_file_bytes(names.backup) == original &&
        on_disk == std::set<std::string>{names.backup, names.temporary}) {
      return "";
    }
    return "code 18: the old and the converted file are not where the report says";
  }
  return "unexpected code " + std::to_string(code);
}

}  // namespace update_harness
