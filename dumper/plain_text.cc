#include "dumper/plain_text.h"

#include <array>
#include <cstring>
#include <vector>

#include "format/cp437.h"
#include "format/format.h"

namespace dumper {

namespace {

// What a body byte of a run becomes, packed into one word for the loop
// below: its UTF-8 form in the low four bytes (a text byte in UTF-8, a space
// for a word space, nothing for a control byte or a code that is no text),
// the form's length in the fifth, and in the sixth whether it changes the
// lines instead.
enum Special : uint8_t { NOT_SPECIAL, HARD_RETURN, SOFT_RETURN, SPACE_N };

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
  return actions;
}

constexpr size_t BUFFER_SIZE = 64 * 1024;

// Line feeds are held back until something else follows them, so that the
// text can end with exactly one whatever empty paragraphs close the body.
struct TextState {
  Output* out = nullptr;
  std::vector<char> buffer = std::vector<char>(BUFFER_SIZE);
  size_t used = 0;
  bool written = false;       // something other than held line feeds is out
  size_t held_newlines = 0;
  bool after_space_n = false;
  bool in_paragraph = false;  // something of the current paragraph is out
  bool need_blank = false;    // a paragraph with text ended: a blank line before the next
};

void flush_buffer(TextState& t) {
  if (t.out->file != nullptr) {
    flush_output(*t.out);
    std::fwrite(t.buffer.data(), 1, t.used, t.out->file);
  } else {
    t.out->text.append(t.buffer.data(), t.used);
  }
  t.used = 0;
}

void room_for(TextState& t, size_t n) {
  if (BUFFER_SIZE - t.used < n) flush_buffer(t);
}

void release_newlines(TextState& t) {
  while (t.held_newlines > 0) {
    room_for(t, 1);
    size_t n = std::min(t.held_newlines, BUFFER_SIZE - t.used);
    std::memset(t.buffer.data() + t.used, '\n', n);
    t.used += n;
    t.held_newlines -= n;
  }
}

// Something of the paragraph goes out: the blank line before it when one
// is due, and the held line feeds.
void begin_piece(TextState& t) {
  if (!t.in_paragraph && t.need_blank) ++t.held_newlines;
  t.need_blank = false;
  t.in_paragraph = true;
}

void put_bytes(TextState& t, const char* bytes, size_t size) {
  begin_piece(t);
  release_newlines(t);
  room_for(t, size);
  std::memcpy(t.buffer.data() + t.used, bytes, size);
  t.used += size;
  t.written = true;
}

void hard_return(TextState& t) {
  // An empty paragraph is itself a blank line; blank lines before the first
  // text are left out.
  if (t.in_paragraph || t.written || t.held_newlines > 0) ++t.held_newlines;
  t.need_blank = t.in_paragraph;
  t.in_paragraph = false;
}

// The bytes of a run. While a paragraph is under way and no line feed is
// held, every byte but the few special ones just adds its form: that loop
// is where the time goes.
void put_run(TextState& t, const Actions& actions, const format::DocumentReader& reader, const uint8_t* p,
             const uint8_t* end) {
  // The byte after 0xFA is its soft-space count, not text.
  if (t.after_space_n && reader.byte_class[*p] == format::reader_detail::BYTE_TEXT) ++p;
  t.after_space_n = false;
  while (p < end) {
    if (t.in_paragraph && t.held_newlines == 0) {
      room_for(t, 4 * 256);
      const uint8_t* stop = p + std::min<size_t>(static_cast<size_t>(end - p), 256);
      char* const start = t.buffer.data();
      char* o = start + t.used;
      const char* const from = o;
      while (p < stop) {
        const Action a = actions[*p];
        if (action_special(a) != NOT_SPECIAL) break;
        store_form(o, a);
        o += action_size(a);
        ++p;
      }
      t.used = static_cast<size_t>(o - start);
      if (o != from) t.written = true;
      if (p == stop) continue;
    }
    const Action a = actions[*p++];
    switch (action_special(a)) {
      case NOT_SPECIAL:
        if (action_size(a) != 0) {
          char form[4];
          store_form(form, a);
          put_bytes(t, form, action_size(a));
        }
        break;
      case HARD_RETURN:
        hard_return(t);
        break;
      case SOFT_RETURN:
        begin_piece(t);
        ++t.held_newlines;
        break;
      case SPACE_N:
        put_bytes(t, " ", 1);
        if (p == end) {
          t.after_space_n = true;
        } else if (reader.byte_class[*p] == format::reader_detail::BYTE_TEXT) {
          ++p;
        }
        break;
    }
  }
}

// A code with operands: of those only the tab shows.
void put_code(TextState& t, uint8_t code) {
  t.after_space_n = false;
  if (code == format::CODE_TAB) put_bytes(t, "\t", 1);
}

}  // namespace

format::ReadFinding document_text(format::ByteSource source, Output& out, UpdateForecast* forecast) {
  format::DocumentReader doc;
  format::start_reading(doc, source, format::ReadOptions{.runs = true});
  TextState t;
  t.out = &out;
  Actions actions{};
  format::Part part;
  while (format::next_part(doc, part)) {
    if (forecast != nullptr && !forecast->done) forecast_part(*forecast, doc, part);
    if (part.kind == format::PartKind::body) {
      actions = make_actions(doc);
    } else if (part.kind == format::PartKind::run) {
      put_run(t, actions, doc, part.bytes, part.bytes + part.size);
    } else if (part.kind == format::PartKind::code) {
      put_code(t, part.code);
    }
  }
  // The text ends with one line feed, and with none when it is empty.
  if (t.in_paragraph && t.held_newlines == 0) t.held_newlines = 1;
  if (t.held_newlines > 1) t.held_newlines = 1;
  release_newlines(t);
  flush_buffer(t);
  return doc.finding;
}

}  // namespace dumper
