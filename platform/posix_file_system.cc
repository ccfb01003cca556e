// The file operations on POSIX, keeping the semantics the document tools were
// built on: a rename never replaces an existing file, a delete refuses a
// read-only file, and a directory entry carries the old attribute bits.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/directory_search.h"
#include "platform/listed_names.h"
#include "platform/unnamed_file.h"

namespace platform {

namespace {

// Read-only is the owner's write bit, never access(): running as root,
// access() grants everything and a read-only backup would not survive.
bool read_only_mode(mode_t mode) { return (mode & S_IWUSR) == 0; }

uint8_t attributes_of(const std::string& name, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISREG(st.st_mode)) {
    attributes = ATTR_ARCHIVE;
    if (read_only_mode(st.st_mode)) attributes |= ATTR_READ_ONLY;
  } else if (S_ISDIR(st.st_mode)) {
    attributes = ATTR_DIRECTORY;
  } else {
    // Symbolic links, devices, FIFOs and sockets: never converted, so that a
    // link is never replaced by a plain file.
    attributes = ATTR_SYSTEM;
  }
  if (!name.empty() && name[0] == '.') attributes |= ATTR_HIDDEN;
  return attributes;
}

// Both programs read and write in blocks of a few KiB. The files they read,
// the updater's converted file and the importer's output go through a
// buffer of BLOCK_SIZE bytes instead, so the kernel sees few large calls:
// reads are served from what one large read brought (a relative seek inside
// it only moves there), and writes wait until the buffer is full or flush()
// or close() is called. A write failure that shows only then is kept and
// reported by every later write, flush and close of that file. The buffers
// are a fixed few: a file opened while all are taken is read and written
// directly.
//
// The end of a document opened for reading and writing is found by a look
// at the file (fstat) instead of a read of nothing: once a read has brought
// fewer bytes than asked, the file is at its end if it is a plain file whose
// size the position has reached. Otherwise (it grew, or a file system handed
// out less) it is read on as always. The look is made once, and the
// permissions copied to the converted file are those it found.
constexpr size_t BLOCK_SIZE = 512 * 1024;
constexpr size_t BUFFER_COUNT = 4;
// A read buffer keeps room in front of its bytes: the few bytes of a block
// that the last read left untaken move there before the next read, so that
// a block handed out in place always lies whole in the buffer.
constexpr size_t LEAD_SIZE = 8192;

struct Buffer {
  Handle handle = NO_HANDLE;  // NO_HANDLE: free
  bool writing = false;
  size_t first = 0;           // reading: the first byte held
  size_t begin = 0;           // reading: the next byte to hand out
  size_t end = 0;             // bytes held (read, or waiting to be written)
  int failure = FLUSH_DONE;   // writing: the failure met so far
  bool look_at_end = false;   // a document: its end is found by a look
  bool looked = false;        // `looked_at` holds what the look found
  struct stat looked_at;
  off_t position = 0;         // reading: the kernel's file position; -1 unknown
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

void attach_buffer(Handle h, bool writing) {
  if (h == NO_HANDLE) return;
  Buffer* b = buffer_of(NO_HANDLE);
  if (b == nullptr) return;
  b->handle = h;
  b->writing = writing;
  b->first = b->begin = b->end = writing ? 0 : LEAD_SIZE;
  b->failure = FLUSH_DONE;
  b->look_at_end = false;
  b->looked = false;
  b->position = 0;
  b->short_read = false;
}

Handle open_path(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd >= 0 ? fd : NO_HANDLE;
  }
}

// Whatever plain file has the temporary file's name goes first, so that the
// new one is ours and private whatever the old one's owner and mode were. A
// read-only file, a directory, a link or a device of that name is left alone
// and the create fails, and so is another name of `document` (when given):
// emptying that would empty the document. False when the name stays taken.
bool clear_temporary_name(const char* path, const char* document) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || read_only_mode(st.st_mode)) return false;
  // A plain file: what lstat found is what stat would find.
  struct stat document_st;
  if (document != nullptr && stat(document, &document_st) == 0 &&
      document_st.st_dev == st.st_dev && document_st.st_ino == st.st_ino) {
    return false;
  }
  return unlink(path) == 0 || errno == ENOENT;
}

