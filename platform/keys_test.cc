/*
 * Plays scripted bytes through decode_key() and compares the keys that come out, so neither a
 * terminal nor real waiting is needed. decode_all() loads a table row into the script, and the
 * decoder calls back into scripted_byte() for the first byte of a key and for what follows an
 * Escape. A second test checks the key constants themselves.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// A byte source that plays a script. PAUSE stands for a person's delay
// between two keys: a wait with a timeout runs out, a wait without one goes
// on to the next byte.
constexpr int PAUSE = -2;
// A ByteSource is a plain function pointer without a context argument, so the script lives here
// and decode_all() rewinds it for each case.
std::vector<int> script;
size_t script_position = 0;

int scripted_byte(int timeout_ms) {
  while (script_position < script.size()) {
    int b = script[script_position++];
    if (b != PAUSE) return b;
    // The pause is used up by the wait that ran out: for ESC, PAUSE, 'x' the first key is a lone
    // Escape and the next call gets 'x'. Without it the two bytes would be one Alt key.
    if (timeout_ms >= 0) return -2;
  }
  return -1;
}

std::vector<uint16_t> decode_all(const std::vector<int>& bytes, bool terminal, size_t keys) {
  script = bytes;
  script_position = 0;
  // One decoder serves the whole case, because after_cr must last from a CR to the LF behind it.
  KeyDecoder decoder{scripted_byte, terminal, false};
  std::vector<uint16_t> out;
  for (size_t i = 0; i < keys; ++i) out.push_back(decode_key(decoder));
  return out;
}

struct KeyCase {
  const char* name;
  bool terminal;
  std::vector<int> bytes;
  std::vector<uint16_t> keys;
};

constexpr int ESC = 27;

TEST(DecodeKey, BytesBecomeKeys) {
  // Numbered keys are computed: "ESC [ 2 1 ~" gives 0x3B00 + ((21 - 12) << 8) = 0x4400, which is
  // KEY_F10. Only as many keys are decoded as a row expects, so bytes left over go unchecked.
  const KeyCase cases[] = {
      {"plain keys", true, {'a', '~', 200}, {'a', '~', 200}},
      {"enter as CR or LF", true, {'\r', '\n'}, {KEY_ENTER, KEY_ENTER}},
      {"backspace and DEL", true, {8, 127}, {KEY_BACKSPACE, KEY_BACKSPACE}},
      {"lone escape, then a key", true, {ESC, PAUSE, 'x'}, {KEY_ESCAPE, 'x'}},
      {"escape as the last byte", true, {ESC}, {KEY_ESCAPE}},
      {"end of input is escape", true, {}, {KEY_ESCAPE, KEY_ESCAPE}},
      {"cursor keys", true,
       {ESC, '[', 'A', ESC, '[', 'B', ESC, '[', 'C', ESC, '[', 'D', ESC, 'O', 'H', ESC, '[', 'F'},
       {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_HOME, KEY_END}},
      {"numbered keys", true,
       {ESC, '[', '2', '~', ESC, '[', '3', '~', ESC, '[', '5', '~', ESC, '[', '6', '~'},
       {KEY_INSERT, KEY_DELETE, KEY_PAGE_UP, KEY_PAGE_DOWN}},
      {"function keys", true,
       {ESC, 'O', 'P', ESC, '[', '1', '5', '~', ESC, '[', '2', '1', '~', ESC, '[', '2', '4', '~',
        ESC, '[', '[', 'A'},
       {KEY_F1, 0x3F00, KEY_F10, KEY_F12, KEY_F1}},
      {"modifiers leave the key", true, {ESC, '[', '1', ';', '5', 'C', 'z'}, {KEY_RIGHT, 'z'}},
      {"alt with a letter", true, {ESC, 'x', 'y'}, {KEY_OTHER_EXTENDED, 'y'}},
      {"alt with a cursor key", true, {ESC, ESC, '[', 'A', 'q'}, {KEY_OTHER_EXTENDED, 'q'}},
      {"escape twice", true, {ESC, ESC, PAUSE, 'q'}, {KEY_ESCAPE, 'q'}},
      {"sequence cut short", true, {ESC, '[', '1', PAUSE, 'q'}, {KEY_OTHER_EXTENDED, 'q'}},
      {"endless sequence is bounded", true,
       {ESC, '[', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
        '1', '1', 'q'},
       {KEY_OTHER_EXTENDED}},
      {"piped bytes are keys", false, {'a', '\n', 127, 8}, {'a', KEY_ENTER, KEY_BACKSPACE, KEY_BACKSPACE}},
      {"piped escape is at once escape", false, {ESC, '[', 'A'}, {KEY_ESCAPE, '[', 'A'}},
      {"piped CR LF is one enter", false, {'a', '\r', '\n', '\r', '\n', 'b'}, {'a', KEY_ENTER, KEY_ENTER, 'b'}},
      {"piped CR alone and LF alone", false, {'\r', '\r', '\n', '\n'}, {KEY_ENTER, KEY_ENTER, KEY_ENTER}},
      {"piped end of input is escape", false, {'a'}, {'a', KEY_ESCAPE, KEY_ESCAPE}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(decode_all(c.bytes, c.terminal, c.keys.size()), c.keys) << c.name;
  }
}

TEST(DecodeKey, EveryExtendedKeyHasLowByteZero) {
  for (uint16_t key : {KEY_F1, KEY_F10, KEY_HOME, KEY_UP, KEY_PAGE_UP, KEY_LEFT, KEY_RIGHT, KEY_END,
                       KEY_DOWN, KEY_PAGE_DOWN, KEY_INSERT, KEY_DELETE, KEY_F11, KEY_F12,
                       KEY_OTHER_EXTENDED}) {
    EXPECT_EQ(key & 0xFF, 0) << key;
    // Zero would pass the low byte check too.
    EXPECT_NE(key, 0);
  }
}

}  // namespace
}  // namespace platform
