// What the header block says about the printed page, as lengths: the
// paper, the page margins, the header and footer room, and how columns and
// lines of the format become inches. Columns are counted from 1, as in the
// paragraph formats; column 1 stands at the page's left margin.
#pragma once

#include <cstdint>

#include "format/format.h"

namespace exporter {

// The format knows no paper width: the pages are US Letter wide, the width
// of the continuous paper these documents were printed on.
constexpr double PAPER_WIDTH_INCHES = 8.5;

struct PageSetup {
  double columns_per_inch = 10;  // pitch 1: 10, 2: 12, 3: 15
  double lines_per_inch = 6;     // line_height 1: 6, 2: 8
  double font_points = 12;       // the monospaced type of that pitch
  double page_height = 11;       // page_length lines
  double margin_left = 0;        // page_offset columns
  double margin_right = 0;       // from the default right margin to the paper's edge
  double margin_top = 0;         // top_margin lines
  double margin_bottom = 0;      // bottom_margin lines
  double header_gap = 0;         // header_margin lines between header and text
  double footer_gap = 0;         // footer_margin lines between text and footer
  int default_right_column = 65; // the default format's right margin: the text area's right edge
  int first_page_number = 1;
};

PageSetup page_setup(const uint8_t* header_block);

// Width of `columns` columns, and of `lines` lines, on this page.
inline double column_width(const PageSetup& page, double columns) { return columns / page.columns_per_inch; }
inline double line_depth(const PageSetup& page, double lines) { return lines / page.lines_per_inch; }

// Width of the text area: column 1 through the default right margin.
inline double text_width(const PageSetup& page) { return column_width(page, page.default_right_column); }

// The default paragraph format of the header block, for text outside any
// 0xF4..0xF5.
format::ParagraphFormat default_format(const uint8_t* header_block);

// Where the lines of a paragraph format stand: their first and last columns
// (a left margin of 0 read as 1, a right margin not right of the left one
// as the next column) and the paragraph's margins from the page's margins.
// A paragraph wider than the default reaches into the right page margin,
// never past the paper's edge.
struct ParagraphEdges {
  int left = 1;
  int right = 2;
  double margin_left = 0;
  double margin_right = 0;
  double width = 0;  // of its lines, from margin to margin
};
ParagraphEdges paragraph_edges(const PageSetup& page, const format::ParagraphFormat& f);

}  // namespace exporter
