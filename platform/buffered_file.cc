#include "platform/buffered_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Both programs read and write in blocks of a few KiB. The files they read
// and the files they write go through a buffer of BLOCK_SIZE bytes instead,
// so the kernel sees few large calls: reads are served from what one large
// read brought (a relative seek inside it only moves there), and writes wait
// until the buffer is full or flush() or close() is called. A write failure
// that shows only then is kept and reported by every later write, flush and
// close of that file. The buffers are a fixed few: a file opened while all
// are taken is read and written directly.
//
// The end of a document is found by its size as it was opened instead of a
// read of nothing: once a read has brought fewer bytes than asked, a
// position at that size is the end. (A document that grew since is
// refused at its replacement anyway.)
constexpr size_t BLOCK_SIZE = 512 * 1024;

constexpr size_t BUFFER_COUNT = 4;

// A file being written has its disk writes started as it grows, so that they
// run while the rest is converted and the sync before the file is installed
// waits for the last bytes only. Each start covers what was written since the
// last one, at most WRITEBACK_MOST: fewer, larger starts cost the kernel less
// per byte. Where the size the file is likely to reach is known, the starts
// come closer as it nears that size, each after half of what is likely left
// (at least WRITEBACK_LEAST), so that the sync finds about a MiB still to
// write instead of up to WRITEBACK_MOST (on a 60 MiB document with 8 MiB
// steps, 4 MiB: the sync took 1.9 ms against 0.7). Files smaller than
// WRITEBACK_LEAST never get there, and every start ends at a whole page, so
// that no page still being filled is sent.
constexpr off_t WRITEBACK_MOST = 8 * 1024 * 1024;
constexpr off_t WRITEBACK_LEAST = 1024 * 1024;
constexpr off_t PAGE = 4096;

// A file being written past its first block has its disk space taken
// ahead of its writes: up to the size it is likely to reach, where that is
// known (a converted document is the size of the old one, give or take a
// few bytes), at once; past it (or not knowing it) as much again as it
// holds past it, at most RESERVE_MOST at a time. On ext4, writes into blocks that are already the file's cost the
// kernel a third less than writes whose blocks are found as the data goes
// out. The space is taken without changing the file's size, and what the
// file did not fill is given back when its bytes are flushed. Elsewhere it
// is not done: on a tmpfs, for one, the space taken is memory cleared only
// to be written over. A refusal (a full disk) is no failure: the writes
// then find their blocks as they always did.
constexpr off_t RESERVE_MOST = 32 * 1024 * 1024;
constexpr long EXT4_MAGIC = 0xEF53;  // also ext2 and ext3, which refuse it

// A read buffer keeps room in front of its bytes: the few bytes of a block
// that the last read left untaken move there before the next read, so that
// a block handed out in place always lies whole in the buffer.
constexpr size_t LEAD_SIZE = 8192;

// A write buffer holds up to WRITE_ROOM bytes, a block and the lead's room,
// and writes whole blocks of the file where it can: the bytes up to the last
// multiple of BLOCK_SIZE in the file that it reaches go out, the few after it
// stay. The kernel keeps a write of a whole aligned block in one page-cache
// folio, where a write ending a few bytes short of it (as the programs' own
// blocks, which are not aligned with the file, would make) gets eight of
// halving sizes, each allocated, filled and later written back apart.
constexpr size_t WRITE_ROOM = LEAD_SIZE + BLOCK_SIZE;

struct Buffer {
  Handle handle = NO_HANDLE;  // NO_HANDLE: free
  bool writing = false;
  size_t first = 0;           // reading: the first byte held
  size_t begin = 0;           // reading: the next byte to hand out
  size_t end = 0;             // bytes held (read, or waiting to be written)
  int failure = FLUSH_DONE;   // writing: the failure met so far
  off_t known_size = -1;      // a document's size when opened; writing: the size likely reached
  off_t position = 0;         // the kernel's file position; -1 unknown
  off_t sent = 0;             // writing: the bytes before this have their disk writes started
  off_t reserved = 0;         // writing: the disk space taken ahead reaches this offset
  bool reserving = false;     // writing: space may be taken ahead
  bool short_read = false;    // reading: the last read brought less than asked
  uint8_t bytes[LEAD_SIZE + BLOCK_SIZE];
};

