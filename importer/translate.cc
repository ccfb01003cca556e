// Paragraph text translation: one WordStar paragraph from the paragraph
// buffer becomes document body bytes. The paragraph format is closed and
// reopened where the measured layout differs from the open one; spaces, soft
// spaces, tabs, soft hyphens, print controls and the soft and hard returns
// become code bytes; other printable bytes lose bit 7; a dot line right
// after a soft line break is carried out where it stands.
#include "importer/translation.h"
#include "importer/byte_words.h"

#include <algorithm>
#include <array>

namespace importer {
namespace {

using namespace format;

// Values that do not fit their fields are held at the largest value the
// field takes: a wrapped soft-space count of 256 would be a zero byte.
uint8_t to_byte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }
uint8_t to_nibble(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 15)); }

uint8_t layout_spacing_byte(const ParagraphLayout& layout) {
  return static_cast<uint8_t>(to_nibble(layout.line_spacing) << 4 | to_nibble(layout.ragged));
}

// Where a translation walk stands in the paragraph.
struct Translation {
  ParagraphWalk walk;
  int column = 1;  // the column in which the next character would stand
  bool after_soft_break = false;
  bool finished = false;
};

void step_past(Importer& im, Translation& t) {
  walk_advance(im, t.walk);
  t.after_soft_break = false;
}

// WordStar leaves one hard-returned blank line per extra line of spacing
// after a spaced paragraph; they are read straight from the input and
// dropped. The first byte that is not part of them belongs to the next
// paragraph.
void read_ahead_blank_lines(Importer& im) {
  for (int i = 1; i < im.layout.line_spacing && !im.fatal; ++i) {
    uint8_t b = read_input_byte(im);
    if (im.fatal) return;
    if (b != WS_CR) {
      im.carry_byte = b;
      return;
    }
    b = read_input_byte(im);
    if (im.fatal) return;
    if (!is_line_feed(b)) {
      im.carry_byte = b;
      return;
    }
  }
}

void end_paragraph(Importer& im, Translation& t, bool read_ahead) {
  put_byte(im, CODE_HARD_RETURN);
  im.carry_byte = 0;
  if (read_ahead) read_ahead_blank_lines(im);
  t.finished = true;
}

void skip_soft_spaces(Importer& im, Translation& t) {
  while (!walk_done(t.walk) && walk_byte(im) == WS_SOFT_SPACE) walk_advance(im, t.walk);
}

// A soft line end: 0x8D with or without its line feed, or an overprint
// 0x0D. The soft spaces that start the next line are its indentation,
// already in the format.
void soft_break(Importer& im, Translation& t) {
  bool soft_cr = walk_byte(im) == WS_SOFT_CR;
  if (soft_cr && walk_has_next(t.walk) && is_line_feed(para_peek(im))) {
    walk_advance(im, t.walk);
    if (walk_is_last(t.walk)) {
      // The paragraph ends at this line feed (an overprint return stood
      // earlier in it): the line end is the paragraph's hard return.
      end_paragraph(im, t, true);
      return;
    }
  }
  put_byte(im, CODE_SOFT_RETURN);
  t.after_soft_break = true;
  t.column = im.layout.left_margin;
  walk_advance(im, t.walk);
  skip_soft_spaces(im, t);
}

constexpr size_t MAX_SPACE_COUNT = CODE_FIRST - 1;

void soft_space_run(Importer& im, Translation& t) {
  size_t n = 0;
  while (!walk_done(t.walk) && walk_byte(im) == WS_SOFT_SPACE) {
    ++n;
    walk_advance(im, t.walk);
  }
  if (!walk_done(t.walk) && walk_byte(im) == ' ') {
    if (n <= 3) {
      put_byte(im, static_cast<uint8_t>(CODE_SPACE + n));
    } else {
      // The count is an ordinary body byte to a reader of the document: from
      // 0xE0 on it would be taken for a code, so a longer run is held there.
      put_byte(im, CODE_SPACE_N);
      put_byte(im, static_cast<uint8_t>(std::min<size_t>(n, MAX_SPACE_COUNT)));
    }
    step_past(im, t);
    return;
  }
  for (size_t i = 0; i < n && !im.fatal; ++i) put_byte(im, CODE_SPACE);
}

