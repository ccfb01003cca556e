// A librevenge text interface that records every call as one line of text,
// "openParagraph fo:margin-left=0.4000in ...", so that tests can see what
// the mapping made of a document without any file format in between.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <librevenge/librevenge.h>

namespace exporter {

// "key=value key=value", keys in the list's order; a vector of lists (tab
// stops) as key=[a=1 b=2|a=3 b=4].
inline std::string property_text(const librevenge::RVNGPropertyList& list) {
  // An empty list leaves this empty, which record() turns into a bare call name. Values are not
  // escaped, so the text is meant for comparing and not for parsing back.
  std::string out;
  for (librevenge::RVNGPropertyList::Iter i(list); !i.last(); i.next()) {
    if (!out.empty()) out += ' ';
    out += i.key();
    out += '=';
    // A key holds either a vector of lists or a plain value. The vector is tried first and its
    // lists go through this same function, so vectors nested deeper get brackets of their own. An
    // empty vector gives "key=[]".
    if (const librevenge::RVNGPropertyListVector* v = i.child()) {
      out += '[';
      for (unsigned long k = 0; k < v->count(); ++k) {
        if (k) out += '|';
        out += property_text((*v)[k]);
      }
      out += ']';
    } else if (i()) {
      out += i()->getStr().cstr();
    }
  }
  return out;
}

// A paragraph or span that names a defined list by its id is recorded with
// that list, as a generator would read it; the definitions themselves are
// not recorded.
struct RecordingInterface : librevenge::RVNGTextInterface {
  // One entry per recorded call, in the order the calls came.
  std::vector<std::string> calls;
  // Paragraph and span ids are kept in separate maps, so a paragraph style 1 and a span style 1 do
  // not overwrite each other.
  std::map<int, librevenge::RVNGPropertyList> paragraph_styles;
  std::map<int, librevenge::RVNGPropertyList> span_styles;

  // Keeps a copy of the list under its id. A list without the id is ignored, and a second
  // definition of the same id replaces the first.
  static void define(std::map<int, librevenge::RVNGPropertyList>& styles, const char* id_key,
                     const librevenge::RVNGPropertyList& p) {
    if (!p[id_key]) return;
    librevenge::RVNGPropertyList list(p);
    // The id is taken out so that the log shows what a style says and does not change when the
    // styles are merely numbered differently. It must still be read from p on the next line, as
    // the copy no longer has it.
    list.remove(id_key);
    styles[p[id_key]->getInt()] = list;
  }
  // Returns a reference either to p or into the map, so the result is good only while both stand
  // unchanged. The callers here use it within the same statement.
  static const librevenge::RVNGPropertyList& resolve(const std::map<int, librevenge::RVNGPropertyList>& styles,
                                                     const char* id_key, const librevenge::RVNGPropertyList& p) {
    if (!p[id_key]) return p;
    auto it = styles.find(p[id_key]->getInt());
    // An id that was not defined before its use leaves p as it is, so the id itself shows up in
    // the log. When the id is known, the defined list stands in for p entirely, and other
    // properties of p are not recorded.
    return it == styles.end() ? p : it->second;
  }

  // The name and its properties are joined by one space; without properties there is no trailing
  // space for an expected line to trip over.
  void record(const char* name, const librevenge::RVNGPropertyList& list) {
    std::string props = property_text(list);
    calls.push_back(props.empty() ? std::string(name) : std::string(name) + " " + props);
  }
  void record(const char* name) { calls.emplace_back(name); }
  // Every call, one per line.
  std::string log() const {
    std::string out;
    for (const std::string& c : calls) out += c + "\n";
    return out;
  }

