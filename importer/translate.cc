// Paragraph text translation: one WordStar paragraph becomes document body
// bytes. The pass that reads the paragraph translates it as it goes, into
// the paragraph's own text area: spaces, soft spaces, tabs, soft hyphens,
// print controls and the soft and hard returns become code bytes, other
// printable bytes lose bit 7, and a dot line right after a soft line break
// is kept to be carried out where it stands. Once the whole paragraph is
// known, the paragraph format is closed and reopened where the measured
// layout differs from the open one, and the text goes out, the tabs' stops
// and the dot lines taken in their places.
#include "importer/translation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace importer {
namespace {

using namespace format;

// Values that do not fit their fields are held at the largest value the
// field takes: a wrapped soft-space count of 256 would be a zero byte.
// (Values in range, nearly all of them, take one test.)
uint8_t to_byte(int value) {
  return static_cast<unsigned>(value) <= 255u ? static_cast<uint8_t>(value) : value < 0 ? 0 : 255;
}

// Text: a space, or a byte whose low seven bits are above 0x20. Every other
// byte has a rule of its own.
inline bool is_text(uint8_t b) { return b == ' ' || (b & 0x7F) > 0x20; }
inline uint8_t text_code(uint8_t b) { return b == ' ' ? CODE_SPACE : static_cast<uint8_t>(b & 0x7F); }

// Sixteen bytes at once: each is stored at `out` as text_code makes it, and
// bit i of the result is set for each byte i that is not text (from the
// first such byte on, at least; none when all sixteen are text).
#if defined(__SSE2__)
// The step's constants: the space, the low seven bits, the space's code
// flip (' ' ^ CODE_SPACE) and the add that marks the text bytes.
static_assert((' ' ^ CODE_SPACE) == 0xC4);
alignas(16) constexpr uint8_t TEXT_16_CONSTANTS[4][16] = {
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
    {0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4},
    {0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F}};
inline uint32_t text_16(const uint8_t* in, uint8_t* out) {
  // The empty asm hides the table's address from the optimiser, so the
  // constants are read where they are used, as operands in memory. Held in
  // registers instead, they were loaded again each time the pass came back
  // to the text from a rule that calls out (every call may change those
  // registers): 1.2% more instructions on real text.
  const __m128i* k = reinterpret_cast<const __m128i*>(TEXT_16_CONSTANTS);
  asm("" : "+r"(k));
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i spaces = _mm_cmpeq_epi8(v, _mm_load_si128(k));
  const __m128i codes =
      _mm_xor_si128(_mm_and_si128(v, _mm_load_si128(k + 1)), _mm_and_si128(spaces, _mm_load_si128(k + 2)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
  // The code of a text byte is above 0x20 (a space's is CODE_SPACE), that
  // of any other byte at or below it: adding 0x5F, held at 0xFF, sets bit 7
  // for the text bytes alone.
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_adds_epu8(codes, _mm_load_si128(k + 3)))) ^ 0xFFFF;
}
#else
inline uint32_t text_16(const uint8_t* in, uint8_t* out) {
  for (int i = 0; i < 16; ++i) {
    if (!is_text(in[i])) return 1u << i;
    out[i] = text_code(in[i]);
  }
  return 0;
}
#endif

constexpr size_t MAX_SPACE_COUNT = CODE_FIRST - 1;

inline bool ends_line_or_starts_dot_line(uint8_t b) {
  // Each of them has its low seven bits at or below '.': a letter, the
  // commonest first byte of a line, takes one test.
  return (b & 0x7F) <= '.' && (b == WS_CR || b == WS_SOFT_CR || is_line_feed(b) || b == WS_END_OF_FILE || b == '.');
}

// Whether the byte before p is a space that went out as the last of the j
// translated bytes, and not as part of a soft-space code (whose codes and
// counts are never CODE_SPACE): a space a soft line end drops.
static_assert(MAX_SPACE_COUNT < CODE_SPACE);
inline bool space_went_out_before(const uint8_t* p, const uint8_t* out, size_t j) {
  return j > 0 && out[j - 1] == CODE_SPACE && p[-1] == ' ';
}

// The text area with room for `room` bytes, keeping its first `keep`.
uint8_t* grow_text(ParagraphPass& pass, size_t keep, size_t room) {
  std::unique_ptr<uint8_t[]> text(new uint8_t[room]);
  if (keep > 0) std::memcpy(text.get(), pass.text.get(), keep);
  pass.text = std::move(text);
  pass.text_room = room;
  return pass.text.get();
}

// A run of text from p goes out sixteen bytes at a time, up to the next
// byte with a rule of its own. One soft space before a space, the
// commonest pair of justified text, is taken here as the rule for soft
// spaces takes it. False when the bytes at hand end first.
[[gnu::always_inline]] inline bool text_run(const uint8_t*& p, size_t& j, size_t& column_base, uint8_t* out,
                                            const uint8_t* limit) {
  // Sixteen bytes are at hand from p while p is at or below this address
  // (kept as a number: fewer than sixteen bytes may be at hand at all).
  const uintptr_t last_step = reinterpret_cast<uintptr_t>(limit) - 16;
  for (;;) {
    uint32_t stops = 0;
    while (reinterpret_cast<uintptr_t>(p) <= last_step && (stops = text_16(p, out + j)) == 0) {
      p += 16;
      j += 16;
    }
    if (stops != 0) {
      // The bit above the sixteen tells the compiler the count has a bit
      // to find.
      const size_t n = static_cast<unsigned>(std::countr_zero(stops | 0x10000u));
      p += n;
      j += n;
    } else {
      while (p < limit && is_text(*p)) out[j++] = text_code(*p++);
      if (p >= limit) return false;
    }
    if (p[0] == WS_SOFT_SPACE && p + 1 < limit && p[1] == ' ') {
      out[j++] = static_cast<uint8_t>(CODE_SPACE + 1);
      column_base += 1;  // the pair takes no column of a tab's stretch
      p += 2;
      continue;
    }
    return true;
  }
}

// The right margin of the format that will be open when the paragraph is
// analysed.
int open_right_margin(const Importer& im) {
  return im.first_paragraph ? starting_format(im).right_margin : im.current_format.right_margin;
}

// The rest of the pass over a paragraph that is not an empty line, from p,
// the first byte of its first line's content that is not text (or the
// content's first byte), with j bytes translated before it. Out of line:
// the commonest paragraphs end before it, and take no call at all.
[[gnu::noinline]] bool pass_rules(Importer& im, const uint8_t* p, size_t j, const uint8_t* limit) {
  const uint8_t* const begin = im.paragraph;
  const uint8_t* const content = im.shapes.content;
  LineShapes& shapes = im.shapes;
  ParagraphPass& pass = im.pass;
  uint8_t* out = pass.text.get();
  // A stretch of text runs from the paragraph's start or from a soft line
  // end or dot line to the next: the columns of a tab in it count from the
  // first column or from the left margin. Codes that take no column are
  // counted, to be taken off: the stretch's columns so far are the bytes
  // translated since `column_base`, which moves on by each such byte. Up to
  // p, every byte went out as one, but for the pairs of a soft space and a
  // space that went out as one code.
  size_t column_base = static_cast<size_t>(p - content) - j;
  if (!shapes_begin(shapes, limit, open_right_margin(im))) return false;
  uint8_t attributes = im.current_attributes;
  bool seen_cr = false;
  int stretch = 0;
  auto new_stretch = [&] {
    ++stretch;
    column_base = j;
  };
  // A byte that gives two takes room the rest of the bytes may need.
  auto two_for_one = [&] {
    const size_t need = j + static_cast<size_t>(limit - p) + WORD_SLACK + 1;
    if (need > pass.text_room) out = grow_text(pass, j, std::max(need, 2 * pass.text_room));
  };
  const uint8_t* last = nullptr;  // the paragraph's last byte, once found
  ParagraphEnd end = ParagraphEnd::end_of_file;
  // Each turn takes the byte at p, then the run of text after it: a
  // `continue` goes on with that run.
  bool at_hand = true;
  for (; at_hand; at_hand = text_run(p, j, column_base, out, limit)) {
    const uint8_t b = *p;
    if (b == WS_SOFT_SPACE) {
      // Soft spaces before a space: the space code with their count.
      const size_t n = static_cast<size_t>(skip_soft_spaces(p + 1, limit) - p);
      if (p + n >= limit) return false;
      if (p[n] == ' ') {
        if (n <= 3) {
          out[j++] = static_cast<uint8_t>(CODE_SPACE + n);
          column_base += 1;
        } else {
          // The count is an ordinary body byte to a reader of the
          // document: from 0xE0 on it would be taken for a code, so a
          // longer run is held there.
          out[j++] = CODE_SPACE_N;
          out[j++] = static_cast<uint8_t>(std::min(n, MAX_SPACE_COUNT));
          column_base += 2;
        }
        p += n + 1;
      } else {
        // A space code for each, sixteen at a time (the text area has room
        // past the bytes at hand).
        for (size_t i = 0; i < n; i += 16) std::memset(out + j + i, CODE_SPACE, 16);
        j += n;
        column_base += n;
        p += n;
      }
      continue;
    }
    if (b == WS_CR) {
      if (p + 1 >= limit) return false;
      // The commonest end of a paragraph, its hard return and line feed.
      if (is_line_feed(p[1])) {
        shapes_hard_return(shapes, p);
        out[j++] = CODE_HARD_RETURN;
        end = ParagraphEnd::hard_return;
        last = p + 1;
        break;
      }
      seen_cr = true;
    }
    if (b == WS_SOFT_CR && !seen_cr && p + 2 < limit && is_line_feed(p[1])) {
      // The commonest soft line end: a soft return and line feed, then the
      // next line's text after its leading soft spaces.
      const uint8_t* const next = skip_soft_spaces(p + 2, limit);
      if (next < limit && !ends_line_or_starts_dot_line(*next)) {
        shapes_soft_return(shapes, p, next);
        if (space_went_out_before(p, out, j)) --j;
        out[j++] = CODE_SOFT_RETURN;
        new_stretch();
        p = next;
        continue;
      }
    }
    // Tabs, soft hyphens and print controls are measured below, with their
    // translation.
    if (!shapes.settled && ends_line_apart(b) && !shapes_at(shapes, im, p, limit, seen_cr)) return false;
    // A space right before a soft line end is dropped: a soft carriage
    // return, or a 0x0D with no line feed (nor end-of-file byte) after it.
    const bool soft_cr = b == WS_SOFT_CR;
    const bool overprint = b == WS_CR && !is_line_feed(p[1]) && p[1] != WS_END_OF_FILE;
    if (soft_cr || overprint) [[unlikely]] {
      if (space_went_out_before(p, out, j)) --j;
      const uint8_t* q = p + 1;
      if (soft_cr) {
        if (q >= limit) return false;
        if (is_line_feed(*q)) {
          // The paragraph ends at this line feed (an overprint return stood
          // earlier in it): the line end is the paragraph's hard return.
          if (seen_cr) {
            out[j++] = CODE_HARD_RETURN;
            end = ParagraphEnd::hard_return;
            last = q;
            break;
          }
          ++q;
        }
      }
      out[j++] = CODE_SOFT_RETURN;
      new_stretch();
      // Where the measurement began the next line here, it has passed its
      // leading soft spaces.
      p = shapes.line == q ? shapes.content : skip_soft_spaces(q, limit);
      if (p >= limit) return false;
      if (*p != '.') [[likely]] continue;
      // A dot-command line right after a soft line break: its bytes up to
      // its line feed (cut to what dot_line holds; the rest of the line is
      // passed over) are kept to be carried out here, and not written.
      PassEvent& dot = pass.events.emplace_back();
      dot.at = j;
      for (;; ++p) {
        if (p >= limit) return false;
        const uint8_t d = *p;
        if (is_line_feed(d) || d == WS_END_OF_FILE) break;
        if (dot.dot_line.size() + 1 < DOT_LINE_SIZE) dot.dot_line.push_back(static_cast<char>(d));
        if (counts_apart(d)) {
          if (d == WS_CR) seen_cr = true;
          if (!shapes_at(shapes, im, p, limit, seen_cr)) return false;
        }
      }
      new_stretch();
      if (*p == WS_END_OF_FILE) continue;
      if (!shapes_at(shapes, im, p, limit, seen_cr)) return false;
      if (seen_cr) {
        // The dot line took the paragraph's own hard return.
        end = ParagraphEnd::in_dot_line;
        last = p;
        break;
      }
      ++p;
      continue;
    }
    switch (b) {
      case WS_CR:
        // The paragraph's hard return; a space before it stays.
        out[j++] = CODE_HARD_RETURN;
        end = p[1] == WS_END_OF_FILE ? ParagraphEnd::hard_return_at_end : ParagraphEnd::hard_return;
        last = p + 1;
        break;
      case WS_END_OF_FILE:
        last = p;
        break;
      case '\t': {
        // Its stop is found when the paragraph's right margin is known.
        PassEvent& tab = pass.events.emplace_back();
        tab.at = j;
        tab.is_tab = true;
        tab.stretch = stretch;
        tab.columns = static_cast<int>(j - column_base);
        shapes_tab(shapes, im, p);
        two_for_one();
        out[j++] = CODE_TAB;
        out[j++] = 0;
        column_base += 2;
        ++p;
        continue;
      }
      case 0x1E:
        out[j++] = CODE_SOFT_HYPHEN_EA;
        ++column_base;
        ++p;
        continue;
      case WS_SOFT_HYPHEN:
        shapes_shift(shapes, p, 1);
        out[j++] = CODE_SOFT_HYPHEN;
        ++column_base;
        ++p;
        continue;
      default:
        if (is_line_feed(b) && seen_cr) {
          // The paragraph ends at a line feed with an overprint return
          // before it, but none right before it.
          out[j++] = CODE_HARD_RETURN;
          end = ParagraphEnd::hard_return;
          last = p;
          break;
        }
        if (const uint8_t bits = print_control_bits(b); bits != 0) {
          shapes_shift(shapes, p, -1);
          attributes = toggled(attributes, bits);
          two_for_one();
          out[j++] = CODE_ATTRIBUTES;
          out[j++] = attributes;
          column_base += 2;
        } else if (b > 0x20 && b != 0x80) {
          // Bytes 0x81 to 0x9F that no rule claims keep their low seven
          // bits, and a column. 0x80 would become a zero byte, which ends
          // the body: it is dropped like the other control bytes.
          out[j++] = static_cast<uint8_t>(b & 0x7F);
        }
        ++p;
        continue;
    }
    break;
  }
  if (!at_hand) return false;
  pass.text_size = j;
  pass.end = end;
  pass.attributes = attributes;
  im.paragraph = begin;
  im.para_length = static_cast<size_t>(last - begin) + 1;
  return true;
}

}  // namespace

