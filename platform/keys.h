// One key from the keyboard, as the line editor knows keys: an ordinary key
// gives its character code (1 to 255); an extended key (a cursor or function
// key) gives its scan code times 256, so its low byte is 0.
//
// On a terminal, keys come one at a time without echo (see terminal.h).
// Enter (CR or LF) gives 13, Backspace and DEL give 8. The escape sequences
// that cursor and function keys send give their extended key values; a lone
// Escape is told from the start of such a sequence by a short wait for the
// next byte. When standard input is not a terminal each byte is one key (a
// line ending of CR and LF counts once), LF gives 13, DEL gives 8, and the
// end of the input counts as Escape, so that a script never hangs at a
// prompt.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint16_t KEY_BACKSPACE = 8;
constexpr uint16_t KEY_ENTER = 13;
constexpr uint16_t KEY_ESCAPE = 27;

// Scan codes of the extended keys that terminals send sequences for.
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_F10 = 0x4400;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_PAGE_UP = 0x4900;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_PAGE_DOWN = 0x5100;
constexpr uint16_t KEY_INSERT = 0x5200;
constexpr uint16_t KEY_DELETE = 0x5300;
constexpr uint16_t KEY_F11 = 0x8500;
constexpr uint16_t KEY_F12 = 0x8600;
// A sequence of a key without a scan code of its own (Alt with a letter,
// a shifted or unknown key): still an extended key.
constexpr uint16_t KEY_OTHER_EXTENDED = 0xFF00;
// Not a key: the program was stopped (Ctrl-Z) and brought back, and what it
// showed may have to be shown again.
constexpr uint16_t KEY_TAKEN_BACK = 0xFE00;

// How long a lone Escape waits for the rest of a sequence. Terminals send a
// key's whole sequence at once; a person cannot type two keys this fast.
constexpr int ESCAPE_WAIT_MS = 60;

// Where key bytes come from: the next byte, -1 at the end of the input, -2
// when nothing came within `timeout_ms` (< 0: wait for ever).
using ByteSource = int (*)(int timeout_ms);

struct KeyDecoder {
  ByteSource next_byte = nullptr;
  bool terminal = false;  // decode escape sequences; else one byte, one key
  bool after_cr = false;  // a CR was the last key: an LF right behind it is part of it
};

uint16_t decode_key(KeyDecoder& decoder);

// What follows an Escape byte read from a terminal: KEY_ESCAPE when nothing
// comes within ESCAPE_WAIT_MS (a lone Escape), otherwise the rest of a key's
// sequence, read whole, as its extended key value.
uint16_t decode_after_escape(ByteSource next);

// Waits for one key on standard input.
uint16_t read_key();

// For tests: take keys from `source` instead of standard input (nullptr
// restores it).
void keys_redirect(uint16_t (*source)());

}  // namespace platform
