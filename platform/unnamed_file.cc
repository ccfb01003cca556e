#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace platform {

namespace {

// The file systems met in this run that could not name a file without a
// name. A run meets one or two; past the last slot they are simply tried.
constexpr size_t DEVICE_SLOTS = 8;
dev_t unnameable[DEVICE_SLOTS];
size_t unnameable_count = 0;

bool known_unnameable(dev_t device) {
  for (size_t i = 0; i < unnameable_count; ++i) {
    if (unnameable[i] == device) return true;
  }
  return false;
}

}  // namespace

int open_unnamed(const char* directory) {
  // The name is given through /proc, which needs no privilege: without it,
  // files are made with names.
  static const bool proc_there = access("/proc/self/fd", X_OK) == 0;
  if (!proc_there) return -1;
  int fd;
  do {
    fd = ::open(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (unnameable_count > 0 && (fstat(fd, &st) != 0 || known_unnameable(st.st_dev))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool link_file(int fd, const char* path, const char* name) {
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, entry, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return true;
  if (path == nullptr || errno != ENOENT) return false;
  return link(path, name) == 0;
}

void note_unnamed_unnameable(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || known_unnameable(st.st_dev) || unnameable_count == DEVICE_SLOTS) return;
  unnameable[unnameable_count++] = st.st_dev;
}

}  // namespace platform