Buffer buffers[BUFFER_COUNT];

Buffer* buffer_of(Handle h) {
  for (Buffer& b : buffers) {
    if (b.handle == h) return &b;
  }
  return nullptr;
}

long read_fully(Handle h, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(h, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

// The new file position, or -1.
off_t seek_kernel(Handle h, long delta) { return lseek(h, static_cast<off_t>(delta), SEEK_CUR); }

// A read buffer after the kernel's position moved by `moved` bytes (-1: a
// failure, the position is no longer known) outside a fill.
void moved_by(Buffer& b, long moved) {
  b.position = (moved < 0 || b.position < 0) ? -1 : b.position + moved;
  b.short_read = false;
}

// After a short read: whether the position stands at the end of the file.
bool end_reached(const Buffer& b) { return b.known_size >= 0 && b.position >= b.known_size; }

// How many bytes written past b.sent start their disk writes.
off_t writeback_step(const Buffer& b) {
  if (b.known_size <= b.sent) return WRITEBACK_MOST;
  return std::clamp((b.known_size - b.sent) / 2, WRITEBACK_LEAST, WRITEBACK_MOST);
}

// A write of `count` bytes that wrote `written`: the first failure is kept.
// Once a step more lies in the file, the disk writes of what lies before the
// position start (a failure of those shows at the sync, as it would without
// this).
long note_written(Buffer& b, long written, size_t count) {
  if (b.failure == FLUSH_DONE && written < 0) b.failure = FLUSH_FAILED;
  if (b.failure == FLUSH_DONE && static_cast<size_t>(written) < count) b.failure = FLUSH_SHORT;
  moved_by(b, written);
  if (b.position >= 0 && b.position - b.sent >= writeback_step(b)) {
    const off_t upto = b.position - b.position % PAGE;
    sync_file_range(b.handle, b.sent, upto - b.sent, SYNC_FILE_RANGE_WRITE);
    b.sent = upto;
  }
  return written;
}

// Before a write of `count` bytes: space for them (and as much again as the
// file holds) taken ahead, once the file is past its first block.
void reserve_ahead(Buffer& b, size_t count) {
  if (!b.reserving || b.position < static_cast<off_t>(BLOCK_SIZE)) return;
  const off_t to = b.position + static_cast<off_t>(count);
  if (to <= b.reserved) return;
  if (b.reserved == 0) {
    struct statfs where;
    b.reserving = fstatfs(b.handle, &where) == 0 && where.f_type == EXT4_MAGIC;
    if (!b.reserving) return;
  }
  const off_t from = std::max(b.position, b.reserved);
  const off_t likely = std::max<off_t>(b.known_size, 0);
  const off_t length = from < likely ? std::max(to, likely) - from
                                     : std::max(to - from, std::min(b.position - likely, RESERVE_MOST));
  // A refusal may still have taken part of it: it is given back all the same.
  if (fallocate(b.handle, FALLOC_FL_KEEP_SIZE, from, length) != 0) b.reserving = false;
  b.reserved = from + length;
}

// The space taken ahead that the file did not fill is given back: from the
// file's size, which the space taken never changes and so stands at the end
// of what was written, wherever the position is now (a seek back may have
// moved it into the file's bytes).
void give_back_reserve(Buffer& b) {
  struct stat st;
  if (b.reserved == 0 || fstat(b.handle, &st) != 0 || b.reserved <= st.st_size) return;
  if (ftruncate(b.handle, st.st_size) == 0) b.reserved = st.st_size;
}

long write_out(Buffer& b, const uint8_t* bytes, size_t count) {
  reserve_ahead(b, count);
  return note_written(b, write_fully(b.handle, bytes, count), count);
}

// Everything waiting goes out.
int write_waiting(Buffer& b) {
  if (b.failure == FLUSH_DONE && b.end > 0) write_out(b, b.bytes, b.end);
  b.end = 0;
  return b.failure;
}

// Room for `count` more bytes: the waiting bytes go out up to the last block
// boundary of the file that they pass, and those after it move to the
// buffer's start; all of them where they pass none, or the room would still
// be short, or the file's position is not known.
int make_room(Buffer& b, size_t count) {
  if (b.failure == FLUSH_DONE && b.position >= 0) {
    const size_t keep = static_cast<size_t>((b.position + static_cast<off_t>(b.end)) % BLOCK_SIZE);
    if (keep < b.end && count <= WRITE_ROOM - keep) {
      write_out(b, b.bytes, b.end - keep);
      std::memmove(b.bytes, b.bytes + b.end - keep, keep);
      b.end = keep;
      return b.failure;
    }
  }
  return write_waiting(b);
}

// The next block of the file behind the bytes not taken yet (fewer than
// LEAD_SIZE), which move in front of it. What the read brought, or -1.
long next_block(Buffer& b) {
  const size_t held = b.end - b.begin;
  std::memmove(b.bytes + LEAD_SIZE - held, b.bytes + b.begin, held);
  b.first = b.begin = LEAD_SIZE - held;
  b.end = LEAD_SIZE;
  ssize_t got;
  do {
    got = ::read(b.handle, b.bytes + LEAD_SIZE, BLOCK_SIZE);
  } while (got < 0 && errno == EINTR);
  moved_by(b, got);
  if (got < 0) return -1;
  b.end += static_cast<size_t>(got);
  b.short_read = static_cast<size_t>(got) < BLOCK_SIZE;
  return got;
}

// Makes the handle's buffer empty before a call that goes to the kernel
// directly (the kernel's position back where the reader stands); false when
// that fails.
bool settle_buffer(Buffer* b) {
  if (b == nullptr) return true;
  if (b->writing) return write_waiting(*b) == FLUSH_DONE;
  const long unread = static_cast<long>(b->end - b->begin);
  b->first = b->begin = b->end = LEAD_SIZE;
  b->short_read = false;
  if (unread == 0) return true;
  b->position = seek_kernel(b->handle, -unread);
  return b->position >= 0;
}

// What a write returns once a failure is kept: 0 after a full disk, -1 otherwise.
long write_result(int failure) { return failure == FLUSH_SHORT ? 0 : -1; }

}  // namespace

void attach_buffer(Handle h, bool writing, off_t known_size) {
  if (h == NO_HANDLE) return;
  Buffer* b = buffer_of(NO_HANDLE);
  if (b == nullptr) return;
  b->handle = h;
  b->writing = writing;
  b->first = b->begin = b->end = writing ? 0 : LEAD_SIZE;
  b->failure = FLUSH_DONE;
  b->known_size = known_size;
  b->position = 0;
  b->sent = 0;
  b->reserved = 0;
  b->reserving = writing;
  b->short_read = false;
}

// A full disk (or quota) shows as a short write, as it always has; any other
// failure is a failed write.
long write_fully(Handle h, const uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(h, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == ENOSPC || errno == EDQUOT) break;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long buffered_read(Handle h, uint8_t* buffer, size_t count) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || b->writing) {
    if (!settle_buffer(b)) return -1;
    return read_fully(h, buffer, count);
  }
  size_t done = 0;
  while (done < count) {
    if (b->begin == b->end) {
      if (b->short_read && end_reached(*b)) break;
      if (count - done >= BLOCK_SIZE) {
        // Read past the buffer: what it holds no longer lies before the
        // file's position, so a seek back must not find it there.
        b->first = b->begin = b->end = LEAD_SIZE;
        const long got = read_fully(h, buffer + done, count - done);
        moved_by(*b, got);
        if (got < 0) return -1;
        done += static_cast<size_t>(got);
        break;
      }
      const long got = next_block(*b);
      if (got < 0) return -1;
      if (got == 0) break;
    }
    const size_t n = std::min(count - done, b->end - b->begin);
    std::memcpy(buffer + done, b->bytes + b->begin, n);
    b->begin += n;
    done += n;
  }
  return static_cast<long>(done);
}

