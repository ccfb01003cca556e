#include "dumper/plain_text.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format/cp437.h"
#include "format/format.h"

namespace dumper {

namespace {

// What a body byte of a run becomes, packed into one word for the loop
// below: its UTF-8 form in the low four bytes (a text byte in UTF-8, a space
// for a word space, nothing for a control byte or a code that is no text),
// the form's length in the fifth, and in the sixth whether it changes the
// lines instead or ends the run.
enum Special : uint8_t { NOT_SPECIAL, HARD_RETURN, SOFT_RETURN, SPACE_N, RUN_END };

using Action = uint64_t;
using Actions = std::array<Action, 256>;

Action make_action(const char* utf8, uint8_t size, Special special) {
  uint32_t bytes = 0;
  std::memcpy(&bytes, utf8, size);  // copied in and out the same way: the byte order holds on any machine
  Action a = 0;
  std::memcpy(&a, &bytes, sizeof bytes);
  return a | static_cast<Action>(size) << 32 | static_cast<Action>(special) << 40;
}

uint8_t action_size(Action a) { return static_cast<uint8_t>(a >> 32); }
Special action_special(Action a) { return static_cast<Special>(a >> 40); }
void store_form(char* out, Action a) {
  uint32_t bytes = static_cast<uint32_t>(a);
  std::memcpy(out, &bytes, sizeof bytes);
}

Actions make_actions(const format::DocumentReader& reader) {
  Actions actions{};
  const std::array<format::Utf8Form, 256>& forms = format::cp437_forms();
  for (int b = 0; b < 256; ++b) {
    uint8_t code = format::stored_code(static_cast<uint8_t>(b), reader.version);
    Action& a = actions[b];
    if (code == 0) {
      // Control bytes are left out.
      if (b >= 0x20 && b != 0x7F) a = make_action(forms[b].utf8, forms[b].size, NOT_SPECIAL);
      continue;
    }
    switch (code) {
      case format::CODE_SPACE:
      case format::CODE_SPACE_1:
      case format::CODE_SPACE_2:
      case format::CODE_SPACE_3:
        a = make_action(" ", 1, NOT_SPECIAL);
        break;
      case format::CODE_HARD_RETURN: a = make_action("", 0, HARD_RETURN); break;
      case format::CODE_SOFT_RETURN: a = make_action("", 0, SOFT_RETURN); break;
      case format::CODE_SPACE_N: a = make_action("", 0, SPACE_N); break;
      default: break;
    }
  }
  // The end byte and the codes with operands (or out of their place) end a
  // run; the reader reads them.
  for (int b = 0; b < 256; ++b)
    if (reader.byte_class[b] == format::reader_detail::BYTE_OTHER) actions[b] = make_action("", 0, RUN_END);
  return actions;
}

// Each write to a file costs much apart from its bytes: a long text goes out
// in few of them. Larger buffers fall out of the processor's cache before
// the system copies them, and are slower again.
constexpr size_t BUFFER_SIZE = 512 * 1024;
constexpr size_t CHUNK = 4096;  // bytes of a run turned between two looks at the buffer's room

// The text goes out through a buffer. Line feeds are written as they come;
// only the line feeds at the end of the text are cut down to one, so those
// at the end of the buffer are never written out until something else
// follows them: `trailing_newlines` counts them.
struct TextState {
  Output* out = nullptr;
  // Not cleared first: only the bytes before `used` are ever read, and a
  // short document should not pay for the whole buffer.
  std::unique_ptr<char[]> buffer{new char[BUFFER_SIZE]};
  size_t used = 0;
  size_t trailing_newlines = 0;  // held back, in front of the buffer's bytes
  bool any = false;              // something (a line feed too) is out
  bool after_space_n = false;
  bool in_paragraph = false;  // something of the current paragraph is out
  bool need_blank = false;    // a paragraph with text ended: a blank line before the next
};

void write_out(TextState& t, const char* bytes, size_t size) {
  if (size == 0) return;
  if (t.out->file != nullptr) {
    flush_output(*t.out);
    std::fwrite(bytes, 1, size, t.out->file);
  } else {
    t.out->text.append(bytes, size);
  }
}

void write_newlines(TextState& t, size_t count) {
  static const std::string block(4096, '\n');
  for (; count > 0; count -= std::min(count, block.size())) write_out(t, block.data(), std::min(count, block.size()));
}

// Writes the buffer out but for the line feeds at its end.
void flush_buffer(TextState& t) {
  size_t keep = 0;
  while (keep < t.used && t.buffer[t.used - 1 - keep] == '\n') ++keep;
  if (keep < t.used) {
    write_newlines(t, t.trailing_newlines);
    write_out(t, t.buffer.get(), t.used - keep);
    t.trailing_newlines = 0;
  }
  t.trailing_newlines += keep;
  t.used = 0;
}

void room_for(TextState& t, size_t n) {
  if (BUFFER_SIZE - t.used < n) flush_buffer(t);
}

#if defined(__SSE2__)
// Sixteen body bytes of version 2 or later at once, inside a paragraph:
// writes each as a printable ASCII byte (itself in the text), a word space
// 0xE4..0xE7 (a space) or a soft return (a line feed) would be written, and
// returns a bit for each byte that is none of those, the first byte's the
// lowest (0 when all are, by far the most often); those are written too,
// as something to be written over.
constexpr size_t PLAIN_STEP = 16;
using OtherBits = uint32_t;
OtherBits put_plain(const uint8_t* p, char* o) {
  const auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Moved up by 0x60, the printable bytes 0x20..0x7E are the signed bytes
  // -128..-34, and no other byte is.
  const __m128i printable = _mm_cmplt_epi8(_mm_add_epi8(v, set(0x60)), set(-33));
  const __m128i space = _mm_cmpeq_epi8(_mm_and_si128(v, set(0xFC)), set(format::CODE_SPACE));
  const __m128i soft = _mm_cmpeq_epi8(v, set(format::CODE_SOFT_RETURN));
  const __m128i out = _mm_or_si128(_mm_and_si128(printable, v),
                                   _mm_or_si128(_mm_and_si128(space, set(' ')), _mm_and_si128(soft, set('\n'))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), out);
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(printable, _mm_or_si128(space, soft)))) & 0xFFFF;
}
size_t first_other(OtherBits bits) { return static_cast<size_t>(std::countr_zero(bits)); }
#else
// The same, eight bytes at once in one word, byte by byte without carries
// from one byte to the next; soft returns are left to the byte-wise loop.
constexpr size_t PLAIN_STEP = 8;
using OtherBits = uint64_t;
OtherBits put_plain(const uint8_t* p, char* o) {
  constexpr uint64_t HIGH = 0x8080808080808080ull;
  constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t ONES = 0x0101010101010101ull;
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  const uint64_t low = x & LOW7;
  const uint64_t printable = ~x & (low + 0x60 * ONES) & ~(low + ONES) & HIGH;  // 0x20..0x7E
  const uint64_t z = (x ^ (0xE4 * ONES)) & (0xFC * ONES);                       // 0 for 0xE4..0xE7
  const uint64_t space = ~(((z & LOW7) + LOW7) | z) & HIGH;
  const uint64_t mask = (space >> 7) * 0xFF;
  const uint64_t out = (x & ~mask) | (0x20 * ONES & mask);
  std::memcpy(o, &out, sizeof out);
  return ~(printable | space) & HIGH;
}
// The first byte in memory is the lowest on a little-endian machine.
size_t first_other(OtherBits bits) { return static_cast<size_t>(std::countr_zero(bits)) / 8; }
#endif

