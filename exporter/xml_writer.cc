#include "exporter/xml_writer.h"

#include <cstring>

namespace exporter {

namespace {

void close_tag(XmlWriter& w) {
  if (!w.tag_open) return;
  w.xml += '>';
  w.tag_open = false;
}

}  // namespace

void XmlWriter::startDocument() { xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void XmlWriter::endDocument() { close_tag(*this); }

void XmlWriter::startElement(const char* name, const librevenge::RVNGPropertyList& attributes) {
  close_tag(*this);
  xml += '<';
  xml += name;
  for (librevenge::RVNGPropertyList::Iter i(attributes); !i.last(); i.next()) {
    // librevenge's own keys are instructions to the generator, not XML.
    if (std::strncmp(i.key(), "librevenge:", 11) == 0 || !i()) continue;
    xml += ' ';
    xml += i.key();
    xml += "=\"";
    xml += librevenge::RVNGString::escapeXML(i()->getStr()).cstr();
    xml += '"';
  }
  tag_open = true;
}

void XmlWriter::endElement(const char* name) {
  if (tag_open) {
    xml += "/>";
    tag_open = false;
    return;
  }
  xml += "</";
  xml += name;
  xml += '>';
}

void XmlWriter::characters(const librevenge::RVNGString& text) {
  if (text.empty()) return;
  close_tag(*this);
  xml += librevenge::RVNGString::escapeXML(text).cstr();
}

}  // namespace exporter
