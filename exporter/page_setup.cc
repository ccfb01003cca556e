#include "exporter/page_setup.h"

#include <algorithm>

namespace exporter {

namespace h = format::header;

PageSetup page_setup(const uint8_t* b) {
  PageSetup page;
  // Values outside the ones the format names are read as its defaults.
  switch (b[h::pitch]) {
    case 2: page.columns_per_inch = 12, page.font_points = 10; break;
    case 3: page.columns_per_inch = 15, page.font_points = 8; break;
    default: page.columns_per_inch = 10, page.font_points = 12; break;
  }
  page.lines_per_inch = b[h::line_height] == 2 ? 8 : 6;
  const int length = b[h::page_length] ? b[h::page_length] : 66;
  page.page_height = line_depth(page, length);
  page.margin_top = line_depth(page, b[h::top_margin]);
  page.margin_bottom = line_depth(page, b[h::bottom_margin]);
  page.header_gap = line_depth(page, b[h::header_margin]);
  page.footer_gap = line_depth(page, b[h::footer_margin]);
  // Margins that leave less than an inch of page between them are not
  // honoured: the text would have no room.
  if (page.margin_top + page.margin_bottom > page.page_height - 1) page.margin_top = page.margin_bottom = 0;
  page.margin_left = column_width(page, b[h::page_offset]);
  page.default_right_column = std::max<int>(b[h::right_margin], 1);
  page.margin_right = PAPER_WIDTH_INCHES - page.margin_left - text_width(page);
  if (page.margin_right < 0) {
    // A right margin beyond the paper: the text area is the paper's width.
    page.margin_right = 0;
    page.margin_left = std::min(page.margin_left, PAPER_WIDTH_INCHES / 2);
    page.default_right_column = static_cast<int>((PAPER_WIDTH_INCHES - page.margin_left) * page.columns_per_inch);
  }
  page.first_page_number = b[h::first_page_number] ? b[h::first_page_number] : 1;
  return page;
}

format::ParagraphFormat default_format(const uint8_t* b) {
  format::ParagraphFormat f;
  f.right_margin = b[h::right_margin];
  f.left_margin = b[h::left_margin];
  f.spacing = static_cast<uint8_t>((b[h::line_spacing] << 4) | (b[h::ragged] & 0x0F));
  f.indent = static_cast<int16_t>(format::get_word(b + h::indent));
  return f;
}

ParagraphEdges paragraph_edges(const PageSetup& page, const format::ParagraphFormat& f) {
  ParagraphEdges e;
  // Column 1 stands at the page's left margin, the default right margin's
  // column at its right one.
  e.left = std::max<int>(f.left_margin, 1);
  e.right = f.right_margin > e.left ? f.right_margin : e.left + 1;
  e.margin_left = column_width(page, e.left - 1);
  e.margin_right = std::max(column_width(page, page.default_right_column - e.right), -page.margin_right);
  e.width = text_width(page) - e.margin_left - e.margin_right;
  return e;
}

}  // namespace exporter
