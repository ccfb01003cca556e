// Paragraph layout analysis: WordStar keeps a paragraph's margins only in
// the shape of its lines (leading soft spaces, where each line ends, blank
// soft lines between the lines of a spaced paragraph). The lines are
// measured while the paragraph is read (the pass of translate.cc hands on
// the bytes that count otherwise than one column), and the analysis derives
// margins, first-line indent, line spacing and justification from them for
// the translation to compare with the open format.
#include "importer/translation.h"

#include <algorithm>

namespace importer {
namespace {

// Spacing byte fields hold four bits each.
constexpr int SPACING_LIMIT = 15;

// (Values in range, nearly all of them, take one test.)
int16_t to_field(int value) {
  if (static_cast<unsigned>(value) - static_cast<unsigned>(INT16_MIN) <= 0xFFFFu) return static_cast<int16_t>(value);
  return value < 0 ? INT16_MIN : COLUMN_LIMIT;
}

// A hard carriage return at p (not the paragraph's last byte) ends the
// paragraph when a line feed or the end-of-file byte follows it; any other
// 0x0D is WordStar's "overprint the next line", a soft line end.
bool is_hard_return(const uint8_t* p) { return is_line_feed(p[1]) || p[1] == WS_END_OF_FILE; }

// A line that holds nothing but its leading soft spaces before a hard
// return, its content at q, ends at the open right margin. A carriage
// return is never a paragraph's last byte: the one after it tells what it
// is, and without it at hand the step is false.
inline bool end_empty_line(LineShapes& s, const uint8_t* q, const uint8_t* limit) {
  if (*q != WS_CR) return true;
  if (q + 1 >= limit) return false;
  if (is_hard_return(q)) line_ended(s, s.open_right_margin, false);
  return true;
}

// A line begins at p, its leading soft spaces ending at q: they give its
// first column.
inline bool start_line(LineShapes& s, const uint8_t* p, const uint8_t* q, const uint8_t* limit) {
  if (q >= limit) return false;
  s.line = p;
  s.content = q;
  s.adjust = 0;
  const int first = column_at(s, q);
  if (s.lines == 0) s.first_column = first;
  if (s.lines == 1) s.second_column = first;
  return end_empty_line(s, q, limit);
}

// The line has ended at a soft line end whose last byte is at p (its line
// feed, the 0x8D, or an overprint 0x0D). Blank soft lines after it raise the
// spacing count; the first other byte starts the next line.
bool after_soft_line_end(LineShapes& s, const uint8_t* p, const uint8_t* limit, bool seen_cr, int end) {
  int blank = 0;
  for (;;) {
    // The paragraph's own last byte: no line follows.
    if (*p == WS_END_OF_FILE || (is_line_feed(*p) && seen_cr)) break;
    if (p + 1 >= limit) return false;
    const uint8_t next = *++p;
    if (next == WS_END_OF_FILE) break;
    if (is_line_feed(next)) continue;
    if (next == WS_CR) {
      if (p + 1 >= limit) return false;
      // An empty line after a soft line end ends the paragraph there; the
      // line before it is the last one.
      if (is_hard_return(p)) break;
      seen_cr = true;
      ++blank;
      continue;
    }
    if (next == WS_SOFT_CR) {
      ++blank;
      continue;
    }
    if (s.lines == 0) s.spacing = std::min(1 + blank, SPACING_LIMIT);
    line_ended(s, end, true);
    return s.settled || start_line(s, p, skip_soft_spaces(p, limit), limit);
  }
  if (s.lines == 0) s.spacing = std::min(1 + blank, SPACING_LIMIT);
  line_ended(s, end, false);
  return true;
}

}  // namespace

bool shapes_begin(LineShapes& s, const uint8_t* limit, int open_right_margin) {
  s.open_right_margin = open_right_margin;
  s.lines = 0;
  s.settled = false;
  s.one_line = false;
  s.spacing = 1;
  s.ragged = false;
  // The first line's start, as start_line takes it, but for its first
  // column and addresses, which shapes_one_line_start has taken.
  s.adjust = 0;
  return end_empty_line(s, s.content, limit);
}

int extra_trailing_run(const uint8_t* content, const uint8_t* p) {
  const uint8_t* q = p;
  while (q > content && q[-1] == ' ') --q;
  return p - q > 1 ? static_cast<int>(std::min<ptrdiff_t>(p - q - 1, COLUMN_LIMIT)) : 0;
}

void shapes_soft_return(LineShapes& s, const uint8_t* p, const uint8_t* content) {
  if (s.settled || p < s.content) return;
  // The spacing is still shapes_begin's 1 while no line has ended: only a
  // line end counts blank lines.
  line_ended(s, column_at(s, p) - extra_trailing_spaces(s, p), true);
  if (s.settled) return;
  s.line = p + 2;
  s.content = content;
  s.adjust = 0;
  if (s.lines == 1) s.second_column = column_at(s, content);
}

void shapes_empty_line(LineShapes& s, const uint8_t* p, int open_right_margin) {
  s.open_right_margin = open_right_margin;
  s.lines = 0;
  s.settled = false;
  s.spacing = 1;
  s.ragged = false;
  s.line = p;
  s.content = p;
  s.adjust = 0;
  s.first_column = 1;
  line_ended(s, open_right_margin, false);
}

void shapes_tab(LineShapes& s, const Importer& im, const uint8_t* p) {
  if (s.settled || p < s.content) return;
  // The next stop at or after the column, below the open right margin;
  // without one the column stays. The tab itself takes no column.
  const int column = column_at(s, p);
  const int to = next_tab_stop(im, column, s.open_right_margin);
  s.adjust += (to < 0 ? column : to) - column - 1;
}

bool shapes_at(LineShapes& s, const Importer& im, const uint8_t* p, const uint8_t* limit, bool seen_cr) {
  if (s.settled || p < s.content) return true;
  const uint8_t b = *p;
  switch (b) {
    case '\t':
      shapes_tab(s, im, p);
      return true;
    case WS_SOFT_HYPHEN:
      shapes_shift(s, p, 1);
      return true;
    case WS_END_OF_FILE:
      line_ended(s, column_at(s, p), false);
      return true;
    case WS_CR:
      if (p + 1 >= limit) return false;
      if (is_hard_return(p)) {
        shapes_hard_return(s, p);
        return true;
      }
      return after_soft_line_end(s, p, limit, seen_cr, column_at(s, p) - extra_trailing_spaces(s, p));
    case WS_SOFT_CR: {
      if (p + 1 >= limit) return false;
      const int end = column_at(s, p) - extra_trailing_spaces(s, p);
      return after_soft_line_end(s, is_line_feed(p[1]) ? p + 1 : p, limit, seen_cr, end);
    }
    default:
      break;
  }
  if (is_line_feed(b)) {
    // The paragraph's last byte ends its last line (it follows an overprint
    // return); any other line feed takes a column, as do the spaces before
    // it but one.
    if (seen_cr) {
      line_ended(s, column_at(s, p) - extra_trailing_spaces(s, p), false);
    } else {
      s.adjust -= extra_trailing_spaces(s, p);
    }
    return true;
  }
  if (print_control_bits(b) != 0) shapes_shift(s, p, -1);
  return true;
}

void analyse_layout(Importer& im) {
  if (im.fatal) return;
  const LineShapes& s = im.shapes;
  ParagraphLayout& layout = im.layout;
  // A first column is taken before anything in its line moves the columns
  // on, so it is at least 1: only its top is held. Line ends are held as
  // they are measured.
  layout.first_column = static_cast<int16_t>(std::min(s.first_column, COLUMN_LIMIT));
  if (s.one_line || s.lines < 2) {
    layout.left_margin = layout.first_column;
    layout.right_margin = static_cast<int16_t>(std::max<int>(s.first_end, im.current_format.right_margin));
    layout.spacing = im.current_format.spacing;
    layout.indent = 0;
    return;
  }
  layout.spacing = static_cast<uint8_t>(s.spacing << 4 | (s.ragged ? 1 : 0));
  layout.indent = to_field(s.first_column - s.second_column);
  layout.left_margin = to_field(s.second_column);
  layout.right_margin = static_cast<int16_t>(s.end);
}

}  // namespace importer
