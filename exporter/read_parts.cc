/*
 * Drives the document reader and passes its parts to the text mapping, which makes the calls on
 * the librevenge interface. The overloads for memory and for a fresh reader end in the one that
 * takes the caller's reader. There the document is begun once, fed with text and codes, and ended
 * on every path.
 */
#include "exporter/read_parts.h"

#include <string>
#include <vector>

namespace exporter {

bool check_document(const uint8_t* data, size_t size, format::ReadFinding& finding) {
  format::MemoryCursor cursor{data, size, 0};
  return format::read_document(format::memory_source(cursor), finding);
}

bool export_document(format::ByteSource source, TextMapping& m, librevenge::RVNGTextInterface& out,
                     format::ReadFinding& finding) {
  format::DocumentReader reader;
  return export_document(source, m, out, finding, reader);
}

bool export_document(format::ByteSource source, TextMapping& m, librevenge::RVNGTextInterface& out,
                     format::ReadFinding& finding, format::DocumentReader& reader) {
  format::start_reading(reader, source);
  format::Part part;
  // The page and its header and footer are begun once both lines records
  // are in: the header lines' part is gone when the footer lines come.
  std::vector<std::string> header_lines;
  bool begun = false;
  auto begin = [&](const std::vector<std::string>& footer_lines) {
    if (begun) return;
    begin_document(m, out, reader.header.data(), header_lines, footer_lines);
    begun = true;
  };
  bool current = true;
  while (format::next_part(reader, part)) {
    switch (part.kind) {
      case format::PartKind::header_block:
        // Another version stops the loop below before any of its text or codes are mapped.
        current = reader.version == format::VERSION_CURRENT;
        break;
      case format::PartKind::header_lines:
        header_lines = part.lines->lines;
        break;
      case format::PartKind::footer_lines:
        begin(part.lines->lines);
        break;
      case format::PartKind::text:
        if (current) map_text(m, part.bytes, part.size);
        break;
      case format::PartKind::code:
        if (current) map_code(m, part.code, part.bytes, part.size);
        break;
      default:
        break;
    }
    if (!current) break;
  }
  // Does nothing if the footer lines already began the document. Otherwise it begins here without
  // footer lines, so that end_document has a beginning to match.
  begin({});
  end_document(m);
  finding = reader.finding;
  // The reader's own fault comes first; the version is reported only when reading found nothing
  // wrong.
  if (finding.code == format::FINDING_NONE && !current) {
    finding = {format::FINDING_NOT_AS_WRITTEN, 0, 0, "not a version-10 document", 0};
  }
  return finding.code == format::FINDING_NONE;
}

bool export_document(const uint8_t* data, size_t size, TextMapping& m, librevenge::RVNGTextInterface& out,
                     format::ReadFinding& finding) {
  format::MemoryCursor cursor{data, size, 0};
  return export_document(format::memory_source(cursor), m, out, finding);
}

}  // namespace exporter
