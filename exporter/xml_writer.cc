#include "exporter/xml_writer.h"

#include <cstring>

#include "exporter/odt_package.h"

namespace exporter {

namespace {

// Bytes of a UTF-8 sequence by its first byte (1 for a byte that starts
// none).
size_t sequence_length(unsigned char c) {
  if (c < 0xC0 || c >= 0xFE) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  return c < 0xFC ? 5 : 6;
}

// The text with the five characters XML reserves written as entities,
// straight into the output, exactly as librevenge's own escaping writes it
// (a UTF-8 sequence cut off at the end is left out).
void append_escaped(std::string& out, const char* text, size_t size) {
  const char* p = text;
  const char* const end = text + size;
  const char* run = p;
  while (p < end) {
    const char* entity = nullptr;
    switch (*p) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\'': entity = "&apos;"; break;
      case '"': entity = "&quot;"; break;
      default: break;
    }
    if (entity) {
      out.append(run, p);
      out += entity;
      run = ++p;
      continue;
    }
    const size_t length = sequence_length(static_cast<unsigned char>(*p));
    if (length > static_cast<size_t>(end - p)) break;
    p += length;
  }
  out.append(run, p);
}

void close_tag(XmlWriter& w) {
  if (!w.tag_open) return;
  w.xml += '>';
  w.tag_open = false;
}

// The text written so far goes to the compressor in blocks of this size or
// more (never inside a date style, which is copied from the text).
constexpr size_t DEFLATE_BLOCK = 1 << 18;

void pass_on(XmlWriter& w, size_t at_least) {
  if (!w.deflating || w.date_style_start != std::string::npos || w.xml.size() < at_least) return;
  deflate_more(*w.deflating, w.xml.data(), w.xml.size());
  w.xml.clear();
}

bool is_paragraph(const char* name) { return std::strcmp(name, "text:p") == 0 || std::strcmp(name, "text:h") == 0; }

// What an element in a paragraph does to the spaces after it: a span
// changes nothing, a tab or a space element is white space, anything else
// (a field) is not.
void note_element(XmlWriter& w, const char* name) {
  if (is_paragraph(name)) {
    ++w.paragraph_depth;
    w.space_folds = true;
  } else if (w.paragraph_depth > 0 && std::strcmp(name, "text:span") != 0) {
    w.space_folds = std::strcmp(name, "text:tab") == 0 || std::strcmp(name, "text:s") == 0 ||
                    std::strcmp(name, "text:line-break") == 0;
  }
}

// A paragraph's text: each run of spaces that the format would fold or drop
// as a space element, the rest escaped.
void append_paragraph_text(XmlWriter& w, const char* text, size_t size) {
  size_t i = 0;
  while (i < size) {
    size_t start = i;
    while (i < size && text[i] != ' ') ++i;
    if (i > start) {
      append_escaped(w.xml, text + start, i - start);
      w.space_folds = false;
    }
    size_t spaces = 0;
    while (i < size && text[i] == ' ') ++i, ++spaces;
    if (spaces == 0) continue;
    if (!w.space_folds) {
      w.xml += ' ';
      --spaces;
    }
    if (spaces == 1) {
      w.xml += "<text:s/>";
    } else if (spaces > 1) {
      w.xml += "<text:s text:c=\"" + std::to_string(spaces) + "\"/>";
    }
    w.space_folds = true;
  }
}

constexpr char DATE_STYLE[] = "number:date-style";
constexpr char AUTOMATIC_STYLES[] = "office:automatic-styles";

}  // namespace

void XmlWriter::startDocument() { xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void XmlWriter::endDocument() {
  close_tag(*this);
  pass_on(*this, 0);
}

void XmlWriter::startElement(const char* name, const librevenge::RVNGPropertyList& attributes) {
  close_tag(*this);
  note_element(*this, name);
  if (date_styles_out && std::strcmp(name, DATE_STYLE) == 0) date_style_start = xml.size();
  xml += '<';
  xml += name;
  for (librevenge::RVNGPropertyList::Iter i(attributes); !i.last(); i.next()) {
    // librevenge's own keys are instructions to the generator, not XML.
    if (std::strncmp(i.key(), "librevenge:", 11) == 0 || !i()) continue;
    xml += ' ';
    xml += i.key();
    xml += "=\"";
    const librevenge::RVNGString value = i()->getStr();
    append_escaped(xml, value.cstr(), value.size());
    xml += '"';
  }
  tag_open = true;
  if (date_styles_in && !date_styles_in->empty() && std::strcmp(name, AUTOMATIC_STYLES) == 0) {
    close_tag(*this);
    xml += *date_styles_in;
  }
  pass_on(*this, DEFLATE_BLOCK);
}

void XmlWriter::endElement(const char* name) {
  if (paragraph_depth > 0 && is_paragraph(name)) --paragraph_depth;
  if (tag_open) {
    xml += "/>";
    tag_open = false;
  } else {
    xml += "</";
    xml += name;
    xml += '>';
  }
  if (date_style_start != std::string::npos && std::strcmp(name, DATE_STYLE) == 0) {
    date_styles_out->append(xml, date_style_start, std::string::npos);
    date_style_start = std::string::npos;
  }
  pass_on(*this, DEFLATE_BLOCK);
}

void XmlWriter::characters(const librevenge::RVNGString& text) {
  if (text.empty()) return;
  close_tag(*this);
  if (paragraph_depth > 0) {
    append_paragraph_text(*this, text.cstr(), text.size());
  } else {
    append_escaped(xml, text.cstr(), text.size());
  }
  pass_on(*this, DEFLATE_BLOCK);
}

}  // namespace exporter