void tab(Importer& im, Translation& t) {
  for (int c = t.column + 1; c < im.current_format.right_margin; ++c) {
    if (is_tab_stop(im, c)) {
      put_byte(im, CODE_TAB);
      put_byte(im, static_cast<uint8_t>(c));
      t.column = c;
      break;
    }
  }
  step_past(im, t);
}

// A dot-command line right after a soft line break: copied into dot_line up
// to its line feed (cut to what dot_line holds; the rest of the line is
// passed over), carried out, and not written.
void dot_line_in_paragraph(Importer& im, Translation& t) {
  size_t stored = 0;
  while (!walk_done(t.walk)) {
    uint8_t b = walk_byte(im);
    if (is_line_feed(b) || b == WS_END_OF_FILE) break;
    if (stored + 1 < DOT_LINE_SIZE) im.dot_line[stored++] = static_cast<char>(b);
    walk_advance(im, t.walk);
  }
  im.dot_line[stored] = 0;

  int16_t depth = im.input_depth;
  do_dot_command(im);
  t.column = im.layout.left_margin;
  t.after_soft_break = false;
  if (walk_done(t.walk) || walk_byte(im) == WS_END_OF_FILE) return;
  if (walk_is_last(t.walk)) {
    // The dot line took the paragraph's own hard return. A file the line
    // inserted is read after this paragraph; the blank lines that follow
    // in this input are not its spacing to read ahead.
    end_paragraph(im, t, im.input_depth == depth);
    return;
  }
  walk_advance(im, t.walk);
}

// What a byte becomes when it goes out in a run: the bytes translate_byte
// gives no other meaning to and does not drop lose bit 7, and a space is a
// space code. 0 marks the bytes the run looks at one by one or leaves to
// translate_byte. A '.' is one of the plain bytes except right after a soft
// break, where the run stops.
std::array<uint8_t, 256> make_run_bytes() {
  std::array<uint8_t, 256> out{};
  for (int i = 0; i < 256; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    if (b == ' ') {
      out[i] = CODE_SPACE;
    } else if (b > 0x20 && b != 0x80 && b != WS_SOFT_SPACE && b != WS_SOFT_CR &&
               !is_line_feed(b) && print_control_bits(b) == 0) {
      out[i] = static_cast<uint8_t>(b & 0x7F);
    }
  }
  return out;
}
const std::array<uint8_t, 256> RUN_BYTES = make_run_bytes();

// A block of text_run: sixty-four bytes, with the two after them that tell
// what a byte of its own at its end is; output room for two bytes per byte
// (print controls).
constexpr size_t BLOCK_BYTES = 64;
constexpr ptrdiff_t BLOCK_INPUT = BLOCK_BYTES + 2;
constexpr size_t BLOCK_ROOM = 2 * BLOCK_BYTES;
// After the last byte they count, the steps below look at and write two
// sixteen-byte steps' worth more: up to thirty-two bytes past the run's end
// (into a chunk's slack) and past the output's room (into the block's).
static_assert(WORD_SLACK >= 32, "the translation's steps reach 32 bytes past the run and the room");