// The temporary file made without a name, until it takes the document's
// name (or its own, when the replacement fails); at most one at a time.
// Its descriptor stays open after close(), for the link.
struct PendingTemporary {
  Handle handle = NO_HANDLE;
  bool closed = false;            // close() was called; the descriptor is still open
  std::string name;               // the temporary file's own name
  std::string document;           // the document it replaces
  std::string document_moved_to;  // where the document was renamed to, if it was
};

PendingTemporary pending;

// The pending file takes its own name: the replacement failed, or stopped
// short of the rename that names it, and the converted file must stay under
// the temporary name. False when it could not (the file is then gone).
bool name_pending_temporary() {
  if (pending.handle == NO_HANDLE) return true;
  bool named = name_unnamed(pending.handle, pending.name.c_str());
  if (!named && errno == EEXIST &&
      clear_temporary_name(pending.name.c_str(), pending.document.c_str())) {
    named = name_unnamed(pending.handle, pending.name.c_str());
  }
  if (pending.closed) ::close(pending.handle);
  pending = PendingTemporary{};
  return named;
}

// A file made exclusively under `path`, an old plain file of that name
// replaced (see clear_temporary_name).
Handle create_named_temporary(const char* path, const char* document) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  Handle h = open_path(path, flags, 0600);
  if (h == NO_HANDLE && errno == EEXIST && clear_temporary_name(path, document)) {
    h = open_path(path, flags, 0600);
  }
  return h;
}

// The temporary file is made without a name where the file system can give
// it one later (unnamed_file.h); the first such file of a file system is
// named at once, which shows whether it can. The name is cleared first
// either way, so that a file left there by an earlier run never outlives
// the replacement.
Handle posix_create_temporary(const char* path, const char* document) {
  name_pending_temporary();
  if (!surely_absent(path) && !clear_temporary_name(path, document)) return NO_HANDLE;
  Handle h = NO_HANDLE;
  UnnamedFile unnamed = open_unnamed(path);
  if (unnamed.fd >= 0 && unnamed.proven) {
    h = unnamed.fd;
    pending = PendingTemporary{h, false, path, document == nullptr ? "" : document, ""};
  } else if (unnamed.fd >= 0) {
    const bool named = name_unnamed(unnamed.fd, path);
    if (named || errno != EEXIST) note_unnamed_outcome(unnamed.fd, named);
    if (named) {
      h = unnamed.fd;
    } else {
      ::close(unnamed.fd);
    }
  }
  if (h == NO_HANDLE) h = create_named_temporary(path, document);
  attach_buffer(h, true);
  return h;
}

