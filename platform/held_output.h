// Output held back for a plain file (a log) and written in batches of a few
// KiB instead of one write for each message or row. What is held is
// written out by its owner before the program waits for an answer, at exit,
// and from the termination handler when a signal ends the program.
#pragma once

#include <atomic>
#include <cstddef>

namespace platform {

constexpr size_t HELD_OUTPUT_SIZE = 8192;

// The termination handler writes out what is counted, so a piece is
// counted only once all of it is in place; a batch is written with the
// termination signals held off, so that the handler never writes it a
// second time.
struct HeldOutput {
  int fd;
  char bytes[HELD_OUTPUT_SIZE] = {};
  std::atomic<size_t> count{0};
};
static_assert(std::atomic<size_t>::is_always_lock_free);

// Writes all of data to fd, again after a signal; gives up on an error.
void write_all_to(int fd, const char* data, size_t size);
// True when fd is a plain file, where nobody watches the output come.
bool is_plain_file(int fd);
// Holds data back, writing out what is held first when it would not fit;
// a piece larger than the whole area goes out at once.
void hold_back(HeldOutput& out, const char* data, size_t size);
// Writes out what is held.
void write_held(HeldOutput& out);
// The same from the termination handler.
void write_held_on_signal(HeldOutput& out);

}  // namespace platform