namespace {

// A paragraph of one line ending in a run of spaces: true, as the pass that
// ends with it.
[[gnu::noinline]] bool measure_one_line(LineShapes& s, const uint8_t* p) {
  shapes_one_line_end(s, p);
  return true;
}

// The text area's room and the events are made ready for the pass: out of
// line, as most paragraphs need neither.
[[gnu::noinline]] bool prepare_and_pass(Importer& im, const uint8_t* begin, const uint8_t* limit) {
  ParagraphPass& pass = im.pass;
  const size_t room = static_cast<size_t>(limit - begin) + WORD_SLACK;
  if (pass.text_room < room) grow_text(pass, 0, std::max(room, INPUT_BUFFER_SIZE + WORD_SLACK));
  pass.events.clear();
  return pass_paragraph(im, begin, limit);
}

}  // namespace

bool pass_paragraph(Importer& im, const uint8_t* begin, const uint8_t* limit) {
  ParagraphPass& pass = im.pass;
  // The text area keeps room for the rest of the bytes at hand, one each,
  // and for a step of sixteen; the events of the paragraph before are gone.
  if (!pass.events.empty() || pass.text_room < static_cast<size_t>(limit - begin) + WORD_SLACK) [[unlikely]] {
    return prepare_and_pass(im, begin, limit);
  }
  uint8_t* const out = pass.text.get();
  if (limit - begin >= 2 && begin[0] == WS_CR && is_line_feed(begin[1])) {
    // An empty line, a third of the paragraphs of real text: its hard
    // return alone.
    shapes_empty_line(im.shapes, begin, open_right_margin(im));
    out[0] = CODE_HARD_RETURN;
    pass.text_size = 1;
    pass.end = ParagraphEnd::hard_return;
    pass.attributes = im.current_attributes;
    im.paragraph = begin;
    im.para_length = 2;
    return true;
  }
  // The first line's leading soft spaces are its indent.
  const uint8_t* const content = skip_soft_spaces(begin, limit);
  if (content >= limit) return false;
  // Held in the records from here on, not in registers.
  im.paragraph = begin;
  shapes_one_line_start(im.shapes, begin, content);
  const uint8_t* p = content;
  size_t j = 0;
  if (*p != WS_CR) {
    size_t pairs = 0;  // what pass_rules finds again from p and j
    if (!text_run(p, j, pairs, out, limit)) return false;
    if (p[0] == WS_CR && p + 1 < limit && is_line_feed(p[1])) {
      // The commonest paragraph, a line of text up to its hard return: its
      // measure and its end at once.
      out[j] = CODE_HARD_RETURN;
      pass.text_size = j + 1;
      pass.end = ParagraphEnd::hard_return;
      pass.attributes = im.current_attributes;
      im.para_length = static_cast<size_t>(p + 2 - im.paragraph);
      // Nearly every such line ends with at most one space; the others are
      // measured out of line, so this path makes no call.
      if (has_trailing_run(im.shapes.content, p)) [[unlikely]] return measure_one_line(im.shapes, p);
      shapes_one_line_end(im.shapes, p);
      return true;
    }
  }
  // Any other paragraph: from the first byte that is not text on, every
  // rule.
  return pass_rules(im, p, j, limit);
}

