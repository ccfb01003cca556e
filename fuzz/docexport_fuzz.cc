// docexport's reading of arbitrary bytes, as a document or a WordStar file
// by their content, through the mapping into a generator. Properties:
// - nothing crashes, whatever the bytes;
// - every input the updater converts (result code 0) exports, and so does
//   every version-10 document the reader finds nothing wrong with;
// - a version-10 document, which docexport reads in one pass from its file
//   without checking it first, exports exactly when that check passes, and
//   a failed export names the fault the check names.
#include <string>
#include <vector>

#include "exporter/generators.h"
#include "exporter/read_parts.h"
#include "exporter/source_document.h"
#include "format/document_reader.h"
#include "fuzz/property.h"
#include "updater/update_in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Whether docupdate would convert these bytes, or finds a current
  // document without fault.
  bool must_export = false;
  if (exporter::input_kind(data, size) == exporter::InputKind::document) {
    std::vector<uint8_t> updated;
    int16_t code = updater::update_in_memory(data, size, updated);
    format::ReadFinding finding;
    must_export = code == 0 || (code == 1 && exporter::check_document(data, size, finding) &&
                                exporter::is_current_document(data, size));
  }
  if (exporter::is_current_document(data, size)) {
    format::ReadFinding checked, streamed;
    const bool check_ok = exporter::check_document(data, size, checked);
    exporter::TextMapping mapping;
    std::string output, error;
    bool read_ok = true;
    exporter::generate(
        exporter::OutputFormat::text,
        [&](librevenge::RVNGTextInterface& generator) {
          read_ok = exporter::export_document(data, size, mapping, generator, streamed);
          return read_ok;
        },
        output, error);
    if (read_ok != check_ok) property_failed("the one-pass export and the check disagree");
    if (!read_ok && format::finding_line(streamed) != format::finding_line(checked))
      property_failed("the one-pass export names another fault: " + format::finding_line(streamed));
  }
  std::vector<uint8_t> current;
  std::string error;
  if (!exporter::current_document("fuzz.doc", std::vector<uint8_t>(data, data + size), {}, current, error)) {
    if (must_export) property_failed("the updater converts the input but the export refuses it: " + error);
    return 0;
  }
  // Each format's generator in turn, by the input's size.
  const exporter::OutputFormat formats[] = {exporter::OutputFormat::text, exporter::OutputFormat::html,
                                            exporter::OutputFormat::fodt, exporter::OutputFormat::odt};
  exporter::TextMapping mapping;
  mapping.space_calls = !exporter::keeps_spaces(formats[size % 4]);
  format::ReadFinding finding;
  bool read_ok = true;
  std::string output;
  bool ok = exporter::generate(
      formats[size % 4],
      [&](librevenge::RVNGTextInterface& generator) {
        read_ok = exporter::export_document(current.data(), current.size(), mapping, generator, finding);
        return read_ok;
      },
      output, error);
  if (!ok && must_export) property_failed("a converted document did not export: " + error + " " + finding.what);
  // Plain text of a document without text or header lines is empty; every
  // other format has its frame.
  if (ok && output.empty() && formats[size % 4] != exporter::OutputFormat::text)
    property_failed("an export gave no bytes");
  return 0;
}
