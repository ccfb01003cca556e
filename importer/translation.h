// The WordStar translation's own helpers, beside the operations declared in
// importer_state.h: a walk through the paragraph buffer that knows where the
// paragraph ends, the measurement of one line, and the report of a dot
// command the document format has nothing for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "importer/importer_state.h"

namespace importer {

// Bytes after the paragraph's last one are left over from longer paragraphs.
// The last byte is the one the reader stopped at (the first line feed after
// any carriage return, or the end-of-file byte), and every read of the
// analysis and the translation is checked against it.
struct ParagraphWalk {
  size_t position = 0;  // bytes of the paragraph already passed
  size_t length = 0;    // bytes of the paragraph, its last byte included
};

// Rewinds the paragraph buffer, ready for the first byte, with the length
// the reader recorded (or, for a buffer filled by para_append, the length
// found by the reader's rule).
ParagraphWalk begin_walk(Importer& im);

inline bool walk_done(const ParagraphWalk& w) { return w.position >= w.length; }
inline bool walk_is_last(const ParagraphWalk& w) { return w.position + 1 == w.length; }
inline bool walk_has_next(const ParagraphWalk& w) { return w.position + 1 < w.length; }
inline uint8_t walk_byte(const Importer& im) { return para_current(im); }
inline void walk_advance(Importer& im, ParagraphWalk& w) {
  para_next(im);
  ++w.position;
}

inline bool is_line_feed(uint8_t b) { return b == WS_LF || b == WS_SOFT_LF; }

// What a 0x0D at the walk's position means. It is the paragraph's hard
// return when a line feed follows it, or the end-of-file byte that closes
// the paragraph (a file whose last line has no line feed). Any other 0x0D
// is WordStar's "overprint the next line": a soft carriage return with no
// line feed after it.
enum class ReturnKind { hard, hard_at_end_of_file, overprint };
ReturnKind return_kind(const Importer& im, const ParagraphWalk& w);

// One measured line.
struct LineMeasure {
  int first_column = 1;
  int end_column = 1;
  int spacing = 1;  // 1 plus the blank soft lines after the line
};

// Measures the line that starts at the walk's position. True when another
// line of the paragraph follows, with the walk on its first byte.
bool measure_line(Importer& im, ParagraphWalk& w, LineMeasure& line);

// Prints the kind message, " not supported\n", the dot line and "\n".
void report_unsupported(Importer& im, const char* kind);

}  // namespace importer