// A full disk met by the buffer shows at the importer's next block write, or at
// its final flush, and is reported there like the write it stands for.
Handle posix_create_output(const char* path) {
  Handle h = open_path(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  attach_buffer(h, true);
  return h;
}

Handle posix_open_read(const char* path) {
  Handle h = open_path(path, O_RDONLY);
  attach_buffer(h, false);
  return h;
}

Handle posix_open_read_write(const char* path) {
  Handle h = open_path(path, O_RDWR);
  attach_buffer(h, false);
  if (Buffer* b = h == NO_HANDLE ? nullptr : buffer_of(h)) b->look_at_end = true;
  return h;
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

// The new file position, or -1.
off_t seek_kernel(Handle h, long delta) { return lseek(h, static_cast<off_t>(delta), SEEK_CUR); }

// A read buffer after the kernel's position moved by `moved` bytes (-1: a
// failure, the position is no longer known) outside a fill.
void moved_by(Buffer& b, long moved) {
  b.position = (moved < 0 || b.position < 0) ? -1 : b.position + moved;
  b.short_read = false;
}

// After a short read: whether the position stands at the end of the file.
bool end_reached(Buffer& b) {
  if (!b.look_at_end || b.position < 0) return false;
  if (!b.looked) b.looked = fstat(b.handle, &b.looked_at) == 0;
  return b.looked && S_ISREG(b.looked_at.st_mode) && b.position >= b.looked_at.st_size;
}

// Everything waiting goes out; the first failure is kept.
int write_waiting(Buffer& b) {
  if (b.failure == FLUSH_DONE && b.end > 0) {
    const long written = write_fully(b.handle, b.bytes, b.end);
    if (written < 0) {
      b.failure = FLUSH_FAILED;
    } else if (static_cast<size_t>(written) < b.end) {
      b.failure = FLUSH_SHORT;
    }
  }
  b.end = 0;
  return b.failure;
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

// Drops what is held: the kernel's position goes back to where the reader
// stands.
bool drop_held(Buffer& b) {
  const long unread = static_cast<long>(b.end - b.begin);
  b.first = b.begin = b.end = LEAD_SIZE;
  b.short_read = false;
  if (unread == 0) return true;
  b.position = seek_kernel(b.handle, -unread);
  return b.position >= 0;
}

// Makes the handle's buffer empty before a call that goes to the kernel
// directly; false when that fails.
bool settle_buffer(Buffer* b) {
  if (b == nullptr) return true;
  if (b->writing) return write_waiting(*b) == FLUSH_DONE;
  return drop_held(*b);
}

long posix_read(Handle h, uint8_t* buffer, size_t count) {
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
long posix_read_in_place(Handle h, size_t count, uint8_t** bytes) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || b->writing || count > LEAD_SIZE) return posix_read(h, *bytes, count);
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

long write_result(int failure, long written) {
  if (failure == FLUSH_SHORT) return 0;
  if (failure == FLUSH_FAILED) return -1;
  return written;
}

long posix_write(Handle h, const uint8_t* buffer, size_t count) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || !b->writing) {
    if (!settle_buffer(b)) return -1;
    const long written = write_fully(h, buffer, count);
    if (b != nullptr) moved_by(*b, written);
    return written;
  }
  // A failure met by waiting bytes is this write's failure: none of its
  // bytes reach the file after them.
  if (b->failure != FLUSH_DONE) return write_result(b->failure, 0);
  // Bytes placed in the room write_room() handed out are there already.
  if (buffer == b->bytes + b->end && count <= BLOCK_SIZE - b->end) {
    b->end += count;
    return static_cast<long>(count);
  }
  if (count > BLOCK_SIZE - b->end && write_waiting(*b) != FLUSH_DONE) return write_result(b->failure, 0);
  if (count >= BLOCK_SIZE) return write_fully(h, buffer, count);
  // Room handed out before the buffer went out may overlap where it goes.
  std::memmove(b->bytes + b->end, buffer, count);
  b->end += count;
  return static_cast<long>(count);
}

// A failure met by the bytes that go out to make the room is kept, and the
// next write reports it.
void posix_write_room(Handle h, size_t count, uint8_t** bytes) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || !b->writing || count > BLOCK_SIZE) return;
  if (count > BLOCK_SIZE - b->end) write_waiting(*b);
  *bytes = b->bytes + b->end;
}

int posix_flush(Handle h) {
  Buffer* b = buffer_of(h);
  if (b == nullptr || !b->writing) return FLUSH_DONE;
  return write_waiting(*b);
}

bool posix_seek_relative(Handle h, long delta) {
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
  return seek_kernel(h, delta) >= 0;
}

bool posix_close(Handle h) {
  bool written = true;
  if (Buffer* b = buffer_of(h)) {
    if (b->writing) written = write_waiting(*b) == FLUSH_DONE;
    b->handle = NO_HANDLE;
  }
  if (h == pending.handle && !pending.closed) {
    pending.closed = true;
    return written;
  }
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  const bool closed = ::close(h) == 0 || errno == EINTR;
  return closed && written;
}

bool posix_remove(const char* path) {
  if (pending.handle != NO_HANDLE && pending.name == path) {
    // It never had the name: dropping it is the delete. (Were it still open,
    // its handle's close would do that.)
    if (pending.closed) ::close(pending.handle);
    pending = PendingTemporary{};
    return true;
  }
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && read_only_mode(st.st_mode)) return false;
  return unlink(path) == 0;
}

bool rename_named(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // The file system cannot rename without replacing: a hard link cannot
  // replace either, and the old name goes once the new one is there.
  if (link(from, to) == 0) {
    if (unlink(from) == 0) return true;
    unlink(to);
    return false;
  }
  if (errno == EEXIST) return false;
  // No hard links either (some removable-media file systems): test for the
  // target first; the gap between the test and the rename is the price.
  struct stat st;
  if (lstat(to, &st) == 0 || errno != ENOENT) return false;
  return ::rename(from, to) == 0;
}

