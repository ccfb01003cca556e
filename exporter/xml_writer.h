// libodfgen hands each OpenDocument stream (content, styles, ...) over as
// XML events; this handler writes them as XML text into a string.
#pragma once

#include <string>

#include <libodfgen/libodfgen.hxx>

namespace exporter {

struct XmlWriter : OdfDocumentHandler {
  explicit XmlWriter(std::string& out) : xml(out) {}
  void startDocument() override;
  void endDocument() override;
  void startElement(const char* name, const librevenge::RVNGPropertyList& attributes) override;
  void endElement(const char* name) override;
  void characters(const librevenge::RVNGString& text) override;

  std::string& xml;
  bool tag_open = false;  // "<name ..." written, its ">" not yet: an empty element closes as "/>"
};

}  // namespace exporter