// Translates the block at p (where the run holds BLOCK_INPUT bytes and the
// output BLOCK_ROOM bytes of room) as the loop of text_run would. The
// block's bytes of their own are found once, in one mask, so that going
// from one to the next waits for no fresh look at the text; the text
// between them goes out thirty-two bytes at a time. Taken here: one or two
// soft spaces before a space, a 0x8D with its line feed and then text (no
// indent, no dot line), print controls and soft hyphens. False, with p on
// it, at any other byte of its own; true when the block has gone out, p
// then after it or after the code that ends in the next block.
bool text_block(const uint8_t*& p, uint8_t* out, size_t& j, ptrdiff_t& column_base, uint8_t& attributes,
                ptrdiff_t left_margin) {
  const uint8_t* const q = p;
  // The block's first stretch of text goes out with the look at its bytes.
  uint64_t stops = 0;
  for (size_t k = 0; k < BLOCK_BYTES; k += 16) stops |= uint64_t{translate_16(q + k, out + j + k, CODE_SPACE)} << k;

  size_t pos = 0;  // the block's bytes passed
  size_t jj = j;
  ptrdiff_t base = column_base;
  uint8_t attr = attributes;
  // Whether the last byte written is a space code, for a soft line end at
  // the block's first byte.
  const bool space_before = jj > 0 && out[jj - 1] == CODE_SPACE;
  bool taken_all = true;
  while (stops != 0) {
    const size_t s = static_cast<size_t>(std::countr_zero(stops));
    const size_t text = s - pos;  // plain bytes before it, already written
    if (text > 32) {  // the rest of a long stretch
      translate_16(q + pos + 32, out + jj + 32, CODE_SPACE);
      translate_16(q + pos + 48, out + jj + 48, CODE_SPACE);
    }
    jj += text;
    const uint8_t b = q[s];
    if (b == WS_SOFT_SPACE) {
      // One or two before a space; more go the full way.
      const size_t two = q[s + 1] == WS_SOFT_SPACE;
      if (q[s + 1 + two] == ' ') {
        out[jj++] = static_cast<uint8_t>(CODE_SPACE + 1 + two);
        base -= 1;
        pos = s + 2 + two;
        stops &= stops - two;  // the second soft space is no stop
      } else {
        taken_all = false;
      }
    } else if (b == WS_SOFT_CR) {
      const uint8_t after = q[s + 2];
      if (is_line_feed(q[s + 1]) && after != WS_SOFT_SPACE && after != '.') {
        // A space right before the soft line end is dropped, as in text_run.
        jj -= text > 0 ? q[s - 1] == ' ' : space_before && pos == 0;
        out[jj++] = CODE_SOFT_RETURN;
        base = left_margin - static_cast<ptrdiff_t>(jj);
        pos = s + 2;
        stops &= stops - 1;  // nor is its line feed
      } else {
        taken_all = false;
      }
    } else if (const uint8_t bits = print_control_bits(b); bits != 0) {
      attr = toggled(attr, bits);
        out[jj] = CODE_ATTRIBUTES;
      out[jj + 1] = attr;
      jj += 2;
      base -= 2;
      pos = s + 1;
    } else if (b == WS_SOFT_HYPHEN || b == 0x1E) {
      out[jj++] = b == WS_SOFT_HYPHEN ? CODE_SOFT_HYPHEN : CODE_SOFT_HYPHEN_EA;
      base -= 1;
      pos = s + 1;
    } else {
      taken_all = false;
    }
    if (!taken_all) {
      p = q + s;
      break;
    }
    stops &= stops - 1;
    // The next stretch, up to the next byte of its own or the block's end.
    translate_16(q + pos, out + jj, CODE_SPACE);
    translate_16(q + pos + 16, out + jj + 16, CODE_SPACE);
  }
  if (taken_all) {
    if (pos + 32 < BLOCK_BYTES) {
      translate_16(q + pos + 32, out + jj + 32, CODE_SPACE);
      translate_16(q + pos + 48, out + jj + 48, CODE_SPACE);
    }
    if (pos < BLOCK_BYTES) {
      jj += BLOCK_BYTES - pos;
      pos = BLOCK_BYTES;
    }
    p = q + pos;
  }
  j = jj;
  column_base = base;
  attributes = attr;
  return taken_all;
}

