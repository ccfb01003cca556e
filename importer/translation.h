// The WordStar translation's own helpers, beside the operations declared in
// importer_state.h: the pass that measures and translates a paragraph as it
// is read, the measurement of its lines that the pass feeds, and the report
// of a dot command the document format has nothing for.
#pragma once

#include <cstddef>
#include <cstdint>

#include <algorithm>
#include <bit>
#include <string_view>

#include "importer/importer_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace importer {

constexpr bool is_line_feed(uint8_t b) { return b == WS_LF || b == WS_SOFT_LF; }

// The end of the run of soft spaces at p, below limit: the indentation of a
// line, or the stretch that justifies a gap (runs of ten and more are
// common). None at all is the commonest case, and takes one test.
[[gnu::always_inline]] inline const uint8_t* skip_soft_spaces(const uint8_t* p, const uint8_t* limit) {
  if (p >= limit || *p != WS_SOFT_SPACE) return p;
#if defined(__SSE2__)
  const __m128i soft = _mm_set1_epi8(static_cast<char>(WS_SOFT_SPACE));
  while (limit - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const uint32_t run = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, soft)));
    if (run != 0xFFFF) return p + std::countr_zero(~run);
    p += 16;
  }
#endif
  while (p < limit && *p == WS_SOFT_SPACE) ++p;
  return p;
}

// The pass over one paragraph whose bytes start at `begin`: it finds the
// paragraph's end by the reader's rule (the first line feed after any
// carriage return, or the end-of-file byte), measures its lines into
// im.shapes and translates it into im.pass, looking at each byte once.
// False when the paragraph does not end before `limit` (the bytes at hand):
// nothing of the pass counts then. On success im.paragraph and
// im.para_length give the paragraph.
bool pass_paragraph(Importer& im, const uint8_t* begin, const uint8_t* limit);

// The measurement, fed by the pass. Bytes are looked at only below `limit`;
// each step is false when it would need a byte beyond it.
//
// Starts measuring a paragraph whose first line's start
// shapes_one_line_start has taken (its content is a byte at hand), for an
// open format whose right margin is `open_right_margin`.
bool shapes_begin(LineShapes& s, const uint8_t* limit, int open_right_margin);
// The same for a soft return and line feed at p, not in a spaced paragraph's
// blank lines, after which the next line's text begins at `content` (past
// its leading soft spaces) with a byte that neither ends a line nor starts a
// dot line.
void shapes_soft_return(LineShapes& s, const uint8_t* p, const uint8_t* content);
// The same for a paragraph that is an empty line (a hard return and line
// feed at p): its one line ends at the open right margin.
void shapes_empty_line(LineShapes& s, const uint8_t* p, int open_right_margin);
// Bytes that count otherwise than one column each, or end a line: print
// controls, soft hyphens (0x1F), tabs, returns, line feeds and the
// end-of-file byte. `seen_cr` tells whether a carriage return came before
// in the paragraph, the byte at p included. Bytes the measurement has
// already passed (the blank soft lines after a line), and every byte once
// the paragraph's shape is settled, are disregarded.
bool shapes_at(LineShapes& s, const Importer& im, const uint8_t* p, const uint8_t* limit, bool seen_cr);
// The same for a hard carriage return at p whose line feed or end-of-file
// byte has been seen: the paragraph's last line ends there.
inline void shapes_hard_return(LineShapes& s, const uint8_t* p);

// Columns and counts are kept to the 16-bit fields of the layout; a
// pathological line saturates instead of wrapping.
constexpr int COLUMN_LIMIT = INT16_MAX;

// The column of p on a line that begins at `line`, before any adjustment.
inline int plain_column(const uint8_t* line, const uint8_t* p) {
  return 1 + static_cast<int>(std::min<ptrdiff_t>(p - line, COLUMN_LIMIT));
}
inline int column_at(const LineShapes& s, const uint8_t* p) { return plain_column(s.line, p) + s.adjust; }

// A line ends at a column from 1 to COLUMN_LIMIT.
inline int held_line_end(int end) {
  if (static_cast<unsigned>(end) - 1u >= static_cast<unsigned>(COLUMN_LIMIT)) end = end < 1 ? 1 : COLUMN_LIMIT;
  return end;
}

