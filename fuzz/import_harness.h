// The importer's conversion of one WordStar input on the in-memory disk, and
// the check that it wrote a well-formed version-6 document into its output
// and nothing anywhere else. Header-only: the fuzz targets and the
// robustness tests share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "importer/importer_state.h"
#include "importer/main_flow.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace import_harness {

using Bytes = std::vector<uint8_t>;

struct ImportResult {
  bool completed = false;  // "Conversion complete": exit status 0
  bool fatal = false;      // a fatal failure was reported: exit status 1
  std::string console;     // everything printed
};

// Converts `input` into `output` on the memory disk as it stands, with
// `answers` as everything typed at the console (an insert question, a
// replacement name).
inline ImportResult import_on_memory_disk(const std::string& input, const std::string& output,
                                          const std::string& answers) {
  ImportResult result;
  platform::console_redirect(&result.console, &answers);
  importer::Importer im;
  im.fs = &platform::memory_file_system();
  importer::obtain_work_areas(im);
  result.completed = importer::convert_file(im, input, output);
  result.fatal = im.fatal;
  importer::release_work_areas(im);
  platform::console_redirect(nullptr, nullptr);
  return result;
}

// "" when the disk holds exactly the files of `inputs`, unchanged, and
// `output`, which passes the strict check of imported documents.
inline std::string check_import(const std::map<std::string, Bytes>& inputs, const std::string& output) {
  if (platform::open_memory_handles() != 0) return "a file was left open";
  std::vector<std::string> expected;
  for (const auto& [name, bytes] : inputs) {
    if (platform::memory_file_bytes(name) != bytes) return "the input " + name + " changed";
    expected.push_back(name);
  }
  expected.push_back(output);
  std::sort(expected.begin(), expected.end());
  if (platform::memory_file_names() != expected) return "files other than the output were written";
  Bytes written = platform::memory_file_bytes(output);
  format::ReadFinding finding;
  if (!format::check_imported_document(written.data(), written.size(), finding)) {
    return "the output is not well formed (" + std::to_string(finding.code) + " at " +
           std::to_string(finding.offset) + "): " + finding.what;
  }
  return "";
}

}  // namespace import_harness
