/*
 * Gathers small pieces in the buffer of a HeldOutput and passes them on in batches; whatever goes
 * out does so through write_all_to(), and count is the state that ordinary code shares with the
 * termination handler.
 */
#include "platform/held_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/signals.h"

namespace platform {

void write_all_to(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool is_plain_file(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void hold_back(HeldOutput& out, const char* data, size_t size) {
  // With 8000 bytes held, a piece of 300 exceeds the 192 left, so the batch goes first, keeping
  // the order.
  if (size > HELD_OUTPUT_SIZE - out.count.load()) write_held(out);
  if (size > HELD_OUTPUT_SIZE) {
    write_all_to(out.fd, data, size);
    return;
  }
  const size_t count = out.count.load();
  std::memcpy(out.bytes + count, data, size);
  out.count.store(count + size);
}

void write_held(HeldOutput& out) {
  if (out.count.load() == 0) return;
  hold_termination_signals();
  write_all_to(out.fd, out.bytes, out.count.load());
  out.count.store(0);
  release_termination_signals();
}

void write_held_on_signal(HeldOutput& out) {
  // The interrupted code may be about to test errno.
  const int saved_errno = errno;
  write_all_to(out.fd, out.bytes, out.count.load());
  out.count.store(0);
  errno = saved_errno;
}

}  // namespace platform
