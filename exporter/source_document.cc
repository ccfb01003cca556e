#include "exporter/source_document.h"

#include <cstdio>
#include <string>

#include "exporter/read_parts.h"
#include "format/document_reader.h"
#include "importer/import_in_memory.h"
#include "updater/update_in_memory.h"

namespace exporter {

namespace {

constexpr uint8_t WORDSTAR_END = 0x1A;

// The importer's last message: why the import failed.
std::string last_message(const std::string& messages) {
  size_t end = messages.find_last_not_of("\r\n ");
  if (end == std::string::npos) return "the WordStar file could not be imported";
  size_t start = messages.find_last_of('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return messages.substr(start, end - start + 1);
}

// Brings a checked document of any version to version 10.
bool update(std::vector<uint8_t>&& bytes, std::vector<uint8_t>& current, std::string& error) {
  format::ReadFinding finding;
  if (!check_document(bytes.data(), bytes.size(), finding)) {
    if (finding.code == format::FINDING_NEWER_VERSION) {
      error = "format version " + std::to_string(bytes[2 + format::header::format_version]) + " is newer than 10";
      return false;
    }
    error = format::finding_line(finding);
    return false;
  }
  if (bytes[2 + format::header::format_version] == format::VERSION_CURRENT) {
    current = std::move(bytes);
    return true;
  }
  std::vector<uint8_t> updated;
  int16_t code = updater::update_in_memory(bytes.data(), bytes.size(), updated);
  if (code != 0) {
    // The reader found no fault, but docupdate refuses the document (a lines
    // record too long for it, a full memory).
    char line[128];
    const char* text = format::finding_text(code);
    std::snprintf(line, sizeof line, "docupdate would refuse this document: %s (code %d)",
                  *text ? text : "it cannot be converted", code);
    error = line;
    return false;
  }
  bytes.clear();
  bytes.shrink_to_fit();
  current = std::move(updated);
  return true;
}

}  // namespace

InputKind input_kind(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == format::HEADER_RECORD_TAG && data[1] == format::HEADER_BLOCK_SIZE)
    return InputKind::document;
  size_t text = 0, counted = 0;
  for (size_t i = 0; i < size && data[i] != WORDSTAR_END; ++i, ++counted) {
    const uint8_t b = data[i] & 0x7F;
    if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t') ++text;
  }
  // WordStar's print controls and other control bytes, and the odd zero
  // byte of padding, are few beside the text; a binary file has many.
  if (counted == 0 || text * 10 < counted * 9) return InputKind::neither;
  return InputKind::wordstar;
}

// Worded as docdump words it: the offset docupdate reports (of the record
// it was reading, modulo 65536) and the faulty byte's own when that is
// another.
bool current_document(const std::string& name, std::vector<uint8_t>&& bytes, const SourceOptions& options,
                      std::vector<uint8_t>& current, std::string& error) {
  InputKind kind = options.wordstar ? InputKind::wordstar : input_kind(bytes.data(), bytes.size());
  if (kind == InputKind::neither) {
    error = "neither a document file nor a WordStar file";
    return false;
  }
  if (kind == InputKind::document) return update(std::move(bytes), current, error);
  importer::MemoryImport imported = importer::import_in_memory(name, bytes.data(), bytes.size(), options.read_inserts);
  if (!imported.ok) {
    error = last_message(imported.messages);
    return false;
  }
  bytes.clear();
  bytes.shrink_to_fit();
  return update(std::move(imported.document), current, error);
}

}  // namespace exporter
