// What each part of a version-10 document becomes in librevenge's text
// document calls: the page from the header block, the header and footer
// lines, and the body's text and codes. This is the one place where the
// meaning of a code for the exported document is decided; every output
// format is made by a generator from these calls.
//
// The mapping is fed part by part in reading order (begin_document, then
// map_text and map_code for the body, then end_document) and keeps only
// the state of the paragraph being written, so it works on a reader that
// hands the parts on as it reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <librevenge/librevenge.h>

#include "exporter/page_setup.h"
#include "format/format.h"

namespace exporter {

// Codes the format leaves uninterpreted, and text bytes with no printed
// form (control bytes), which the export leaves out and counts.
struct DroppedParts {
  std::array<size_t, 32> codes{};  // by code - 0xE0
  size_t control_bytes = 0;
  size_t total() const;
  // "0xE8 x2, 0xF7 x1, 3 control bytes", or "" when nothing was dropped.
  std::string listing() const;
};

struct TextMapping {
  librevenge::RVNGTextInterface* out = nullptr;
  std::array<uint8_t, format::HEADER_BLOCK_SIZE> header{};
  PageSetup page;
  format::ParagraphFormat format;  // the format in force: the open 0xF4's, or the default
  uint8_t attributes = 0;          // operand of the last 0xF1
  bool paragraph_open = false;
  bool span_open = false;
  bool page_break_pending = false; // the next paragraph begins a page
  bool first_paragraph = true;     // none of the body written yet
  bool after_space_n = false;      // the next text byte is 0xFA's soft-space count
  // Spaces that a reader of the output would fold into the one before (or
  // drop at a paragraph's start) go as insertSpace calls; false where the
  // generator's writer keeps every space of the text itself (OpenDocument:
  // xml_writer.h).
  bool space_calls = true;
  // What the paragraph ends with so far, for the reflow of soft returns.
  enum class Tail : uint8_t { start, space, hyphen, text } tail = Tail::start;
  bool after_letter = false;  // the last text byte put was a letter, whatever codes followed it
  std::string text;  // UTF-8 not yet handed to insertText
  DroppedParts dropped;
  // Each distinct paragraph and span property list goes to the generator
  // once, under an id (defineParagraphStyle, defineCharacterStyle); the
  // paragraphs and spans then name only the id. A long document has a
  // paragraph and a span or two per line, and a generator given the whole
  // list each time turns it into text to find its style, which was most of
  // an export's time. Lists alike share one id, so the styles are the ones
  // the whole lists would have made.
  struct StyleIds {
    std::unordered_map<uint64_t, int> by_key;  // the mapping's own key of what the list is made from
    std::map<std::string, int> by_text;        // the list as text: equal lists, one id
    std::vector<librevenge::RVNGPropertyList> refs;  // by id: the list that names it
  };
  StyleIds paragraph_ids;
  StyleIds span_ids;
  int open_span_id = -1;  // of the span open
};

// Starts the document: metadata, the page span with its margins, and the
// header and footer lines (the ten strings of each version-10 lines record).
void begin_document(TextMapping& m, librevenge::RVNGTextInterface& out, const uint8_t* header_block,
                    const std::vector<std::string>& header_lines, const std::vector<std::string>& footer_lines);

// A run of text bytes of the body (code page 437).
void map_text(TextMapping& m, const uint8_t* bytes, size_t count);

// One code of the body (0xE0..0xFF) with its operand bytes as stored after
// it (record lengths included).
void map_code(TextMapping& m, uint8_t code, const uint8_t* operands, size_t count);

// Closes what is open and ends the document.
void end_document(TextMapping& m);

// The property lists, for the tests and the header lines.
librevenge::RVNGPropertyList paragraph_properties(const TextMapping& m);
librevenge::RVNGPropertyList span_properties(const PageSetup& page, uint8_t attributes);

}  // namespace exporter
