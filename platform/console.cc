#include "platform/console.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/keys.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int ESCAPE_BYTE = 0x1B;

std::string* print_sink = nullptr;
const std::string* test_input = nullptr;
size_t test_position = 0;

void write_fd(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(STDERR_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Messages held back while standard error is a plain file (a log): they go
// out in batches of a few KiB instead of one write each. What is held is
// written out before the program reads an answer, at exit, and when a
// termination signal ends the program. On a terminal, a pipe or a device
// every message goes out at once: someone may be watching there, and a
// write to it may block. The termination handler writes out what is
// counted, so a message is counted only once all of it is in place; a
// batch is written with the termination signals held off, so that the
// handler never writes it a second time.
constexpr size_t HELD_SIZE = 8192;
char held[HELD_SIZE];
std::atomic<size_t> held_count{0};
static_assert(std::atomic<size_t>::is_always_lock_free);
bool destination_chosen = false;
bool hold_messages = false;

void write_held_on_signal() {
  const int saved_errno = errno;
  write_fd(held, held_count.load());
  held_count.store(0);
  errno = saved_errno;
}

void write_held() {
  if (held_count.load() == 0) return;
  hold_termination_signals();
  write_fd(held, held_count.load());
  held_count.store(0);
  release_termination_signals();
}

void choose_destination() {
  destination_chosen = true;
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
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
  if (text.size() > HELD_SIZE - held_count.load()) write_held();
  if (text.size() > HELD_SIZE) {
    write_fd(text.data(), text.size());
    return;
  }
  const size_t count = held_count.load();
  std::memcpy(held + count, text.data(), text.size());
  held_count.store(count + text.size());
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
