#include "exporter/text_mapping.h"

#include <algorithm>
#include <cstdio>

#include "format/cp437.h"
#include "exporter/header_lines.h"

namespace exporter {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

namespace h = format::header;

namespace {

// The soft hyphen: a place where the word may be broken at a line's end.
const char SOFT_HYPHEN_UTF8[] = "\xC2\xAD";
const char FONT_NAME[] = "Courier New";

void flush_text(TextMapping& m) {
  if (m.text.empty()) return;
  m.out->insertText(librevenge::RVNGString(m.text.c_str()));
  m.text.clear();
}

// The id of a property list in `ids`, handing a list not met before to the
// generator by `define` with its id under `id_key`.
template <typename Define>
int defined_id(TextMapping::StyleIds& ids, RVNGPropertyList list, const char* id_key, Define define) {
  auto [at, added] = ids.by_text.try_emplace(list.getPropString().cstr(), static_cast<int>(ids.refs.size()));
  if (!added) return at->second;
  const int id = at->second;
  list.insert(id_key, id);
  define(list);
  RVNGPropertyList ref;
  ref.insert(id_key, id);
  ids.refs.push_back(ref);
  return id;
}

int paragraph_style_id(TextMapping& m) {
  const format::ParagraphFormat& f = m.format;
  const uint64_t key = uint64_t{f.right_margin} | uint64_t{f.left_margin} << 8 | uint64_t{f.spacing} << 16 |
                       uint64_t{static_cast<uint16_t>(f.indent)} << 24 | uint64_t{m.page_break_pending} << 40 |
                       uint64_t{m.first_paragraph} << 41;
  auto [at, added] = m.paragraph_ids.by_key.try_emplace(key, 0);
  if (!added) return at->second;
  RVNGPropertyList list = paragraph_properties(m);
  // The OpenDocument generator gives each body paragraph the parent style
  // "Standard", but takes a defined list as it stands.
  list.insert("style:parent-style-name", "Standard");
  at->second = defined_id(m.paragraph_ids, list, "librevenge:paragraph-id",
                          [&](const RVNGPropertyList& l) { m.out->defineParagraphStyle(l); });
  return at->second;
}

int span_style_id(TextMapping& m, uint8_t attributes) {
  auto [at, added] = m.span_ids.by_key.try_emplace(attributes, 0);
  if (!added) return at->second;
  at->second = defined_id(m.span_ids, span_properties(m.page, attributes), "librevenge:span-id",
                          [&](const RVNGPropertyList& l) { m.out->defineCharacterStyle(l); });
  return at->second;
}

void open_paragraph(TextMapping& m) {
  if (m.paragraph_open) return;
  m.out->openParagraph(m.paragraph_ids.refs[static_cast<size_t>(paragraph_style_id(m))]);
  m.first_paragraph = false;
  m.paragraph_open = true;
  m.page_break_pending = false;
  m.tail = TextMapping::Tail::start;
}

// Text goes into a span that carries the type and the attributes in force.
void open_span(TextMapping& m) {
  open_paragraph(m);
  if (m.span_open) return;
  m.open_span_id = span_style_id(m, m.attributes);
  m.out->openSpan(m.span_ids.refs[static_cast<size_t>(m.open_span_id)]);
  m.span_open = true;
}

void close_span(TextMapping& m) {
  flush_text(m);
  if (!m.span_open) return;
  m.out->closeSpan();
  m.span_open = false;
  m.open_span_id = -1;
}

void close_paragraph(TextMapping& m) {
  close_span(m);
  if (!m.paragraph_open) return;
  m.out->closeParagraph();
  m.paragraph_open = false;
  // A soft return before the next paragraph's first word joins no words.
  m.tail = TextMapping::Tail::start;
}

void put_text(TextMapping& m, const char* utf8, TextMapping::Tail tail) {
  open_span(m);
  m.text += utf8;
  m.tail = tail;
}

// A space. The text of a run keeps a lone space between words, but the
// readers of OpenDocument and HTML fold a run of spaces into one and drop
// a space that begins a paragraph: a space after a space or a tab, or at
// the paragraph's start, goes as a space of its own (insertSpace), which
// they keep, unless the generator's writer keeps them (space_calls).
void put_space(TextMapping& m) {
  open_span(m);
  if (m.space_calls && (m.tail == TextMapping::Tail::space || m.tail == TextMapping::Tail::start)) {
    flush_text(m);
    m.out->insertSpace();
  } else {
    m.text += ' ';
  }
  m.tail = TextMapping::Tail::space;
}

// A new page: the next paragraph begins it. A page break inside a paragraph
// ends the paragraph there; one that follows another with nothing between
// them leaves an empty page.
void page_break(TextMapping& m) {
  if (m.paragraph_open) {
    close_paragraph(m);
  } else if (m.page_break_pending) {
    open_paragraph(m);
    close_paragraph(m);
  }
  m.page_break_pending = true;
}

// A soft return ends a line the word processor broke: the text reflows, with
// a space where the line broke between words. None is needed after a space,
// after a soft hyphen (the word was broken there) or after a hyphen that
// follows a letter (a compound word broken at its hyphen).
void soft_return(TextMapping& m) {
  if (m.tail == TextMapping::Tail::text) put_text(m, " ", TextMapping::Tail::space);
}

bool is_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80; }

}  // namespace

