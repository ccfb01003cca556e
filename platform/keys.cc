#include "platform/keys.h"

#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int NO_BYTE = -2;
constexpr int END_OF_INPUT = -1;
// Longer than any sequence a key sends; protects against a stream of junk.
constexpr int LONGEST_SEQUENCE = 16;

uint16_t (*key_source)() = nullptr;

// "ESC [ n ~" keys, by their number n.
uint16_t tilde_key(int number) {
  switch (number) {
    case 1: case 7: return KEY_HOME;
    case 2: return KEY_INSERT;
    case 3: return KEY_DELETE;
    case 4: case 8: return KEY_END;
    case 5: return KEY_PAGE_UP;
    case 6: return KEY_PAGE_DOWN;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<uint16_t>(KEY_F1 + ((number - 11) << 8));
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<uint16_t>(KEY_F1 + ((number - 12) << 8));
    case 23: return KEY_F11;
    case 24: return KEY_F12;
    default: return KEY_OTHER_EXTENDED;
  }
}

// Keys whose sequence ends in a letter: "ESC [ A", "ESC O P", "ESC [ 1 ; 5 C".
uint16_t letter_key(int letter) {
  switch (letter) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': case 'Q': case 'R': case 'S':
      return static_cast<uint16_t>(KEY_F1 + ((letter - 'P') << 8));
    default: return KEY_OTHER_EXTENDED;
  }
}

// The rest of "ESC [": parameter bytes, intermediate bytes, one final byte.
uint16_t control_sequence(ByteSource next) {
  int first = next(ESCAPE_WAIT_MS);
  if (first == '[') {
    // The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
    int letter = next(ESCAPE_WAIT_MS);
    if (letter >= 'A' && letter <= 'E') return static_cast<uint16_t>(KEY_F1 + ((letter - 'A') << 8));
    return KEY_OTHER_EXTENDED;
  }
  int number = 0;
  bool in_first_parameter = true;
  int b = first;
  for (int length = 0; length < LONGEST_SEQUENCE; ++length, b = next(ESCAPE_WAIT_MS)) {
    if (b < 0) return KEY_OTHER_EXTENDED;  // cut short: still not a lone Escape
    if (b >= '0' && b <= '9' && in_first_parameter) {
      if (number < 1000) number = number * 10 + (b - '0');
    } else if (b >= 0x30 && b <= 0x3F) {
      in_first_parameter = false;
    } else if (b >= 0x20 && b <= 0x2F) {
      in_first_parameter = false;
    } else if (b >= 0x40 && b <= 0x7E) {
      return b == '~' ? tilde_key(number) : letter_key(b);
    } else {
      return KEY_OTHER_EXTENDED;
    }
  }
  return KEY_OTHER_EXTENDED;
}

uint16_t single_shift(ByteSource next) {
  int letter = next(ESCAPE_WAIT_MS);
  return letter < 0 ? KEY_OTHER_EXTENDED : letter_key(letter);
}

// What follows an ESC byte: nothing (a lone Escape) or the rest of a key's
// sequence.
uint16_t after_escape(ByteSource next) {
  int b = next(ESCAPE_WAIT_MS);
  if (b == KEY_ESCAPE) {
    // Alt with a cursor key on some terminals ("ESC ESC [ A"); otherwise
    // two Escapes at once, which end the line as one does.
    b = next(ESCAPE_WAIT_MS);
    if (b == '[') {
      control_sequence(next);
      return KEY_OTHER_EXTENDED;
    }
    if (b == 'O') {
      single_shift(next);
      return KEY_OTHER_EXTENDED;
    }
    return KEY_ESCAPE;
  }
  if (b < 0) return KEY_ESCAPE;
  if (b == '[') return control_sequence(next);
  if (b == 'O') return single_shift(next);
  return KEY_OTHER_EXTENDED;  // Alt with a key
}

}  // namespace

uint16_t decode_after_escape(ByteSource next) { return after_escape(next); }

uint16_t decode_key(KeyDecoder& decoder) {
  for (;;) {
    int b = decoder.next_byte(-1);
    if (b == NO_BYTE) continue;
    if (b == END_OF_INPUT) return KEY_ESCAPE;
    if (b == WAIT_TAKEN_BACK) return KEY_TAKEN_BACK;
    bool lf_after_cr = decoder.after_cr && b == '\n';
    decoder.after_cr = !decoder.terminal && b == '\r';
    if (lf_after_cr) continue;
    switch (b) {
      case '\r':
      case '\n':
        return KEY_ENTER;
      case 127:
      case 8:
        return KEY_BACKSPACE;
      case 27:
        return decoder.terminal ? after_escape(decoder.next_byte) : KEY_ESCAPE;
      default:
        return static_cast<uint16_t>(b);
    }
  }
}

uint16_t read_key() {
  if (key_source != nullptr) return key_source();
  static KeyDecoder decoder{wait_key, stdin_is_terminal(), false};
  return decode_key(decoder);
}

void keys_redirect(uint16_t (*source)()) { key_source = source; }

}  // namespace platform