namespace {

// WordStar leaves one hard-returned blank line per extra line of spacing
// after a spaced paragraph; they are read straight from the input and
// dropped. The first byte that is not part of them belongs to the next
// paragraph.
void read_ahead_blank_lines(Importer& im) {
  for (int i = 1; i < line_spacing(im.layout) && !im.fatal; ++i) {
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

void after_hard_return(Importer& im, bool read_ahead) {
  im.carry_byte = 0;
  if (read_ahead && line_spacing(im.layout) > 1) read_ahead_blank_lines(im);
}

// A tab goes to the first stop after its column and below the right margin
// of the paragraph's format; without one it writes nothing and the column
// stays.
struct TabColumns {
  int stretch = -1;
  int moved = 0;  // columns the stretch's tabs so far moved it on
};

// The stop of a tab, or -1 when it has none.
int tab_stop(const Importer& im, const PassEvent& tab, TabColumns& tc) {
  if (tab.stretch != tc.stretch) tc = {tab.stretch, 0};
  const int base = tab.stretch == 0 ? im.layout.first_column : im.layout.left_margin;
  const int column = base + tab.columns + tc.moved;
  const int c = next_tab_stop(im, column + 1, im.current_format.right_margin);
  if (c >= 0) tc.moved += c - column;
  return c;
}

void put_tab(Importer& im, const PassEvent& tab, TabColumns& tc) {
  const int c = tab_stop(im, tab, tc);
  if (c < 0) return;
  put_byte(im, CODE_TAB);
  put_byte(im, static_cast<uint8_t>(c));
}

// Where the paragraph's events are all tabs and each has a stop, the stops
// are written into the tab codes of the text, which then goes out whole.
// False when some event needs the text taken in pieces (the stops written
// so far are in bytes the pieces pass over).
bool tabs_in_place(Importer& im) {
  ParagraphPass& pass = im.pass;
  TabColumns tabs;
  for (const PassEvent& e : pass.events) {
    if (!e.is_tab) return false;
    const int c = tab_stop(im, e, tabs);
    if (c < 0) return false;
    pass.text[e.at + 1] = static_cast<uint8_t>(c);
  }
  return true;
}

// The paragraph's text up to its last tab or dot line, each taken in its
// place; `at` is left where the rest of the text begins. False when the
// paragraph has been finished here: a dot line took its hard return.
bool put_events(Importer& im, size_t* at) {
  const ParagraphPass& pass = im.pass;
  if (tabs_in_place(im)) return true;
  TabColumns tabs;
  for (const PassEvent& e : pass.events) {
    put_bytes(im, pass.text.get() + *at, e.at - *at);
    *at = e.at;
    if (im.fatal) return false;
    if (e.is_tab) {
      put_tab(im, e, tabs);
      *at += 2;
      continue;
    }
    std::memcpy(im.dot_line, e.dot_line.data(), e.dot_line.size());
    im.dot_line[e.dot_line.size()] = 0;
    const int16_t depth = im.input_depth;
    do_dot_command(im);
    if (&e == &pass.events.back() && pass.end == ParagraphEnd::in_dot_line) {
      // A file the line inserted is read after this paragraph; the blank
      // lines that follow in this input are not its spacing to read ahead.
      put_byte(im, CODE_HARD_RETURN);
      after_hard_return(im, im.input_depth == depth);
      return false;
    }
  }
  return true;
}

}  // namespace

format::ParagraphFormat starting_format(const Importer& im) {
  namespace h = format::header;
  const uint8_t* b = im.header_block;
  format::ParagraphFormat f;
  f.right_margin = b[h::right_margin];
  f.left_margin = b[h::left_margin];
  f.spacing = static_cast<uint8_t>((b[h::line_spacing] * 16 + b[h::ragged]) & 0xFF);
  f.indent = static_cast<int16_t>(format::get_word(b + h::indent));
  return f;
}

uint8_t toggled(uint8_t attributes, uint8_t bits) {
  return static_cast<uint8_t>((attributes & bits) ? attributes & ~bits : attributes | bits);
}

bool is_tab_stop(const Importer& im, int column) {
  // The tab-stop words cover columns 0 to 127; later columns have no stop.
  return format::is_tab_stop(im.header_block, column);
}

// The table holds whole 64-column words.
static_assert(format::TAB_STOP_COLUMNS % 64 == 0);

void take_tab_stops(Importer& im) {
  std::fill(std::begin(im.tab_stop_bits), std::end(im.tab_stop_bits), 0);
  for (int c = 0; c < format::TAB_STOP_COLUMNS; ++c) {
    if (is_tab_stop(im, c)) im.tab_stop_bits[c / 64] |= uint64_t{1} << (c % 64);
  }
}

int next_tab_stop(const Importer& im, int from, int below) {
  below = std::min(below, format::TAB_STOP_COLUMNS);
  for (int c = std::max(from, 0); c < below; c = (c | 63) + 1) {
    if (const uint64_t bits = im.tab_stop_bits[c / 64] >> (c % 64); bits != 0) {
      const int stop = c + std::countr_zero(bits);
      return stop < below ? stop : -1;
    }
  }
  return -1;
}

void put_attributes(Importer& im) {
  put_byte(im, CODE_ATTRIBUTES);
  put_byte(im, im.current_attributes);
}

void toggle_attributes(Importer& im, uint8_t bits) {
  im.current_attributes = toggled(im.current_attributes, bits);
  put_attributes(im);
}

namespace {

// The code that opens or closes a paragraph format, then the format. A line
// needs at least one column: at the top of the field the right margin stays
// at 255 rather than wrap to 0.
void format_bytes(ParagraphFormat& f, uint8_t code, uint8_t* out) {
  if (f.right_margin <= f.left_margin) f.right_margin = to_byte(f.left_margin + 1);
  out[0] = code;
  encode_format(f, out + 1);
}

}  // namespace

void put_paragraph_format(Importer& im, bool opening) {
  uint8_t bytes[1 + PARAGRAPH_FORMAT_SIZE];
  format_bytes(im.current_format, opening ? CODE_FORMAT_BEGIN : CODE_FORMAT_END, bytes);
  put_bytes(im, bytes, sizeof bytes);
}

void translate_paragraph(Importer& im) {
  if (im.fatal) return;
  const ParagraphLayout& layout = im.layout;
  const uint8_t spacing = layout.spacing;

  if (im.first_paragraph) [[unlikely]] {
    put_paragraph_format(im, true);
    put_attributes(im);
    im.first_paragraph = false;
  }

  ParagraphFormat& f = im.current_format;
  uint8_t right = to_byte(layout.right_margin);
  uint8_t left = to_byte(layout.left_margin);
  if (f.right_margin != right || f.left_margin != left || f.spacing != spacing ||
      f.indent != layout.indent) {
    // The open format closed and the new one opened, in one put.
    uint8_t bytes[2 * (1 + PARAGRAPH_FORMAT_SIZE)];
    format_bytes(f, CODE_FORMAT_END, bytes);
    f.right_margin = right;
    f.left_margin = left;
    f.spacing = spacing;
    f.indent = layout.indent;
    format_bytes(f, CODE_FORMAT_BEGIN, bytes + 1 + PARAGRAPH_FORMAT_SIZE);
    put_bytes(im, bytes, sizeof bytes);
  }

  const ParagraphPass& pass = im.pass;
  im.current_attributes = pass.attributes;
  if (pass.events.empty()) [[likely]] {
    // Most paragraphs' text fits in the output block as it stands, and is
    // short: the text area and the output block both have room for a copy
    // of WORD_SLACK bytes. (After a failure nothing more is written out,
    // and the block's bytes are left to go.)
    const size_t n = pass.text_size;
    if (n <= WORD_SLACK && im.output_count + n < OUTPUT_BUFFER_SIZE) {
      std::memcpy(im.output_block + im.output_count, pass.text.get(), WORD_SLACK);
      im.output_count = static_cast<uint16_t>(im.output_count + n);
    } else {
      put_bytes(im, pass.text.get(), n);
    }
  } else {
    size_t at = 0;
    if (!put_events(im, &at)) return;
    put_bytes(im, pass.text.get() + at, pass.text_size - at);
  }
  if (pass.end == ParagraphEnd::hard_return) {
    after_hard_return(im, true);
  } else if (pass.end == ParagraphEnd::hard_return_at_end) {
    after_hard_return(im, false);
  }
}

}  // namespace importer