// Translates the stretch of the paragraph at the walk's position straight
// into the output buffer, as translate_byte would byte by byte: text and
// spaces, soft spaces before a space, soft hyphens, print controls, and soft
// line ends (0x8D and its line feed) with the soft spaces that indent the
// next line, up to the paragraph's hard return, which ends it as
// end_paragraph does. It stops, leaving the byte to translate_byte, wherever
// more than the current chunk must be looked at (a space or a line end at
// the chunk's edge), at a dot line after a soft break, and at the bytes it
// does not take (overprint returns, tabs, the end-of-file byte, control
// bytes that are dropped). An ordinary space at the stretch's end is left to
// translate_byte, which drops it before a soft line end.
void text_run(Importer& im, Translation& t) {
  for (;;) {
    if (t.after_soft_break && !walk_done(t.walk) && walk_byte(im) == '.') return;
    const WalkRun run = walk_run(im, t.walk);
    if (run.count == 0) return;
    const uint8_t* const start = run.bytes;
    const uint8_t* const end = start + run.count;
    const uint8_t* p = start;
    uint8_t* const out = im.output_block + im.output_count;
    const size_t room = OUTPUT_BUFFER_SIZE - im.output_count;
    size_t j = 0;  // output bytes written
    // Every output byte but those of the codes that take no column stands
    // for one column: the column is column_base + j.
    ptrdiff_t column_base = t.column;
    // Stopped at a dot line right after a soft line end. Being right after
    // a soft break matters only at a '.', so the walk is marked so only
    // here and where the break's indent goes on into the next chunk, whose
    // first byte may be one.
    bool at_dot_line = false;
    bool used_up = false;         // the run's bytes or the output's room are all taken
    bool indent_goes_on = false;  // the soft spaces after a soft break reach the chunk's edge
    bool hard_return = false;     // the paragraph's end was written
    uint8_t attributes = im.current_attributes;
    const ptrdiff_t left_margin = im.layout.left_margin;
    for (;;) {
      // Sixteen bytes per step: letters lose bit 7 and spaces become the
      // space code; the bytes go out whole and count up to the first byte
      // that is neither. The paragraph's last byte (a line feed or the
      // end-of-file byte) and the zero bytes after the chunk's data are
      // never plain, so the loop ends within the run without counting it;
      // what is read or written past the run or the bytes counted lands in
      // the slack after the chunk's data and the output buffer. Far enough
      // from the run's end and the room's, whole blocks go out at once.
      size_t plain;
      if (end - p >= BLOCK_INPUT && j + BLOCK_ROOM <= room) {
        if (text_block(p, out, j, column_base, attributes, left_margin)) continue;
      } else if (j + 32 <= room) {
        // Two steps' worth before the test: a line's text seldom holds
        // thirty-two bytes without a byte of its own, so the test is rarely
        // mistaken about which way the loop goes.
        const uint64_t marks = translate_16(p, out + j, CODE_SPACE) |
                               uint64_t{translate_16(p + 16, out + j + 16, CODE_SPACE)} << 16;
        plain = static_cast<size_t>(std::countr_zero(marks | uint64_t{1} << 32));
        p += plain;
        j += plain;
        if (plain == 32) continue;
      } else if (j + 16 <= room) {
        plain = first_of_16(translate_16(p, out + j, CODE_SPACE));
        p += plain;
        j += plain;
        if (plain == 16) continue;
      } else {
        // The last bytes of the output's room, a word at a time.
        const size_t cap = std::min<size_t>(room - j, 8);
        if (cap == 0) {
          used_up = true;
          break;
        }
        plain = std::min(cap, first_marked(translate_word(p, out + j, CODE_SPACE)));
        p += plain;
        j += plain;
        if (plain == cap) {
          used_up = j == room;
          if (p > end) {
            j -= static_cast<size_t>(p - end);
            p = end;
            used_up = true;
          }
          if (used_up) break;
          continue;
        }
      }
      if (p >= end) {
        // At the chunk's edge (or past a paragraph end that is not where
        // it should be: what lies beyond is not taken).
        j -= static_cast<size_t>(p - end);
        p = end;
        used_up = true;
        break;
      }
      // The bytes of their own, the most frequent first.
      const uint8_t b = *p;
      if (b == WS_SOFT_SPACE) {
        // Soft spaces before a space: the space code with their count. One
        // is the usual gap of a justified line.
        if (p + 1 < end && p[1] == ' ') {
          out[j++] = CODE_SPACE + 1;
          column_base -= 1;
          p += 2;
          continue;
        }
        size_t n = 1;
        while (p + n < end && p[n] == WS_SOFT_SPACE) ++n;
        if (p + n == end || p[n] != ' ') break;
        if (n <= 3) {
          out[j++] = static_cast<uint8_t>(CODE_SPACE + n);
          column_base -= 1;
        } else {
          if (j + 2 > room) break;
          out[j++] = CODE_SPACE_N;
          out[j++] = static_cast<uint8_t>(std::min<size_t>(n, MAX_SPACE_COUNT));
          column_base -= 2;
        }
        p += n + 1;
      } else if (b == WS_SOFT_CR) {
        // The line end and at least one byte after it lie in the run, so
        // its line feed is not the paragraph's last byte.
        const uint8_t* next = p + 1;
        if (next < end && is_line_feed(*next)) ++next;
        if (next >= end) break;
        // A space right before the soft line end is dropped. Worked out
        // without a branch (as often there as not): with nothing written
        // yet, the byte looked at is the first one of the room, and no
        // byte is dropped whatever it holds.
        const size_t written_any = j > 0;
        j -= written_any & static_cast<size_t>(out[j - written_any] == CODE_SPACE);
        out[j++] = CODE_SOFT_RETURN;
        column_base = im.layout.left_margin - static_cast<ptrdiff_t>(j);
        p = next;
        while (p < end && *p == WS_SOFT_SPACE) ++p;
        if (p == end) {
          indent_goes_on = true;
          break;
        }
        if (*p == '.') {
          at_dot_line = true;
          break;
        }
      } else if (const uint8_t bits = print_control_bits(b); bits != 0) {
        if (j + 2 > room) break;
        attributes = toggled(attributes, bits);
        out[j++] = CODE_ATTRIBUTES;
        out[j++] = attributes;
        column_base -= 2;
        ++p;
      } else if (b == WS_SOFT_HYPHEN || b == 0x1E) {
        out[j++] = b == WS_SOFT_HYPHEN ? CODE_SOFT_HYPHEN : CODE_SOFT_HYPHEN_EA;
        column_base -= 1;
        ++p;
      } else if (const uint8_t code = RUN_BYTES[b]; code != 0) {
        out[j++] = code;
        ++p;
      } else if (b == WS_CR && p + 1 < end && is_line_feed(p[1])) {
        // The paragraph's hard return; a space before it stays.
        out[j++] = CODE_HARD_RETURN;
        hard_return = true;
        break;
      } else {
        break;
      }
    }
    im.current_attributes = attributes;
    bool space_left = false;
    if (hard_return) {
      t.column = static_cast<int>(column_base + static_cast<ptrdiff_t>(j));
      walk_skip(im, t.walk, static_cast<size_t>(p - start));
      output_written(im, j);
      // As end_paragraph, after the code: the blank lines of a spaced
      // paragraph are read ahead.
      im.carry_byte = 0;
      read_ahead_blank_lines(im);
      t.finished = true;
      return;
    }
    if (j > 0 && out[j - 1] == CODE_SPACE) {
      --j;
      --p;
      space_left = true;
    }
    const size_t in = static_cast<size_t>(p - start);
    if (in == 0) return;
    t.column = static_cast<int>(column_base + static_cast<ptrdiff_t>(j));
    t.after_soft_break = at_dot_line || indent_goes_on;
    walk_skip(im, t.walk, in);
    output_written(im, j);
    if (indent_goes_on) {
      skip_soft_spaces(im, t);
      return;
    }
    // Stopped at a byte of its own, or the output failed; otherwise the
    // run goes on past the chunk's edge or the block just written.
    if (space_left || !used_up || im.fatal) return;
  }
}