// A run of spaces right before a line end counts one column, whatever its
// length: the columns the run before p took beyond the first. Nearly every
// line end has at most one space before it.
int extra_trailing_run(const uint8_t* content, const uint8_t* p);
inline bool has_trailing_run(const uint8_t* content, const uint8_t* p) {
  return p - content >= 2 && p[-1] == ' ' && p[-2] == ' ';
}
[[gnu::always_inline]] inline int extra_trailing_spaces(const uint8_t* content, const uint8_t* p) {
  return has_trailing_run(content, p) ? extra_trailing_run(content, p) : 0;
}
[[gnu::always_inline]] inline int extra_trailing_spaces(const LineShapes& s, const uint8_t* p) {
  return extra_trailing_spaces(s.content, p);
}

// A line has ended at column `end`; `more` tells whether another follows.
// Justified while every line from the third on ends at the running end of
// the first two; the last line may end anywhere. Lines after the first that
// ends elsewhere are not measured.
[[gnu::always_inline]] inline void line_ended(LineShapes& s, int end, bool more) {
  end = held_line_end(end);
  const int k = s.lines++;
  if (k == 0) {
    s.first_end = end;
    s.one_line = !more;
  } else if (k == 1) {
    s.end = std::max(s.first_end, end);
  } else if (end != s.end) {
    s.end = std::max(s.end, end);
    if (more) s.ragged = true;
    more = false;
  }
  if (!more) s.settled = true;
}

// The last line's end when the paragraph has more than one line.
[[gnu::always_inline]] inline void shapes_last_line(LineShapes& s, const uint8_t* p) {
  line_ended(s, column_at(s, p) - extra_trailing_spaces(s, p), false);
}

// A paragraph whose one line ends at column `end`: its measurement is
// settled.
[[gnu::always_inline]] inline void one_line_ended(LineShapes& s, int end) {
  s.lines = 0;
  line_ended(s, end, false);
}

// The whole measurement of a paragraph of one line, from `first` to its
// hard return and line feed, whose bytes from `content` on each take a
// column: what shapes_begin and shapes_hard_return give it. It is taken in
// two steps, its start and then its end at p, so the pass need not hold the
// start's addresses while it reads the line. A settled paragraph of one
// line is known by its first column and its end alone. Any other paragraph
// goes on from the start with shapes_begin.
inline void shapes_one_line_start(LineShapes& s, const uint8_t* first, const uint8_t* content) {
  s.line = first;
  s.content = content;
  s.first_column = plain_column(first, content);
}
inline void shapes_one_line_end(LineShapes& s, const uint8_t* p) {
  one_line_ended(s, plain_column(s.line, p) - extra_trailing_spaces(s.content, p));
}

[[gnu::always_inline]] inline void shapes_hard_return(LineShapes& s, const uint8_t* p) {
  if (s.settled || p < s.content) return;
  if (s.lines != 0) return shapes_last_line(s, p);
  // A paragraph of one line, most of them: its end is all there is.
  one_line_ended(s, column_at(s, p) - extra_trailing_spaces(s, p));
}

// The bytes shapes_at takes: those that end or may end a line, and those
// that move the column otherwise than by one (tabs, soft hyphens, print
// controls), which the pass may measure itself where it translates them
// (shapes_tab, shapes_shift).
constexpr bool ends_line_rule(uint8_t b) {
  return b == WS_END_OF_FILE || b == WS_CR || b == WS_SOFT_CR || is_line_feed(b);
}
constexpr bool counts_apart_rule(uint8_t b) {
  return ends_line_rule(b) || b == '\t' || b == WS_SOFT_HYPHEN || print_control_bits(b) != 0;
}
struct ApartTable {
  bool of[256];
  bool ends_line[256];
  constexpr ApartTable() : of(), ends_line() {
    for (int i = 0; i < 256; ++i) {
      of[i] = counts_apart_rule(static_cast<uint8_t>(i));
      ends_line[i] = ends_line_rule(static_cast<uint8_t>(i));
    }
  }
};
inline constexpr ApartTable APART;
inline bool counts_apart(uint8_t b) { return APART.of[b]; }
inline bool ends_line_apart(uint8_t b) { return APART.ends_line[b]; }

// A tab at p, as shapes_at takes it.
void shapes_tab(LineShapes& s, const Importer& im, const uint8_t* p);
// A soft hyphen (by 1) or a print control (by -1) at p, as shapes_at takes
// them.
inline void shapes_shift(LineShapes& s, const uint8_t* p, int by) {
  if (!s.settled && p >= s.content) s.adjust += by;
}

// Prints the kind message, " not supported\n", the dot line and "\n".
void report_unsupported(Importer& im, std::string_view kind);

}  // namespace importer