// A block handed out from the buffer itself: when fewer than `count` bytes
// are left, the next block comes in behind them.
long buffered_read_in_place(Handle h, size_t count, uint8_t** bytes) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || b->writing || count > LEAD_SIZE) return buffered_read(h, *bytes, count);
  while (b->end - b->begin < count) {
    if (b->short_read && end_reached(*b)) break;
    const long got = next_block(*b);
    if (got < 0) return -1;
    if (got == 0) break;
  }
  const size_t n = std::min(count, b->end - b->begin);
  *bytes = b->bytes + b->begin;
  b->begin += n;
  return static_cast<long>(n);
}

long buffered_write(Handle h, const uint8_t* buffer, size_t count) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || !b->writing) {
    if (!settle_buffer(b)) return -1;
    const long written = write_fully(h, buffer, count);
    if (b != nullptr) moved_by(*b, written);
    return written;
  }
  // A failure met by waiting bytes is this write's failure: none of its
  // bytes reach the file after them.
  if (b->failure != FLUSH_DONE) return write_result(b->failure);
  // Bytes placed in the room write_room() handed out are there already.
  if (buffer == b->bytes + b->end && count <= WRITE_ROOM - b->end) {
    b->end += count;
    return static_cast<long>(count);
  }
  if (count >= BLOCK_SIZE) {
    if (write_waiting(*b) != FLUSH_DONE) return write_result(b->failure);
    return write_out(*b, buffer, count);
  }
  if (count > WRITE_ROOM - b->end && make_room(*b, count) != FLUSH_DONE) return write_result(b->failure);
  // Room handed out before the buffer went out may overlap where it goes.
  std::memmove(b->bytes + b->end, buffer, count);
  b->end += count;
  return static_cast<long>(count);
}

