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

// The bytes from the walk's position to the end of its chunk or of the
// paragraph, whichever comes first: the hot loops look through a run like
// this without moving the cursor byte by byte.
struct WalkRun {
  const uint8_t* bytes = nullptr;
  size_t count = 0;
};
inline WalkRun walk_run(const Importer& im, const ParagraphWalk& w) {
  if (!im.cursor_chunk || walk_done(w)) return {};
  size_t in_chunk = CHUNK_SIZE - im.cursor_offset;
  size_t in_paragraph = w.length - w.position;
  return {im.cursor_chunk->data + im.cursor_offset, in_chunk < in_paragraph ? in_chunk : in_paragraph};
}
// Moves the walk `n` bytes on; `n` is at most the count of its run.
inline void walk_skip(Importer& im, ParagraphWalk& w, size_t n) {
  w.position += n;
  im.cursor_offset = static_cast<uint16_t>(im.cursor_offset + n);
  if (im.cursor_offset >= CHUNK_SIZE) {
    im.cursor_chunk = im.cursor_chunk->next;
    im.cursor_offset = 0;
  }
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
