#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/held_output.h"
#include "platform/keys.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int ESCAPE_BYTE = 0x1B;

std::string* print_sink = nullptr;
const std::string* test_input = nullptr;
size_t test_position = 0;

void write_fd(const char* data, size_t size) { write_all_to(STDERR_FILENO, data, size); }

// Messages held back while standard error is a plain file (a log). On a
// terminal, a pipe or a device every message goes out at once: someone may
// be watching there, and a write to it may block.
HeldOutput held_messages{.fd = STDERR_FILENO};
bool destination_chosen = false;
bool hold_messages = false;

void write_held() { platform::write_held(held_messages); }
void write_held_on_signal() { platform::write_held_on_signal(held_messages); }

void choose_destination() {
  destination_chosen = true;
  if (!is_plain_file(STDERR_FILENO)) return;
  hold_messages = true;
  std::atexit(write_held);
  at_termination(write_held_on_signal);
}

// Standard input, read through one buffer for lines and keys alike, so that
// a key typed (or piped) after an answer line is taken in its turn.
unsigned char input_buffer[4096];
size_t input_count = 0;
size_t input_position = 0;
bool input_ended = false;

bool fill_buffer() {
  if (input_ended) return false;
  // What the answer answers is out first.
  write_held();
  // In the background a read of the terminal would stop the program: the
  // answer is the one for the end of the input, this time only.
  if (stdin_is_terminal() && stdin_terminal_in_background()) return false;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, input_buffer, sizeof input_buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      input_ended = true;
      return false;
    }
    input_count = static_cast<size_t>(n);
    input_position = 0;
    return true;
  }
}

}  // namespace

void console_print(std::string_view text) {
  if (print_sink) {
    *print_sink += text;
    return;
  }
  if (!destination_chosen) choose_destination();
  if (!hold_messages) {
    write_fd(text.data(), text.size());
    return;
  }
  hold_back(held_messages, text.data(), text.size());
}

int console_read_byte() {
  if (test_input) {
    if (test_position >= test_input->size()) return -1;
    return static_cast<unsigned char>((*test_input)[test_position++]);
  }
  if (input_position >= input_count && !fill_buffer()) return -1;
  return input_buffer[input_position++];
}

int console_peek_buffered() {
  if (test_input) {
    return test_position < test_input->size() ? static_cast<unsigned char>((*test_input)[test_position]) : -1;
  }
  return input_position < input_count ? input_buffer[input_position] : -1;
}

bool console_input_is_terminal() { return !test_input && stdin_is_terminal(); }

int console_read_key() {
  if (test_input || input_position < input_count || !stdin_is_terminal()) {
    return console_read_byte();
  }
  if (input_ended) return -1;
  write_held();
  keys_begin();
  int key;
  do {
    key = wait_key(-1);
  } while (key == WAIT_TAKEN_BACK);
  // A key that sends an escape sequence is one key: the rest of its bytes
  // come at once and are taken with it.
  if (key == ESCAPE_BYTE) key = decode_after_escape(wait_key);
  keys_end();
  if (key < 0) {
    if (!stdin_terminal_in_background()) input_ended = true;
    return -1;
  }
  return key;
}

void console_redirect(std::string* sink, const std::string* input) {
  print_sink = sink;
  test_input = input;
  test_position = 0;
}

}  // namespace platform