void translate_byte(Importer& im, Translation& t) {
  uint8_t b = walk_byte(im);
  if (is_line_feed(b) && walk_is_last(t.walk)) {
    // A paragraph that ends at a line feed with an overprint return before
    // it, but none right before it.
    end_paragraph(im, t, true);
    return;
  }
  switch (b) {
    case ' ': {
      // A space right before a soft line end is dropped. Whether a 0x0D
      // after it is one (an overprint return) shows only from the byte
      // after the 0x0D, so the walk moves onto it first.
      uint8_t next = walk_has_next(t.walk) ? para_peek(im) : 0;
      step_past(im, t);
      bool drop = next == WS_SOFT_CR ||
                  (next == WS_CR && return_kind(im, t.walk) == ReturnKind::overprint);
      if (!drop) {
        put_byte(im, CODE_SPACE);
        ++t.column;
      }
      return;
    }
    case WS_SOFT_SPACE:
      soft_space_run(im, t);
      return;
    case '\t':
      tab(im, t);
      return;
    case WS_CR: {
      ReturnKind kind = return_kind(im, t.walk);
      if (kind == ReturnKind::overprint) {
        soft_break(im, t);
      } else {
        // At the end-of-file byte the input has ended: nothing to read ahead.
        end_paragraph(im, t, kind == ReturnKind::hard);
      }
      return;
    }
    case WS_SOFT_CR:
      soft_break(im, t);
      return;
    case WS_END_OF_FILE:
      t.finished = true;
      return;
    case 0x1E:
      put_byte(im, CODE_SOFT_HYPHEN_EA);
      step_past(im, t);
      return;
    case WS_SOFT_HYPHEN:
      put_byte(im, CODE_SOFT_HYPHEN);
      step_past(im, t);
      return;
    default:
      break;
  }
  if (uint8_t bits = print_control_bits(b); bits != 0) {
    toggle_attributes(im, bits);
    step_past(im, t);
    return;
  }
  if (b == '.' && t.after_soft_break) {
    dot_line_in_paragraph(im, t);
    return;
  }
  // 0x80 would become a zero byte, which ends the body: it is dropped like
  // the other control bytes.
  if (b > 0x20 && b != 0x80) {
    put_byte(im, static_cast<uint8_t>(b & 0x7F));
    ++t.column;
  }
  step_past(im, t);
}

}  // namespace

