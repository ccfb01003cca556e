#include "exporter/header_lines.h"

#include "format/cp437.h"

namespace exporter {

using librevenge::RVNGPropertyList;

namespace {

constexpr size_t LINES_PER_SET = 5;

void append_text(LinePiece::Kind kind, const std::string& bytes, HeaderLine& line) {
  if (kind == LinePiece::Kind::text && !line.pieces.empty() && line.pieces.back().kind == LinePiece::Kind::text) {
    line.pieces.back().bytes += bytes;
    return;
  }
  line.pieces.push_back(LinePiece{kind, bytes});
}

// Text of a line as UTF-8; control bytes have no printed form.
std::string line_text(TextMapping& m, const std::string& bytes) {
  std::string utf8;
  for (unsigned char b : bytes) {
    if (b < 0x20 || b == 0x7F) {
      ++m.dropped.control_bytes;
      continue;
    }
    format::append_cp437(utf8, b);
  }
  return utf8;
}

// A line's text, with a space after a space or a tab, or at the line's
// start, as a space of its own, as the body's text has it (a run of spaces
// that lines a title up is kept).
void insert_line_text(librevenge::RVNGTextInterface& out, const std::string& utf8, bool& after_space,
                      bool space_calls) {
  if (!space_calls) {
    if (!utf8.empty()) out.insertText(librevenge::RVNGString(utf8.c_str()));
    return;
  }
  std::string run;
  for (char c : utf8) {
    if (c == ' ' && after_space) {
      if (!run.empty()) out.insertText(librevenge::RVNGString(run.c_str()));
      run.clear();
      out.insertSpace();
      continue;
    }
    run += c;
    after_space = c == ' ';
  }
  if (!run.empty()) out.insertText(librevenge::RVNGString(run.c_str()));
}

// One part of a date's form: a number of the date, or text between them.
RVNGPropertyList date_part(const char* value_type, const char* style, bool textual = false) {
  RVNGPropertyList part;
  part.insert("librevenge:value-type", value_type);
  if (style) part.insert("number:style", style);
  if (textual) part.insert("number:textual", true);
  return part;
}

RVNGPropertyList date_text(const char* text) {
  RVNGPropertyList part;
  part.insert("librevenge:value-type", "text");
  part.insert("librevenge:text", text);
  return part;
}

// The header block's date style that writes the month out; 1 and 2 (and
// values the format does not name) give the date in figures.
constexpr uint8_t DATE_WRITTEN_OUT = 3;

// The field "%D" becomes, in the form the date style names. A
// document brought up from an older version has 2 where the old one asked
// for the date and 3 for its other style, and 1 where it asked for none;
// the format gives no forms, so these are the two a reader of an American
// letter expects: the date in figures, month first (12/25/1986), for 1 and
// 2, and written out (December 25, 1986) for 3.
RVNGPropertyList date_field(uint8_t date_style) {
  RVNGPropertyList field;
  field.insert("librevenge:field-type", "text:date");
  field.insert("librevenge:value-type", "date");
  librevenge::RVNGPropertyListVector form;
  if (date_style == DATE_WRITTEN_OUT) {
    form.append(date_part("month", "long", true));
    form.append(date_text(" "));
    form.append(date_part("day", nullptr));
    form.append(date_text(", "));
    form.append(date_part("year", "long"));
  } else {
    form.append(date_part("month", "long"));
    form.append(date_text("/"));
    form.append(date_part("day", "long"));
    form.append(date_text("/"));
    form.append(date_part("year", "long"));
  }
  field.insert("librevenge:format", form);
  return field;
}

// A header or footer line prints in the columns of the body's text outside
// any paragraph format: from the header block's left margin to its right
// margin, counted from the page offset like every column. `gap_above` and
// `gap_below`: the header or footer margin, kept as space inside the
// header's last line or the footer's first one (the page layout libodfgen
// writes has no spacing of its own for them).
void map_line(TextMapping& m, const HeaderLine& line, double gap_above, double gap_below) {
  librevenge::RVNGTextInterface& out = *m.out;
  const ParagraphEdges edges = paragraph_edges(m.page, default_format(m.header.data()));
  RVNGPropertyList para;
  para.insert("fo:margin-left", edges.margin_left);
  para.insert("fo:margin-right", edges.margin_right);
  para.insert("fo:margin-top", gap_above);
  para.insert("fo:margin-bottom", gap_below);
  bool right_part = false;
  for (const LinePiece& piece : line.pieces) right_part = right_part || piece.kind == LinePiece::Kind::right;
  // A line with a right-aligned part has its other part at a tab stop of
  // its own: a centred line cannot also hold text at the right edge.
  const bool centre_by_tab = line.centred && right_part;
  para.insert("fo:text-align", line.centred && !centre_by_tab ? "center" : "left");
  if (right_part) {
    librevenge::RVNGPropertyListVector stops;
    RVNGPropertyList stop;
    // Measured from the line's left margin.
    if (centre_by_tab) {
      stop.insert("style:type", "center");
      stop.insert("style:position", edges.width / 2);
      stops.append(stop);
    }
    stop.insert("style:type", "right");
    stop.insert("style:position", edges.width);
    stops.append(stop);
    para.insert("style:tab-stops", stops);
  }
  out.openParagraph(para);
  out.openSpan(span_properties(m.page, 0));
  if (centre_by_tab) out.insertTab();
  bool after_space = true;
  for (const LinePiece& piece : line.pieces) {
    switch (piece.kind) {
      case LinePiece::Kind::text:
        insert_line_text(out, line_text(m, piece.bytes), after_space, m.space_calls);
        break;
      case LinePiece::Kind::right:
        out.insertTab();
        after_space = true;
        break;
      case LinePiece::Kind::date:
        out.insertField(date_field(m.header[format::header::date_style]));
        after_space = false;
        break;
      case LinePiece::Kind::page_number: {
        RVNGPropertyList field;
        field.insert("librevenge:field-type", "text:page-number");
        field.insert("style:num-format", "1");
        out.insertField(field);
        after_space = false;
        break;
      }
    }
  }
  out.closeSpan();
  out.closeParagraph();
}

// The set's lines through its last line with text; none when all are empty.
size_t lines_in_use(const std::vector<std::string>& lines, size_t first) {
  size_t used = 0;
  for (size_t i = 0; i < LINES_PER_SET && first + i < lines.size(); ++i)
    if (!lines[first + i].empty()) used = i + 1;
  return used;
}

void map_set(TextMapping& m, const std::vector<std::string>& lines, size_t first, const char* occurrence,
             bool is_header) {
  const size_t used = lines_in_use(lines, first);
  if (used == 0) return;
  RVNGPropertyList props;
  props.insert("librevenge:occurrence", occurrence);
  if (is_header) {
    m.out->openHeader(props);
  } else {
    m.out->openFooter(props);
  }
  // The gap between the lines and the text: the header or footer margin.
  for (size_t i = 0; i < used; ++i) {
    const double above = !is_header && i == 0 ? m.page.footer_gap : 0.0;
    const double below = is_header && i + 1 == used ? m.page.header_gap : 0.0;
    map_line(m, parse_header_line(lines[first + i]), above, below);
  }
  if (is_header) {
    m.out->closeHeader();
  } else {
    m.out->closeFooter();
  }
}

}  // namespace

HeaderLine parse_header_line(const std::string& text) {
  HeaderLine line;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '%' && text[1] == 'C') {
    line.centred = true;
    i = 2;
  }
  for (; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size()) {
      append_text(LinePiece::Kind::text, std::string(1, text[i]), line);
      continue;
    }
    switch (text[i + 1]) {
      case 'R': append_text(LinePiece::Kind::right, "", line); break;
      case 'D': append_text(LinePiece::Kind::date, "", line); break;
      case 'P': append_text(LinePiece::Kind::page_number, "", line); break;
      case '%': append_text(LinePiece::Kind::text, "%", line); break;
      case 'C': break;
      default:
        append_text(LinePiece::Kind::text, text.substr(i, 2), line);
        break;
    }
    ++i;
  }
  return line;
}

void map_lines_record(TextMapping& m, const std::vector<std::string>& lines, bool alternate, bool is_header) {
  if (!alternate) {
    map_set(m, lines, 0, "all", is_header);
    return;
  }
  // The first set serves the odd pages, the second the even ones.
  map_set(m, lines, 0, "odd", is_header);
  map_set(m, lines, LINES_PER_SET, "even", is_header);
}

}  // namespace exporter
