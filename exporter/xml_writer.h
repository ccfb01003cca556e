// libodfgen hands each OpenDocument stream (content, styles, ...) over as
// XML events; this handler writes them as XML text into a string.
#pragma once

#include <string>

#include <libodfgen/libodfgen.hxx>

namespace exporter {

struct DeflatingEntry;

struct XmlWriter : OdfDocumentHandler {
  explicit XmlWriter(std::string& out) : xml(out) {}
  void startDocument() override;
  void endDocument() override;
  void startElement(const char* name, const librevenge::RVNGPropertyList& attributes) override;
  void endElement(const char* name) override;
  void characters(const librevenge::RVNGString& text) override;

  std::string& xml;
  bool tag_open = false;  // "<name ..." written, its ">" not yet: an empty element closes as "/>"

  // The header and footer's date fields name their date styles from the
  // page layout, in the styles stream, but the generator writes date styles
  // only among the content stream's automatic styles, where the styles
  // stream cannot reach them. The content stream's writer keeps a copy of
  // each date style in `date_styles_out`; the styles stream's writer puts
  // `date_styles_in` among its own automatic styles. (The generator writes
  // the content stream first.)
  std::string* date_styles_out = nullptr;
  const std::string* date_styles_in = nullptr;
  size_t date_style_start = std::string::npos;  // where the date style being written began

  // OpenDocument folds a run of spaces in a paragraph's text into one and
  // drops spaces at its start; such spaces are written as the format's
  // space elements (<text:s text:c="n"/>), so that every space of the text
  // is kept. The generator writes the text as it is given.
  int paragraph_depth = 0;  // inside a paragraph (text:p or text:h)
  bool space_folds = true;  // a space here would be folded or dropped

  // Where the stream is compressed as it is written: `xml` then holds only
  // what has not gone to the compressor yet.
  DeflatingEntry* deflating = nullptr;
};

}  // namespace exporter
