#include "dumper/plain_text.h"

#include "format/cp437.h"
#include "format/format.h"

namespace dumper {

namespace {

// Line feeds are held back until something else follows them, so that the
// text can end with exactly one whatever empty paragraphs close the body.
struct TextState {
  Output* out = nullptr;
  bool written = false;       // something other than held line feeds is out
  size_t held_newlines = 0;
  bool after_space_n = false;
  bool in_paragraph = false;  // something of the current paragraph is out
  bool need_blank = false;    // a paragraph with text ended: a blank line before the next
};

bool empty(const TextState& t) { return !t.written && t.held_newlines == 0; }

void release_newlines(TextState& t) {
  if (t.held_newlines == 0) return;
  t.out->text.append(t.held_newlines, '\n');
  t.held_newlines = 0;
}

// The start of a piece of the paragraph.
void begin_piece(TextState& t) {
  if (!t.in_paragraph && t.need_blank) ++t.held_newlines;
  t.need_blank = false;
  t.in_paragraph = true;
}

void put_char(TextState& t, char c) {
  begin_piece(t);
  if (c == '\n') {
    ++t.held_newlines;
    return;
  }
  release_newlines(t);
  t.out->text += c;
  t.written = true;
}

bool is_shown(uint8_t b) { return b >= 0x20 && b != 0x7F; }

void put_text(TextState& t, const uint8_t* bytes, size_t size) {
  // The byte after 0xFA is its soft-space count, not text.
  size_t i = t.after_space_n ? 1 : 0;
  t.after_space_n = false;
  // Control bytes are left out; a run of nothing but them is no piece.
  size_t first = i;
  while (first < size && !is_shown(bytes[first])) ++first;
  if (first == size) return;
  begin_piece(t);
  release_newlines(t);
  t.written = true;
  std::string& out = t.out->text;
  i = first;
  while (i < size) {
    size_t j = i;
    while (j < size && is_shown(bytes[j])) ++j;
    format::append_cp437(out, bytes + i, j - i);
    while (j < size && !is_shown(bytes[j])) ++j;
    i = j;
  }
}

void put_code(TextState& t, uint8_t code) {
  t.after_space_n = code == format::CODE_SPACE_N;
  switch (code) {
    case format::CODE_SPACE:
    case format::CODE_SPACE_1:
    case format::CODE_SPACE_2:
    case format::CODE_SPACE_3:
    case format::CODE_SPACE_N:
      put_char(t, ' ');
      break;
    case format::CODE_TAB:
      put_char(t, '\t');
      break;
    case format::CODE_SOFT_RETURN:
      put_char(t, '\n');
      break;
    case format::CODE_HARD_RETURN:
      // An empty paragraph is itself a blank line; blank lines before the
      // first text are left out.
      if (t.in_paragraph || !empty(t)) ++t.held_newlines;
      t.need_blank = t.in_paragraph;
      t.in_paragraph = false;
      break;
    default:
      break;
  }
}

}  // namespace

format::ReadFinding document_text(format::ByteSource source, Output& out) {
  format::DocumentReader doc;
  format::start_reading(doc, source);
  TextState t;
  t.out = &out;
  format::Part part;
  while (format::next_part(doc, part)) {
    if (part.kind == format::PartKind::text) {
      put_text(t, part.bytes, part.size);
    } else if (part.kind == format::PartKind::code) {
      put_code(t, part.code);
    } else {
      continue;
    }
    flush_when_full(out);
  }
  // The text ends with one line feed, and with none when it is empty.
  if (t.in_paragraph && t.held_newlines == 0) t.held_newlines = 1;
  if (t.held_newlines > 1) t.held_newlines = 1;
  release_newlines(t);
  return doc.finding;
}

}  // namespace dumper
