#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

#include "platform/keys.h"
#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int ESCAPE_BYTE = 0x1B;

std::string* print_sink = nullptr;
const std::string* test_input = nullptr;
size_t test_position = 0;

// Standard input, read through one buffer for lines and keys alike, so that
// a key typed (or piped) after an answer line is taken in its turn.
unsigned char input_buffer[4096];
size_t input_count = 0;
size_t input_position = 0;
bool input_ended = false;

bool fill_buffer() {
  if (input_ended) return false;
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

void console_print(const std::string& text) {
  if (print_sink) {
    *print_sink += text;
    return;
  }
  // Unbuffered: every message is on the terminal before the program waits
  // for an answer.
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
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
  keys_begin();
  int key = wait_key(-1);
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