  // The base class leaves its calls pure virtual, so each needs an override before this struct can
  // be created. Apart from paragraph and span styles and insertText, an override just records its
  // own name and any properties it was given.
  void setDocumentMetaData(const librevenge::RVNGPropertyList& p) override { record("setDocumentMetaData", p); }
  void startDocument(const librevenge::RVNGPropertyList& p) override { record("startDocument", p); }
  void endDocument() override { record("endDocument"); }
  // Unlike paragraph and character styles, a page style is recorded where it is defined, with its
  // properties as they came.
  void definePageStyle(const librevenge::RVNGPropertyList& p) override { record("definePageStyle", p); }
  void defineEmbeddedFont(const librevenge::RVNGPropertyList& p) override { record("defineEmbeddedFont", p); }
  void openPageSpan(const librevenge::RVNGPropertyList& p) override { record("openPageSpan", p); }
  void closePageSpan() override { record("closePageSpan"); }
  // Nesting is not indented: what lies between an open and its close is known only by the order of
  // the lines.
  void openHeader(const librevenge::RVNGPropertyList& p) override { record("openHeader", p); }
  void closeHeader() override { record("closeHeader"); }
  void openFooter(const librevenge::RVNGPropertyList& p) override { record("openFooter", p); }
  void closeFooter() override { record("closeFooter"); }
  // Adds no line to the log; the style shows when a paragraph uses it, so the definition has to
  // come first.
  void defineParagraphStyle(const librevenge::RVNGPropertyList& p) override {
    define(paragraph_styles, "librevenge:paragraph-id", p);
  }
  void openParagraph(const librevenge::RVNGPropertyList& p) override {
    record("openParagraph", resolve(paragraph_styles, "librevenge:paragraph-id", p));
  }
  void closeParagraph() override { record("closeParagraph"); }
  void defineCharacterStyle(const librevenge::RVNGPropertyList& p) override {
    define(span_styles, "librevenge:span-id", p);
  }
  // If id 3 was defined with fo:font-weight=bold, opening a span with id 3 is recorded as
  // "openSpan fo:font-weight=bold".
  void openSpan(const librevenge::RVNGPropertyList& p) override {
    record("openSpan", resolve(span_styles, "librevenge:span-id", p));
  }
  void closeSpan() override { record("closeSpan"); }
  void openLink(const librevenge::RVNGPropertyList& p) override { record("openLink", p); }
  void closeLink() override { record("closeLink"); }
  void defineSectionStyle(const librevenge::RVNGPropertyList& p) override { record("defineSectionStyle", p); }
  void openSection(const librevenge::RVNGPropertyList& p) override { record("openSection", p); }
  void closeSection() override { record("closeSection"); }
  void insertTab() override { record("insertTab"); }
  // A space made by this call has its own line, which keeps it apart from a space inside the
  // quotes of insertText.
  void insertSpace() override { record("insertSpace"); }
  // The quotes make leading and trailing spaces visible. Quotes within the text are not escaped.
  void insertText(const librevenge::RVNGString& text) override {
    calls.push_back(std::string("insertText \"") + text.cstr() + "\"");
  }
  void insertLineBreak() override { record("insertLineBreak"); }
  void insertField(const librevenge::RVNGPropertyList& p) override { record("insertField", p); }
  void openOrderedListLevel(const librevenge::RVNGPropertyList& p) override { record("openOrderedListLevel", p); }
  void openUnorderedListLevel(const librevenge::RVNGPropertyList& p) override { record("openUnorderedListLevel", p); }
  void closeOrderedListLevel() override { record("closeOrderedListLevel"); }
  void closeUnorderedListLevel() override { record("closeUnorderedListLevel"); }
  void openListElement(const librevenge::RVNGPropertyList& p) override { record("openListElement", p); }
  void closeListElement() override { record("closeListElement"); }
  void openFootnote(const librevenge::RVNGPropertyList& p) override { record("openFootnote", p); }
  void closeFootnote() override { record("closeFootnote"); }
  void openEndnote(const librevenge::RVNGPropertyList& p) override { record("openEndnote", p); }
  void closeEndnote() override { record("closeEndnote"); }
  void openComment(const librevenge::RVNGPropertyList& p) override { record("openComment", p); }
  void closeComment() override { record("closeComment"); }
  void openTextBox(const librevenge::RVNGPropertyList& p) override { record("openTextBox", p); }
  void closeTextBox() override { record("closeTextBox"); }
  void openTable(const librevenge::RVNGPropertyList& p) override { record("openTable", p); }
  void openTableRow(const librevenge::RVNGPropertyList& p) override { record("openTableRow", p); }
  void closeTableRow() override { record("closeTableRow"); }
  // A cell's own properties stand on this line; its content follows as separate lines up to
  // closeTableCell.
  void openTableCell(const librevenge::RVNGPropertyList& p) override { record("openTableCell", p); }
  void closeTableCell() override { record("closeTableCell"); }
  void insertCoveredTableCell(const librevenge::RVNGPropertyList& p) override { record("insertCoveredTableCell", p); }
  void closeTable() override { record("closeTable"); }
  void openFrame(const librevenge::RVNGPropertyList& p) override { record("openFrame", p); }
  void closeFrame() override { record("closeFrame"); }
  void insertBinaryObject(const librevenge::RVNGPropertyList& p) override { record("insertBinaryObject", p); }
  void insertEquation(const librevenge::RVNGPropertyList& p) override { record("insertEquation", p); }
  void openGroup(const librevenge::RVNGPropertyList& p) override { record("openGroup", p); }
  void closeGroup() override { record("closeGroup"); }
  // Graphic styles are logged directly as well; there is no lookup by id for the shapes that
  // follow.
  void defineGraphicStyle(const librevenge::RVNGPropertyList& p) override { record("defineGraphicStyle", p); }
  void drawRectangle(const librevenge::RVNGPropertyList& p) override { record("drawRectangle", p); }
  void drawEllipse(const librevenge::RVNGPropertyList& p) override { record("drawEllipse", p); }
  void drawPolygon(const librevenge::RVNGPropertyList& p) override { record("drawPolygon", p); }
  // Points handed over as a vector of lists come out in brackets, separated by "|", through
  // property_text.
  void drawPolyline(const librevenge::RVNGPropertyList& p) override { record("drawPolyline", p); }
  void drawPath(const librevenge::RVNGPropertyList& p) override { record("drawPath", p); }
  void drawConnector(const librevenge::RVNGPropertyList& p) override { record("drawConnector", p); }
};

}  // namespace exporter