// The pending temporary file takes the name `to` by a link: false when it
// cannot, and it then keeps its own name. Should even that fail, the
// converted file is gone, and the document goes back to its name.
bool rename_pending_temporary(const char* to) {
  if (name_unnamed(pending.handle, to)) {
    ::close(pending.handle);
    pending = PendingTemporary{};
    return true;
  }
  const int failure = errno;
  const std::string document = pending.document;
  const std::string moved_to = pending.document_moved_to;
  if (!name_pending_temporary() && !moved_to.empty()) rename_named(moved_to.c_str(), document.c_str());
  errno = failure;
  return false;
}

// A rename of the document that fails ends the replacement or starts its
// retry: the converted file takes the temporary name first, where a failed
// replacement leaves it.
bool posix_rename(const char* from, const char* to) {
  if (pending.handle != NO_HANDLE && pending.name == from) {
    if (pending.closed) return rename_pending_temporary(to);
    name_pending_temporary();
  }
  const bool renamed = rename_named(from, to);
  if (pending.handle != NO_HANDLE && pending.document == from) {
    if (renamed) {
      pending.document_moved_to = to;
    } else {
      const int failure = errno;
      name_pending_temporary();
      errno = failure;
    }
  }
  return renamed;
}

// Owner and group first: changing them may clear the set-id bits, which the
// mode then puts back. A group that cannot be given takes the group bits
// with it, so that a document private to its group never becomes readable
// by another group.
bool copy_permissions_to(Handle from, Handle to) {
  struct stat source;
  const Buffer* b = buffer_of(from);
  if (b != nullptr && !b->writing && b->looked) {
    source = b->looked_at;
  } else if (fstat(from, &source) != 0) {
    return false;
  }
  struct stat target;
  if (fstat(to, &target) != 0) return false;
  mode_t mode = source.st_mode & 07777;
  if (target.st_uid != source.st_uid || target.st_gid != source.st_gid) {
    if (fchown(to, source.st_uid, source.st_gid) != 0) fchown(to, static_cast<uid_t>(-1), source.st_gid);
    if (fstat(to, &target) != 0) return false;
    if (target.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    if (target.st_uid != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  }
  return fchmod(to, mode) == 0;
}

// Without the permissions the replacement stops there, with the converted
// file under the temporary name.
bool posix_copy_permissions(Handle from, Handle to) {
  if (copy_permissions_to(from, to)) return true;
  if (to == pending.handle) name_pending_temporary();
  return false;
}

bool posix_same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// All entries, or (with a pattern) those whose names match it: only they are
// looked at, so that a template that picks a few names from a large
// directory costs one look per name it picks.
bool list_entries(const char* directory, const std::string* pattern, std::vector<DirectoryEntry>* out) {
  out->clear();
  const char* name = (directory == nullptr || directory[0] == '\0') ? "." : directory;
  DIR* dir = opendir(name);
  if (dir == nullptr) return false;
  int dir_fd = dirfd(dir);
  start_listing(directory == nullptr ? "" : directory);
  bool whole = true;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    note_listed(entry->d_name);
    std::string entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (pattern != nullptr && !wildcard_match(*pattern, entry_name)) continue;
    struct stat st;
    // An entry that vanished since the directory was read is not there.
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out->push_back({entry_name, attributes_of(entry_name, st)});
  }
  closedir(dir);
  finish_listing(whole);
  std::sort(out->begin(), out->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

bool posix_list_directory(const char* directory, std::vector<DirectoryEntry>* out) {
  return list_entries(directory, nullptr, out);
}

bool posix_list_matching(const char* directory, const std::string& pattern,
                         std::vector<DirectoryEntry>* out) {
  return list_entries(directory, &pattern, out);
}

}  // namespace

const FileSystem& posix_file_system() {
  static const FileSystem fs = {
      posix_create_temporary, posix_create_output,    posix_open_read,
      posix_open_read_write, posix_read,           posix_write,            posix_seek_relative,
      posix_close,         posix_remove,           posix_rename,           posix_copy_permissions,
      posix_same_file,     posix_list_directory,   posix_flush,            posix_list_matching,
      posix_read_in_place, posix_write_room,
  };
  return fs;
}

}  // namespace platform