// The bytes of the run at p, up to the first byte that ends it or `end`:
// each adds its form; a line end adds a line feed, and the first text after
// a paragraph's end the blank line before it. Returns the run's length.
size_t put_run(TextState& t, const Actions& actions, const format::DocumentReader& reader, const uint8_t* p,
               const uint8_t* end) {
  const uint8_t* const first = p;
  // In versions 0 and 1, 0xE4..0xE7 are text bytes.
  const bool by_step = !format::stores_shifted_codes(reader.version) && std::endian::native == std::endian::little;
  // The byte after 0xFA is its soft-space count, not text.
  if (t.after_space_n && reader.byte_class[*p] == format::reader_detail::BYTE_TEXT) ++p;
  t.after_space_n = false;
  bool in_paragraph = t.in_paragraph, need_blank = t.need_blank, any = t.any;
  while (p < end) {
    // A byte gives five bytes at most (a blank line's line feed and a form
    // of four); a chunk's turn may take a step and a count byte past it,
    // and a step writes sixteen bytes at once.
    room_for(t, 5 * (CHUNK + PLAIN_STEP + 2) + 16);
    const uint8_t* stop = p + std::min<size_t>(static_cast<size_t>(end - p), CHUNK);
    char* const start = t.buffer.get();
    char* o = start + t.used;
    while (p < stop) {
      // A step at once while the bytes are plain, the first other byte
      // alone. The reader leaves a step's room after the run; what lies
      // there is not counted.
      if (in_paragraph && by_step) {
        OtherBits other = 0;
        if (end - p >= static_cast<ptrdiff_t>(PLAIN_STEP)) {
          // Whole steps of the run, each moving on by a constant: the next
          // step need not wait for this one's bytes to be judged.
          const uint8_t* const whole = std::min(stop, end - (PLAIN_STEP - 1));
          while (p < whole && (other = put_plain(p, o)) == 0) {
            p += PLAIN_STEP;
            o += PLAIN_STEP;
          }
          if (p >= stop) break;
        }
        // Less than a step is left of the run, or a byte that is not plain
        // stopped the steps.
        if (other == 0) other = put_plain(p, o);
        const size_t plain = std::min(other == 0 ? PLAIN_STEP : first_other(other), static_cast<size_t>(end - p));
        p += plain;
        o += plain;
        if (p == end) break;
      }
      const Action a = actions[*p++];
      const Special special = action_special(a);
      if (special == NOT_SPECIAL && action_size(a) == 0) continue;
      if (special == RUN_END) {
        end = --p;
        break;
      }
      if (special == HARD_RETURN) {
        // An empty paragraph is itself a blank line; blank lines before
        // the first text are left out.
        if (in_paragraph || any || o != start + t.used) *o++ = '\n';
        need_blank = in_paragraph;
        in_paragraph = false;
        continue;
      }
      if (!in_paragraph) {
        if (need_blank) *o++ = '\n';
        need_blank = false;
        in_paragraph = true;
      }
      if (special == NOT_SPECIAL) {
        store_form(o, a);
        o += action_size(a);
      } else if (special == SOFT_RETURN) {
        *o++ = '\n';
      } else {  // SPACE_N: a space, and the count after it is no text
        *o++ = ' ';
        if (p == end) {
          t.after_space_n = true;
        } else if (reader.byte_class[*p] == format::reader_detail::BYTE_TEXT) {
          ++p;
          if (p > stop) stop = p;
        }
      }
    }
    if (o != start + t.used) any = true;
    t.used = static_cast<size_t>(o - start);
  }
  t.in_paragraph = in_paragraph;
  t.need_blank = need_blank;
  t.any = any;
  return static_cast<size_t>(p - first);
}

