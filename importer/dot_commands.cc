// WordStar dot commands: a line that starts with a full stop and two command
// letters. Page-layout commands change the header block, .HE and .FO collect
// header and footer lines, .PA writes a page break, .FI inserts a file, and
// the mail-merge and conditional-break commands are reported as having no
// counterpart in the document format. Any other dot line is ignored.
#include "importer/translation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "importer/terminal_text.h"
#include "platform/console.h"

namespace importer {
namespace {

using namespace format;

constexpr std::string_view MAIL_MERGE = "\nMail merge command";
constexpr std::string_view CONDITIONAL_BREAK = "\nConditional break command";
// The room a kind of command has in the message that reports it.
constexpr size_t KIND_ROOM = 32;
static_assert(MAIL_MERGE.size() <= KIND_ROOM && CONDITIONAL_BREAK.size() <= KIND_ROOM);

// Letters with bit 7 set, and anything but a..z, stay as they are and so
// match no command.
uint8_t upper(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 'a' + 'A') : b;
}

// The header block stores each value in one byte, as its low 8 bits.
void set_field(Importer& im, size_t offset, int value) {
  im.header_block[offset] = static_cast<uint8_t>(value & 0xFF);
}

// The text of .HE and .FO and the name of .FI end at the line's carriage
// return, soft or hard, or its line feed.
bool ends_line(uint8_t b) {
  return b == 0 || b == WS_CR || b == WS_SOFT_CR || is_line_feed(b);
}

void store_line(Importer& im, std::string* slots, bool* used) {
  const char* text = im.dot_line + 3;
  size_t length = 0;
  while (!ends_line(static_cast<uint8_t>(text[length]))) ++length;
  for (size_t i = 0; i < LINE_SLOTS; ++i) {
    if (used[i]) continue;
    slots[i].assign(text, std::min(length, LINE_SLOT_MAX));
    used[i] = true;
    return;
  }
}

void insert_file(Importer& im) {
  char* p = im.dot_line + 3;
  while (*p == ' ') ++p;
  char* end = p;
  while (*end != ' ' && !ends_line(static_cast<uint8_t>(*end))) ++end;
  if (end == p) {
    platform::console_print("Ignoring command\n");
    return;
  }
  // The insert question shows the command line up to the end of the name.
  *end = 0;
  if (!push_input(im, std::string(p))) platform::console_print("Ignoring command\n");
}

int divisor(int16_t n) { return n == 0 ? 1 : n; }

}  // namespace

int16_t parse_number(const char* text) {
  while (*text == 0x09 || *text == 0x0A || *text == 0x0B || *text == 0x0C || *text == 0x0D ||
         *text == 0x20) {
    ++text;
  }
  uint16_t sign = 1;
  if (*text == '+') {
    ++text;
  } else if (*text == '-') {
    sign = static_cast<uint16_t>(-1);
    ++text;
  }
  // 16-bit arithmetic throughout: an over-long number wraps as it always has.
  uint16_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(*text - '0'));
    ++text;
  }
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(sign) * value));
}

// One message, one write: a file full of such commands is not slowed down
// by four writes to the console for each.
void report_unsupported(Importer& im, std::string_view kind) {
  constexpr std::string_view NOT_SUPPORTED = " not supported\n";
  char message[KIND_ROOM + NOT_SUPPORTED.size() + 2 * DOT_LINE_SIZE + 1];
  const size_t k = std::min(kind.size(), KIND_ROOM);
  std::memcpy(message, kind.data(), k);
  std::memcpy(message + k, NOT_SUPPORTED.data(), NOT_SUPPORTED.size());
  size_t n = k + NOT_SUPPORTED.size();
  n += put_terminal_text(im.dot_line, message + n);
  message[n++] = '\n';
  platform::console_print(std::string_view(message, n));
}

void do_dot_command(Importer& im) {
  if (im.fatal) return;
  im.dot_line[DOT_LINE_SIZE - 1] = 0;  // whoever filled it, it ends here
  if (im.dot_line[1] == 0 || im.dot_line[2] == 0) return;
  uint8_t first = upper(im.dot_line[1]);
  uint8_t second = upper(im.dot_line[2]);
  int16_t n = parse_number(im.dot_line + 3);
  uint8_t* block = im.header_block;

  switch (first) {
    case 'A':
      if (second == 'V') report_unsupported(im, MAIL_MERGE);
      return;
    case 'C':
      if (second == 'P') report_unsupported(im, CONDITIONAL_BREAK);
      if (second == 'S') report_unsupported(im, MAIL_MERGE);
      if (second == 'W') {
        int characters = 120 / divisor(n);
        set_field(im, header::pitch, characters >= 15 ? 3 : characters >= 11 ? 2 : 1);
      }
      return;
    case 'D':
      if (second == 'F' || second == 'M') report_unsupported(im, MAIL_MERGE);
      return;
    case 'F':
      if (second == 'I') insert_file(im);
      if (second == 'M') set_field(im, header::footer_margin, n);
      if (second == 'O') store_line(im, im.footer_lines, im.footer_used);
      return;
    case 'H':
      if (second == 'E') store_line(im, im.header_lines, im.header_used);
      if (second == 'M') set_field(im, header::header_margin, n);
      return;
    case 'I':
      if (second == 'J') report_unsupported(im, MAIL_MERGE);
      return;
    case 'L':
      if (second == 'H') set_field(im, header::line_height, 48 / divisor(n) > 6 ? 2 : 1);
      if (second == 'M' || second == 'S') report_unsupported(im, MAIL_MERGE);
      return;
    case 'M': {
      // Computed in full width, so that a large negative argument cannot
      // wrap round to a positive margin.
      if (second == 'B') {
        int margin = n - 2 - block[header::header_margin];
        set_field(im, header::bottom_margin, margin > 0 ? margin : 0);
      }
      if (second == 'T') {
        int margin = n - 2 - block[header::footer_margin];
        set_field(im, header::top_margin, margin > 0 ? margin : 0);
      }
      return;
    }
    case 'O':
      if (second == 'J') report_unsupported(im, MAIL_MERGE);
      if (second == 'P') set_field(im, header::page_number_position, 0);
      return;
    case 'P':
      switch (second) {
        case 'A':
          // Before the first paragraph the header record has still to come
          // first in the file, and a break before the first page does
          // nothing: the page break is dropped.
          if (!im.first_paragraph) put_byte(im, CODE_PAGE_BREAK);
          return;
        case 'C': {
          int mid = (block[header::right_margin] - block[header::left_margin]) / 2;
          set_field(im, header::page_number_position, n > mid + 5 ? 2 : n < mid - 5 ? 1 : 3);
          return;
        }
        case 'F': report_unsupported(im, MAIL_MERGE); return;
        case 'L': set_field(im, header::page_length, n); return;
        case 'N': set_field(im, header::first_page_number, n > 0 ? n : 1); return;
        case 'O': set_field(im, header::page_offset, n > 0 ? n - 1 : 0); return;
        default: return;
      }
    case 'R':
      if (second == 'M' || second == 'P' || second == 'V') report_unsupported(im, MAIL_MERGE);
      return;
    case 'S':
      if (second == 'V') report_unsupported(im, MAIL_MERGE);
      return;
    default:
      return;
  }
}

}  // namespace importer