size_t DroppedParts::total() const {
  size_t n = control_bytes;
  for (size_t c : codes) n += c;
  return n;
}

std::string DroppedParts::listing() const {
  std::string out;
  char item[48];
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == 0) continue;
    std::snprintf(item, sizeof item, "%s0x%02X x%zu", out.empty() ? "" : ", ", static_cast<unsigned>(0xE0 + i),
                  codes[i]);
    out += item;
  }
  if (control_bytes) {
    std::snprintf(item, sizeof item, "%s%zu control bytes", out.empty() ? "" : ", ", control_bytes);
    out += item;
  }
  return out;
}

RVNGPropertyList span_properties(const PageSetup& page, uint8_t attributes) {
  RVNGPropertyList span;
  span.insert("style:font-name", FONT_NAME);
  span.insert("fo:font-size", page.font_points, librevenge::RVNG_POINT);
  if (attributes & format::ATTR_BOLD) span.insert("fo:font-weight", "bold");
  if (attributes & format::ATTR_UNDERLINE) {
    span.insert("style:text-underline-type", "single");
    span.insert("style:text-underline-style", "solid");
  }
  if (attributes & format::ATTR_STRIKE) {
    span.insert("style:text-line-through-type", "single");
    span.insert("style:text-line-through-style", "solid");
  }
  // Position 1 has no meaning in the format: it prints on the line.
  switch (attributes & format::ATTR_POSITION_MASK) {
    case 2: span.insert("style:text-position", "sub 58%"); break;
    case 3: span.insert("style:text-position", "super 58%"); break;
    default: break;
  }
  return span;
}

RVNGPropertyList paragraph_properties(const TextMapping& m) {
  const format::ParagraphFormat& f = m.format;
  const PageSetup& page = m.page;
  RVNGPropertyList para;
  const ParagraphEdges edges = paragraph_edges(page, f);
  const int left = edges.left;
  const int right = edges.right;
  para.insert("fo:margin-left", edges.margin_left);
  para.insert("fo:margin-right", edges.margin_right);
  // The first line's start column, never left of the paper.
  double indent = column_width(page, f.indent);
  indent = std::max(indent, -(page.margin_left + column_width(page, left - 1)));
  para.insert("fo:text-indent", indent);
  para.insert("fo:margin-top", 0.0);
  para.insert("fo:margin-bottom", 0.0);
  const int spacing = std::max(f.spacing >> 4, 1);
  para.insert("fo:line-height", static_cast<double>(spacing), librevenge::RVNG_PERCENT);
  para.insert("fo:text-align", (f.spacing & 0x0F) ? "left" : "justify");
  if (m.page_break_pending) para.insert("fo:break-before", "page");
  // The first page's number, where it is not 1, set where the numbering
  // starts: at the first paragraph.
  if (m.first_paragraph && page.first_page_number != 1) para.insert("style:page-number", page.first_page_number);
  // The document's tab stops that fall inside the paragraph, measured from
  // its left margin (under the key libodfgen reads them from).
  RVNGPropertyListVector stops;
  for (int column = left + 1; column < right && column < format::TAB_STOP_COLUMNS; ++column) {
    if (!format::is_tab_stop(m.header.data(), column)) continue;
    RVNGPropertyList stop;
    stop.insert("style:type", "left");
    stop.insert("style:position", column_width(page, column - left));
    stops.append(stop);
  }
  if (stops.count()) para.insert("style:tab-stops", stops);
  return para;
}

