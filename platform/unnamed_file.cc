#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace platform {

namespace {

// A file without a name is linked either straight from its descriptor (which
// needs a privilege on older kernels) or through its entry under /proc.
enum class LinkWay { unknown, descriptor, proc_entry };
LinkWay link_way = LinkWay::unknown;

// The file systems met in this run and what their first naming showed. A run
// meets one per template at most; past the last slot a file system is
// simply never trusted, and its files are named at once.
struct DeviceOutcome {
  dev_t device = 0;
  bool named = false;
};
constexpr size_t DEVICE_SLOTS = 8;
DeviceOutcome devices[DEVICE_SLOTS];
size_t device_count = 0;

const DeviceOutcome* outcome_of(dev_t device) {
  for (size_t i = 0; i < device_count; ++i) {
    if (devices[i].device == device) return &devices[i];
  }
  return nullptr;
}

std::string directory_of(const char* name) {
  const std::string path = name;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool link_by(LinkWay way, int fd, const char* name) {
  if (way == LinkWay::descriptor) return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0;
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

UnnamedFile open_unnamed(const char* name) {
  UnnamedFile file;
  const std::string directory = directory_of(name);
  int fd;
  do {
    fd = ::open(directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return file;
  struct stat st;
  const DeviceOutcome* known = fstat(fd, &st) == 0 ? outcome_of(st.st_dev) : nullptr;
  if (known != nullptr && !known->named) {
    ::close(fd);
    return file;
  }
  file.fd = fd;
  file.proven = known != nullptr;
  return file;
}

bool name_unnamed(int fd, const char* name) {
  if (link_way != LinkWay::unknown) return link_by(link_way, fd, name);
  if (link_by(LinkWay::descriptor, fd, name)) {
    link_way = LinkWay::descriptor;
    return true;
  }
  // Refused for want of the privilege (ENOENT, or EPERM on some kernels):
  // the /proc entry needs none.
  if (errno != ENOENT && errno != EPERM) return false;
  if (!link_by(LinkWay::proc_entry, fd, name)) return false;
  link_way = LinkWay::proc_entry;
  return true;
}

void note_unnamed_outcome(int fd, bool named) {
  struct stat st;
  if (fstat(fd, &st) != 0 || outcome_of(st.st_dev) != nullptr || device_count == DEVICE_SLOTS) return;
  devices[device_count++] = {st.st_dev, named};
}

}  // namespace platform