uint8_t toggled(uint8_t attributes, uint8_t bits) {
  return static_cast<uint8_t>((attributes & bits) ? attributes & ~bits : attributes | bits);
}

uint8_t print_control_bits(uint8_t byte) {
  switch (byte & 0x7F) {
    case 0x02: return ATTR_BOLD;       // ^B
    case 0x13: return ATTR_UNDERLINE;  // ^S
    case 0x14: return 0x03;            // ^T superscript
    case 0x16: return 0x02;            // ^V subscript
    case 0x18: return ATTR_STRIKE;     // ^X
    default: return 0;
  }
}

bool is_tab_stop(const Importer& im, int column) {
  // The tab-stop words cover columns 0 to 127; later columns have no stop.
  return format::is_tab_stop(im.header_block, column);
}

void put_attributes(Importer& im) {
  put_byte(im, CODE_ATTRIBUTES);
  put_byte(im, im.current_attributes);
}

void toggle_attributes(Importer& im, uint8_t bits) {
  im.current_attributes = toggled(im.current_attributes, bits);
  put_attributes(im);
}

void put_paragraph_format(Importer& im, bool opening) {
  put_byte(im, opening ? CODE_FORMAT_BEGIN : CODE_FORMAT_END);
  ParagraphFormat& f = im.current_format;
  // A line needs at least one column; at the top of the field the right
  // margin stays at 255 rather than wrap to 0.
  if (f.right_margin <= f.left_margin) f.right_margin = to_byte(f.left_margin + 1);
  if (!im.fatal && im.output_count + PARAGRAPH_FORMAT_SIZE <= OUTPUT_BUFFER_SIZE) {
    // Room for the operands: encoded where they go.
    encode_format(f, im.output_block + im.output_count);
    output_written(im, PARAGRAPH_FORMAT_SIZE);
    return;
  }
  uint8_t bytes[PARAGRAPH_FORMAT_SIZE];
  encode_format(f, bytes);
  put_bytes(im, bytes, PARAGRAPH_FORMAT_SIZE);
}

void translate_paragraph(Importer& im) {
  if (im.fatal) return;
  const ParagraphLayout& layout = im.layout;
  uint8_t spacing = layout_spacing_byte(layout);

  if (im.first_paragraph) {
    put_paragraph_format(im, true);
    put_attributes(im);
    im.first_paragraph = false;
  }

  ParagraphFormat& f = im.current_format;
  uint8_t right = to_byte(layout.right_margin);
  uint8_t left = to_byte(layout.left_margin);
  if (f.right_margin != right || f.left_margin != left || f.spacing != spacing ||
      f.indent != layout.indent) {
    put_paragraph_format(im, false);
    f.right_margin = right;
    f.left_margin = left;
    f.spacing = spacing;
    f.indent = layout.indent;
    put_paragraph_format(im, true);
  }

  Translation t;
  t.walk = begin_walk(im);
  t.column = layout.first_column;
  skip_soft_spaces(im, t);
  while (!t.finished && !walk_done(t.walk) && !im.fatal) {
    if (!t.after_soft_break || walk_byte(im) != '.') {
      text_run(im, t);
      if (t.finished || walk_done(t.walk) || im.fatal) break;
    }
    translate_byte(im, t);
  }
}

}  // namespace importer
