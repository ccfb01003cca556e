// Paragraph layout analysis: WordStar keeps a paragraph's margins only in
// the shape of its lines (leading soft spaces, where each line ends, blank
// soft lines between the lines of a spaced paragraph). The analysis measures
// the lines and derives margins, first-line indent, line spacing and
// justification for the translation to compare with the open format.
#include "importer/translation.h"
#include "importer/byte_words.h"

#include <algorithm>
#include <array>

namespace importer {
namespace {

// Columns and counts are kept to the 16-bit fields of the layout; a
// pathological line saturates instead of wrapping.
constexpr int COLUMN_LIMIT = INT16_MAX;

int add_columns(int column, size_t n) {
  if (n >= static_cast<size_t>(COLUMN_LIMIT) || column + static_cast<int>(n) > COLUMN_LIMIT) {
    return COLUMN_LIMIT;
  }
  return column + static_cast<int>(n);
}

int16_t to_field(int value) {
  return static_cast<int16_t>(std::clamp(value, static_cast<int>(INT16_MIN), COLUMN_LIMIT));
}

// Spacing byte fields hold four bits each.
constexpr int SPACING_LIMIT = 15;

// The walk stands on the last byte of a soft line end (its line feed, the
// 0x8D, or an overprint 0x0D). Blank soft lines after it raise the spacing
// count; the first other byte starts the next line.
bool scan_blank_lines(Importer& im, ParagraphWalk& w, LineMeasure& line) {
  while (walk_has_next(w)) {
    uint8_t next = para_peek(im);
    if (next == WS_END_OF_FILE) return false;
    if (is_line_feed(next)) {
      walk_advance(im, w);
      continue;
    }
    if (next == WS_CR) {
      walk_advance(im, w);
      // An empty line after a soft line end ends the paragraph there; the
      // line before it is the last one.
      if (return_kind(im, w) != ReturnKind::overprint) return false;
      line.spacing = std::min(line.spacing + 1, COLUMN_LIMIT);
      continue;
    }
    walk_advance(im, w);
    if (next == WS_SOFT_CR) {
      line.spacing = std::min(line.spacing + 1, COLUMN_LIMIT);
      continue;
    }
    return true;
  }
  return false;
}

// The width of each byte a line's run of plain bytes may hold: one column,
// or none for a print control. MEASURE_ALONE marks the bytes the loop of
// measure_line measures one by one (tabs, soft hyphens, returns, line
// feeds, the end-of-file byte).
constexpr uint8_t MEASURE_ALONE = 0x80;

std::array<uint8_t, 256> make_measure_widths() {
  std::array<uint8_t, 256> widths{};
  for (int i = 0; i < 256; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    if (b == '\t' || b == WS_SOFT_HYPHEN || b == WS_END_OF_FILE || b == WS_CR ||
        b == WS_SOFT_CR || is_line_feed(b)) {
      widths[i] = MEASURE_ALONE;
    } else {
      widths[i] = print_control_bits(b) == 0 ? 1 : 0;
    }
  }
  return widths;
}
const std::array<uint8_t, 256> MEASURE_WIDTHS = make_measure_widths();

// Passes the run of plain bytes at the walk's position; returns the columns
// they take. Spaces take one column each inside a run; the spaces at its
// end, whose width depends on what follows them, are left to the
// byte-by-byte rules.
size_t pass_plain_run(Importer& im, ParagraphWalk& w) {
  size_t columns = 0;
  for (;;) {
    WalkRun run = walk_run(im, w);
    size_t n = 0;
    while (n < run.count) {
      // Eight bytes at once: every byte whose low seven bits are 0x20 or
      // more takes one column. The word may reach into the chunk's slack;
      // only what lies within the run counts.
      const uint64_t others = ~low7_at_least(load_word(run.bytes + n), 0x20) & BYTES_80;
      const size_t plain = first_marked(others);
      if (plain >= run.count - n) {
        columns += run.count - n;
        n = run.count;
        break;
      }
      n += plain;
      columns += plain;
      if (plain == 8) continue;
      uint8_t width = MEASURE_WIDTHS[run.bytes[n]];
      if (width == MEASURE_ALONE) break;
      columns += width;
      ++n;
    }
    const size_t whole = n;
    while (n > 0 && run.bytes[n - 1] == ' ') --n;
    columns -= whole - n;
    if (n == 0) return columns;
    walk_skip(im, w, n);
    if (n < run.count) return columns;
  }
}

// Trailing spaces before a line end count one column, whatever their
// number: the columns a run of them took beyond the first, counting back
// from `end` to no further than `start`.
size_t extra_trailing_spaces(const uint8_t* bytes, size_t start, size_t end) {
  size_t k = 0;
  while (end - k > start && bytes[end - k - 1] == ' ') ++k;
  return k > 1 ? k - 1 : 0;
}

// The common line measured where it stands: a line that lies whole in the
// walk's run, with the byte after its end, and holds no tab, no overprint
// return and no blank soft lines after it. True when it measured the line
// (`more` set as measure_line returns it, the walk on the next line's first
// byte when one follows); false, with the walk where it was, when the line
// needs the full rules of measure_line.
[[gnu::always_inline]] inline bool quick_measure(Importer& im, ParagraphWalk& w, LineMeasure& line, bool& more) {
  const WalkRun run = walk_run(im, w);
  const uint8_t* const b = run.bytes;
  const size_t count = run.count;
  const size_t in_paragraph = w.length - w.position;
  size_t p = 0;
  while (p < count && b[p] == WS_SOFT_SPACE) ++p;
  if (p == count || b[p] == WS_CR) return false;
  // Columns in full width: a run is far shorter than the column fields.
  const size_t start = p;
  size_t column = 1 + p;
  const size_t first_column = column;
  for (;;) {
    // Sixteen bytes at once: every byte whose low seven bits are 0x20 or
    // more takes one column. The paragraph's last byte and the zero bytes
    // after the chunk's data stop the loop within the run; a stop beyond it
    // is left to the full rules.
    for (;;) {
      // The step over sixteen plain bytes does not wait for the count, so
      // the next look need not wait for this one.
      const uint32_t marks = measure_16(b + p);
      if (marks != 0) {
        const size_t plain = first_of_16(marks);
        p += plain;
        column += plain;
        break;
      }
      p += 16;
      column += 16;
    }
    if (p >= count) return false;
    const uint8_t c = b[p];
    if (const uint8_t width = MEASURE_WIDTHS[c]; width != MEASURE_ALONE) {
      column += width;
      ++p;
      continue;
    }
    if (c == WS_SOFT_HYPHEN) {
      column += 2;
      ++p;
      continue;
    }
    if (c == WS_END_OF_FILE) break;
    if (c == WS_SOFT_CR) {
      // The next line's first byte must be in the run and start a line of
      // text. Blank soft lines after the line end (a spaced paragraph's)
      // count in its spacing, as scan_blank_lines counts them; returns and
      // the end-of-file byte after it go the full way.
      size_t next = p + 1;
      int spacing = 1;
      while (next < count && (is_line_feed(b[next]) || b[next] == WS_SOFT_CR)) {
        spacing += b[next] == WS_SOFT_CR;
        ++next;
      }
      if (next >= count) return false;
      const uint8_t after = b[next];
      if (after == WS_END_OF_FILE || after == WS_CR) return false;
      column -= extra_trailing_spaces(b, start, p);
      line.first_column = static_cast<int>(first_column);
      line.end_column = static_cast<int>(std::min<size_t>(column, COLUMN_LIMIT));
      line.spacing = spacing;
      walk_skip(im, w, next);
      more = true;
      return true;
    }
    if (c == WS_CR) {
      // A hard return (a line feed or the end-of-file byte after it) ends
      // the paragraph's last line; an overprint return goes the full way.
      if (p + 1 < count) {
        const uint8_t after = b[p + 1];
        if (!is_line_feed(after) && after != WS_END_OF_FILE) return false;
      } else if (p + 1 < in_paragraph) {
        return false;
      }
      column -= extra_trailing_spaces(b, start, p);
      break;
    }
    if (is_line_feed(c)) {
      column -= extra_trailing_spaces(b, start, p);
      if (p + 1 == in_paragraph) break;
      // A line feed inside a line takes a column.
      ++column;
      ++p;
      continue;
    }
    return false;  // a tab
  }
  line.first_column = static_cast<int>(first_column);
  line.end_column = static_cast<int>(std::min<size_t>(column, COLUMN_LIMIT));
  line.spacing = 1;
  more = false;
  return true;
}

}  // namespace

ParagraphWalk begin_walk(Importer& im) {
  ParagraphWalk w;
  if (im.first_chunk == nullptr) return w;
  para_rewind(im);
  if (im.para_length > 0) {
    w.length = im.para_length;
    return w;
  }
  // Filled byte by byte: the end is found by the reader's rule.
  bool seen_cr = false;
  while (im.cursor_chunk != nullptr) {
    uint8_t b = para_current(im);
    ++w.length;
    if (b == WS_END_OF_FILE) break;
    if (b == WS_CR) {
      seen_cr = true;
    } else if (is_line_feed(b) && seen_cr) {
      break;
    }
    para_next(im);
  }
  para_rewind(im);
  return w;
}

ReturnKind return_kind(const Importer& im, const ParagraphWalk& w) {
  if (!walk_has_next(w)) return ReturnKind::hard;
  uint8_t next = para_peek(im);
  if (is_line_feed(next)) return ReturnKind::hard;
  if (next == WS_END_OF_FILE) return ReturnKind::hard_at_end_of_file;
  return ReturnKind::overprint;
}

namespace {

// measure_line after the quick measure has declined the line.
bool measure_line_fully(Importer& im, ParagraphWalk& w, LineMeasure& line) {
  line.spacing = 1;
  int column = 1;
  while (!walk_done(w) && walk_byte(im) == WS_SOFT_SPACE) {
    column = add_columns(column, 1);
    walk_advance(im, w);
  }
  line.first_column = column;
  if (!walk_done(w) && walk_byte(im) == WS_CR && return_kind(im, w) != ReturnKind::overprint) {
    line.end_column = im.current_format.right_margin;
    return false;
  }
  while (!walk_done(w)) {
    column = add_columns(column, pass_plain_run(im, w));
    if (walk_done(w)) break;
    uint8_t b = walk_byte(im);
    if (b == ' ') {
      size_t n = 0;
      while (!walk_done(w) && walk_byte(im) == ' ') {
        ++n;
        walk_advance(im, w);
      }
      // Trailing spaces before a line end count one column, whatever their
      // number.
      bool before_line_end = false;
      if (!walk_done(w)) {
        uint8_t after = walk_byte(im);
        before_line_end = after == WS_CR || after == WS_SOFT_CR || is_line_feed(after);
      }
      column = add_columns(column, before_line_end ? 1 : n);
      continue;
    }
    if (b == '\t') {
      for (int c = column; c < im.current_format.right_margin; ++c) {
        if (is_tab_stop(im, c)) {
          column = c;
          break;
        }
      }
      walk_advance(im, w);
      continue;
    }
    if (b == WS_SOFT_HYPHEN) {
      column = add_columns(column, 2);
      walk_advance(im, w);
      continue;
    }
    if (b == WS_END_OF_FILE) {
      line.end_column = column;
      return false;
    }
    if (b == WS_CR) {
      line.end_column = column;
      if (return_kind(im, w) != ReturnKind::overprint) return false;
      return scan_blank_lines(im, w, line);
    }
    if (b == WS_SOFT_CR) {
      line.end_column = column;
      if (walk_has_next(w) && is_line_feed(para_peek(im))) walk_advance(im, w);
      return scan_blank_lines(im, w, line);
    }
    if (is_line_feed(b) && walk_is_last(w)) {
      // The paragraph ended at a line feed after an overprint return.
      line.end_column = column;
      return false;
    }
    if (print_control_bits(b) == 0) column = add_columns(column, 1);
    walk_advance(im, w);
  }
  line.end_column = column;
  return false;
}

}  // namespace

bool measure_line(Importer& im, ParagraphWalk& w, LineMeasure& line) {
  if (bool more = false; quick_measure(im, w, line, more)) return more;
  return measure_line_fully(im, w, line);
}

void analyse_layout(Importer& im) {
  if (im.fatal) return;
  ParagraphLayout& layout = im.layout;
  ParagraphWalk w = begin_walk(im);

  LineMeasure first;
  bool more = measure_line(im, w, first);
  layout.first_column = to_field(first.first_column);
  layout.line_spacing = to_field(std::min(first.spacing, SPACING_LIMIT));
  if (!more) {
    layout.left_margin = layout.first_column;
    layout.right_margin = to_field(std::max<int>(first.end_column, im.current_format.right_margin));
    layout.line_spacing = static_cast<int16_t>(im.current_format.spacing >> 4);
    layout.ragged = static_cast<int16_t>(im.current_format.spacing & 0x0F);
    layout.indent = 0;
    return;
  }

  layout.ragged = 0;
  LineMeasure second;
  more = measure_line(im, w, second);
  layout.indent = to_field(first.first_column - second.first_column);
  layout.left_margin = to_field(second.first_column);
  int end = std::max(first.end_column, second.end_column);

  // Justified while every later line ends at the running end of the first
  // two; the last line may end anywhere. Lines after the first that ends
  // elsewhere are not measured.
  while (more) {
    // Most lines of a paragraph: the quick measure in the loop itself.
    LineMeasure line;
    if (!quick_measure(im, w, line, more)) more = measure_line_fully(im, w, line);
    if (line.end_column == end) continue;
    end = std::max(end, line.end_column);
    if (more) layout.ragged = 1;
    break;
  }
  layout.right_margin = to_field(end);
}

}  // namespace importer
