// The header and footer lines of a version-10 document: two sets of five
// lines in each lines record, the second set for alternate pages when the
// header block's options bit says so, and inside a line the escapes "%C"
// (at the start: the line is centred), "%R" (what follows is aligned to the
// right edge), "%D" (the date), "%P" (the page number) and "%%" (one "%").
#pragma once

#include <string>
#include <vector>

#include "exporter/text_mapping.h"

namespace exporter {

struct LinePiece {
  enum class Kind : uint8_t { text, right, date, page_number };
  Kind kind = Kind::text;
  std::string bytes;  // for text: as stored (code page 437)
};

struct HeaderLine {
  bool centred = false;
  std::vector<LinePiece> pieces;
};

// One line's escapes. A "%" before any other byte, or at the end, stands
// for itself; "%C" after the start of the line has no meaning and is left
// out.
HeaderLine parse_header_line(const std::string& line);

// Opens and fills the page header (is_header) or footer from the ten lines
// of its record: one set for every page, or the first for odd pages and the
// second for even pages when `alternate`. A set whose five lines are empty
// gives no header; empty lines after the last line with text are left out.
void map_lines_record(TextMapping& m, const std::vector<std::string>& lines, bool alternate, bool is_header);

}  // namespace exporter
