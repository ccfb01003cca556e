#include "exporter/read_parts.h"

namespace exporter {

bool check_document(const uint8_t* data, size_t size, format::ReadFinding& finding) {
  format::Document doc;
  return format::read_document(data, size, doc, finding);
}

bool export_document(const uint8_t* data, size_t size, TextMapping& m, librevenge::RVNGTextInterface& out,
                     format::ReadFinding& finding) {
  format::Document doc;
  bool ok = format::read_document(data, size, doc, finding);
  if (doc.version != format::VERSION_CURRENT && ok) {
    finding = {format::FINDING_NOT_AS_WRITTEN, 0, "not a version-10 document"};
    ok = false;
  }
  begin_document(m, out, doc.header.data(), doc.header_lines.lines, doc.footer_lines.lines);
  for (const format::BodyItem& item : doc.body) {
    if (item.kind == format::BodyItem::Kind::text) {
      map_text(m, reinterpret_cast<const uint8_t*>(item.text.data()), item.text.size());
    } else {
      map_code(m, item.code, item.operands.data(), item.operands.size());
    }
  }
  end_document(m);
  return ok;
}

}  // namespace exporter