// A failure met by the bytes that go out to make the room is kept, and the
// next write reports it.
void buffered_write_room(Handle h, size_t count, uint8_t** bytes) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || !b->writing || count > BLOCK_SIZE) return;
  if (count > WRITE_ROOM - b->end) make_room(*b, count);
  *bytes = b->bytes + b->end;
}

int buffered_flush(Handle h) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || !b->writing) return FLUSH_DONE;
  const int flushed = write_waiting(*b);
  give_back_reserve(*b);
  return flushed;
}

bool buffered_seek_relative(Handle h, long delta) {
  Buffer* b = buffer_of(h);
  if (b != nullptr && !b->writing) {
    // Within what is held (including what was handed out already): the
    // reader only moves there.
    const long to = static_cast<long>(b->begin) + delta;
    if (to >= static_cast<long>(b->first) && to <= static_cast<long>(b->end)) {
      b->begin = static_cast<size_t>(to);
      return true;
    }
    // The kernel stands at the end of what is held, beyond the reader.
    const long beyond = static_cast<long>(b->end - b->begin);
    b->first = b->begin = b->end = LEAD_SIZE;
    b->short_read = false;
    b->position = seek_kernel(h, delta - beyond);
    return b->position >= 0;
  }
  if (!settle_buffer(b)) return false;
  const off_t at = seek_kernel(h, delta);
  if (b != nullptr) b->position = at;
  return at >= 0;
}

// The buffer's waiting bytes go out and it is freed: false when they failed.
bool detach_buffer(Handle h) {
  Buffer* b = buffer_of(h);
  if (b == nullptr) return true;
  const bool written = !b->writing || write_waiting(*b) == FLUSH_DONE;
  b->handle = NO_HANDLE;
  return written;
}

}  // namespace platform
