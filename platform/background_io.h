// Worker threads that make a file's large kernel calls while the program goes
// on converting: the file layer hands one a full batch to write, or a buffer
// to read the next batch into, and takes the result when it needs the buffer
// (or before any other call on that file). Reads and writes have a worker
// each, so that a document's read-ahead never waits behind its converted
// file's writes. The workers hold every signal off: signals, and the holds
// the programs put on them, stay with the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace platform {

enum class IoLane { reading, writing };

struct IoJob {
  long (*call)(Handle h, uint8_t* bytes, size_t count) = nullptr;
  Handle handle = NO_HANDLE;
  uint8_t* bytes = nullptr;
  size_t count = 0;
  IoLane lane = IoLane::reading;
  long result = 0;
  bool busy = false;  // started and not yet finished (the starting thread's view)
  std::atomic<bool> done{false};
  IoJob* next = nullptr;  // the lane's queue
};

// Hands the call to its lane's worker; where no worker can be started, makes
// the call here and now.
void start_job(IoJob& job);
// Whether a started job has ended, without waiting; true for one not busy.
bool job_ended(const IoJob& job);
// Waits for the job and returns its result; the job is no longer busy.
long finish_job(IoJob& job);

}  // namespace platform
