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

Handle open_path(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd >= 0 ? fd : NO_HANDLE;
  }
}

// The temporary file: whatever plain file had the name goes first, so that the
// new one is ours and private whatever the old one's owner and mode were. A
// read-only file, a directory, a link or a device of that name is left alone
// and the create fails.
Handle posix_create(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode) || read_only_mode(st.st_mode)) return NO_HANDLE;
    if (unlink(path) != 0) return NO_HANDLE;
  } else if (errno != ENOENT) {
    return NO_HANDLE;
  }
  return open_path(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

Handle posix_create_output(const char* path) {
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

Handle posix_open_read(const char* path) { return open_path(path, O_RDONLY); }

Handle posix_open_read_write(const char* path) { return open_path(path, O_RDWR); }

long posix_read(Handle h, uint8_t* buffer, size_t count) {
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
long posix_write(Handle h, const uint8_t* buffer, size_t count) {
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

bool posix_seek_relative(Handle h, long delta) {
  return lseek(h, static_cast<off_t>(delta), SEEK_CUR) != static_cast<off_t>(-1);
}

bool posix_close(Handle h) {
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  return ::close(h) == 0 || errno == EINTR;
}

bool posix_remove(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && read_only_mode(st.st_mode)) return false;
  return unlink(path) == 0;
}

bool posix_rename(const char* from, const char* to) {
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

// Owner and group first: changing them may clear the set-id bits, which the
// mode then puts back. A group that cannot be given takes the group bits
// with it, so that a document private to its group never becomes readable
// by another group.
bool posix_copy_permissions(Handle from, Handle to) {
  struct stat source;
  if (fstat(from, &source) != 0) return false;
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

bool posix_same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool posix_list_directory(const char* directory, std::vector<DirectoryEntry>* out) {
  out->clear();
  const char* name = (directory == nullptr || directory[0] == '\0') ? "." : directory;
  DIR* dir = opendir(name);
  if (dir == nullptr) return false;
  int dir_fd = dirfd(dir);
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    struct stat st;
    // An entry that vanished since the directory was read is not there.
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out->push_back({entry_name, attributes_of(entry_name, st)});
  }
  closedir(dir);
  std::sort(out->begin(), out->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

const FileSystem& posix_file_system() {
  static const FileSystem fs = {
      posix_create,         posix_create_output,    posix_open_read,  posix_open_read_write,
      posix_read,           posix_write,            posix_seek_relative, posix_close,
      posix_remove,         posix_rename,           posix_copy_permissions, posix_same_file,
      posix_list_directory,
  };
  return fs;
}

}  // namespace platform