void begin_document(TextMapping& m, librevenge::RVNGTextInterface& out, const uint8_t* header_block,
                    const std::vector<std::string>& header_lines, const std::vector<std::string>& footer_lines) {
  m.out = &out;
  std::copy(header_block, header_block + format::HEADER_BLOCK_SIZE, m.header.begin());
  m.page = page_setup(header_block);
  m.format = default_format(header_block);
  out.setDocumentMetaData(RVNGPropertyList());
  out.startDocument(RVNGPropertyList());
  RVNGPropertyList span;
  span.insert("fo:page-width", PAPER_WIDTH_INCHES);
  span.insert("fo:page-height", m.page.page_height);
  span.insert("fo:margin-left", m.page.margin_left);
  span.insert("fo:margin-right", m.page.margin_right);
  span.insert("fo:margin-top", m.page.margin_top);
  span.insert("fo:margin-bottom", m.page.margin_bottom);
  out.openPageSpan(span);
  map_lines_record(m, header_lines, header_block[h::header_options] & format::OPTION_ALTERNATE_SETS, true);
  map_lines_record(m, footer_lines, header_block[h::footer_options] & format::OPTION_ALTERNATE_SETS, false);
}

void map_text(TextMapping& m, const uint8_t* bytes, size_t count) {
  size_t i = 0;
  if (m.after_space_n && count > 0) i = 1;  // 0xFA's soft-space count
  m.after_space_n = false;
  for (; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b < 0x20 || b == 0x7F) {
      ++m.dropped.control_bytes;
      continue;
    }
    if (b == ' ') {
      put_space(m);
      m.after_letter = false;
      continue;
    }
    open_span(m);
    format::append_cp437(m.text, b);
    if (b == '-' && m.tail == TextMapping::Tail::text && m.after_letter) {
      m.tail = TextMapping::Tail::hyphen;
    } else {
      m.tail = TextMapping::Tail::text;
    }
    m.after_letter = is_letter(b);
  }
}

void map_code(TextMapping& m, uint8_t code, const uint8_t* operands, size_t count) {
  m.after_space_n = code == format::CODE_SPACE_N;
  switch (code) {
    case format::CODE_SPACE:
    case format::CODE_SPACE_1:
    case format::CODE_SPACE_2:
    case format::CODE_SPACE_3:
    case format::CODE_SPACE_N:
      // A word space, whatever soft spaces stood beside it in the source.
      put_space(m);
      break;
    case format::CODE_SOFT_HYPHEN:
    case format::CODE_SOFT_HYPHEN_EA:
      put_text(m, SOFT_HYPHEN_UTF8, TextMapping::Tail::hyphen);
      break;
    case format::CODE_SOFT_RETURN:
      soft_return(m);
      break;
    case format::CODE_HARD_RETURN:
      open_paragraph(m);
      close_paragraph(m);
      break;
    case format::CODE_PAGE_BREAK:
      page_break(m);
      break;
    case format::CODE_TAB:
      // The stop comes from the paragraph's tab stops, which are the
      // document's table; the column operand is where that table put it.
      open_span(m);
      flush_text(m);
      m.out->insertTab();
      m.tail = TextMapping::Tail::space;
      break;
    case format::CODE_ATTRIBUTES:
      // Attributes that look the same (bits without a printed form) keep
      // the span open.
      if (count >= 1 && operands[0] != m.attributes) {
        m.attributes = operands[0];
        if (m.span_open) {
          auto known = m.span_ids.by_key.find(m.attributes);
          if (known == m.span_ids.by_key.end() || known->second != m.open_span_id) close_span(m);
        }
      }
      break;
    case format::CODE_FORMAT_BEGIN:
      // Takes effect from the next paragraph: a paragraph has one format.
      if (count >= format::PARAGRAPH_FORMAT_SIZE) m.format = format::decode_format(operands, format::VERSION_CURRENT);
      break;
    case format::CODE_FORMAT_END:
      // Text outside any format has the header block's default one.
      m.format = default_format(m.header.data());
      break;
    default:
      // A code the format leaves uninterpreted: dropped, and counted.
      if (code >= format::CODE_FIRST) ++m.dropped.codes[code - format::CODE_FIRST];
      break;
  }
}

void end_document(TextMapping& m) {
  close_paragraph(m);
  // A page break at the end leaves an empty last page.
  if (m.page_break_pending) {
    open_paragraph(m);
    close_paragraph(m);
  }
  m.out->closePageSpan();
  m.out->endDocument();
}

}  // namespace exporter
