#include "importer/names.h"

#include <limits.h>

#include <strings.h>

#include "platform/console.h"

namespace importer {

namespace {

constexpr int ESCAPE = 0x1B;
#ifdef PATH_MAX
constexpr size_t NAME_LINE_MAX = PATH_MAX;
#else
constexpr size_t NAME_LINE_MAX = 4096;
#endif

// Longer than any sequence a key sends: a run of junk is not taken whole.
constexpr int LONGEST_SEQUENCE = 16;

bool final_byte(int b) { return b >= 0x40 && b <= 0x7E; }

// After an Escape typed at a terminal: true when the bytes behind it, already
// at hand with the typed line, are the rest of a key's escape sequence
// ("ESC [" parameters and a final byte, "ESC O" and one byte, the Linux
// console's "ESC [ [" and a letter); they are taken. False for a lone Escape,
// and nothing more is taken.
bool take_escape_sequence() {
  const int first = platform::console_peek_buffered();
  if (first == 'O') {
    platform::console_read_byte();
    if (final_byte(platform::console_peek_buffered())) platform::console_read_byte();
    return true;
  }
  if (first != '[') return false;
  platform::console_read_byte();
  if (platform::console_peek_buffered() == '[') {
    platform::console_read_byte();
    if (final_byte(platform::console_peek_buffered())) platform::console_read_byte();
    return true;
  }
  // Parameter and intermediate bytes, then the final byte. A sequence cut
  // short is still a key, not a lone Escape: what follows is read as typed.
  for (int length = 0; length < LONGEST_SEQUENCE; ++length) {
    const int b = platform::console_peek_buffered();
    if (b >= 0x20 && b <= 0x3F) {
      platform::console_read_byte();
    } else {
      if (final_byte(b)) platform::console_read_byte();
      break;
    }
  }
  return true;
}

}  // namespace

bool read_name_line(std::string* name) {
  std::string typed;
  bool too_long = false;
  const bool terminal = platform::console_input_is_terminal();
  for (;;) {
    int c = platform::console_read_byte();
    if (c < 0) return false;
    // A cursor or function key typed in the line sends its sequence into it:
    // an editing key, ignored. A lone Escape ends the reading.
    if (c == ESCAPE && !(terminal && take_escape_sequence())) return false;
    if (c == ESCAPE) continue;
    if (c == '\n') break;
    if (typed.size() < NAME_LINE_MAX) {
      typed.push_back(static_cast<char>(c));
    } else {
      too_long = true;  // still read to the end of the line
    }
  }
  if (typed.empty() || too_long) return false;
  *name = typed;
  return true;
}

bool ask_convert_another() {
  for (;;) {
    platform::console_print("\nConvert another? [y/n]: ");
    int c = platform::console_read_byte();
    if (c < 0 || c == '\n') return false;
    const bool yes = c == 'y' || c == 'Y';
    if (yes || c == 'n' || c == 'N') {
      // The rest of the answer's line ("yes", "no") is no answer to the next
      // prompt.
      for (int rest = c; rest >= 0 && rest != '\n';) rest = platform::console_read_byte();
      if (yes) platform::console_print("\n");
      return yes;
    }
  }
}

std::string default_output_name(const std::string& input_name) {
  size_t slash = input_name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = input_name.find('.', base);
  if (dot == std::string::npos) return input_name + ".doc";
  std::string out = input_name.substr(0, dot + 1);
  if (strcasecmp(input_name.c_str() + dot + 1, "doc") != 0) out += "doc";
  return out;
}

}  // namespace importer