// A code with operands: of those only the tab shows.
void put_code(TextState& t, uint8_t code) {
  t.after_space_n = false;
  if (code != format::CODE_TAB) return;
  room_for(t, 2);
  if (!t.in_paragraph && t.need_blank) t.buffer[t.used++] = '\n';
  t.need_blank = false;
  t.in_paragraph = true;
  t.buffer[t.used++] = '\t';
  t.any = true;
}

}  // namespace

format::ReadFinding document_text(format::ByteSource source, Output& out, UpdateForecast* forecast) {
  format::DocumentReader doc;
  // The loop over a run finds where it ends: the reader need not look.
  format::start_reading(doc, source, format::ReadOptions{.runs = true, .open_runs = true});
  TextState t;
  t.out = &out;
  Actions actions{};
  format::Part part;
  while (format::next_part(doc, part)) {
    if (part.kind == format::PartKind::run) {
      part.size = put_run(t, actions, doc, part.bytes, part.bytes + part.size);
      format::end_run(doc, part.size);
    }
    if (forecast != nullptr && !forecast->done) forecast_part(*forecast, doc, part);
    if (part.kind == format::PartKind::body) {
      actions = make_actions(doc);
    } else if (part.kind == format::PartKind::code) {
      put_code(t, part.code);
    }
  }
  // The text ends with one line feed, and with none when it is empty.
  flush_buffer(t);
  if (t.trailing_newlines > 0 || t.in_paragraph) write_newlines(t, 1);
  return doc.finding;
}

}  // namespace dumper
