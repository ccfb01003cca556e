/*
 * Sends the bytes through one replacement handle in a fixed order: create, write until all are
 * taken, flush, commit. The handle is committed only after the flush succeeds, so a write or flush
 * error closes it uncommitted.
 */
#include "exporter/output_file.h"

#include <cerrno>
#include <cstring>

namespace exporter {

namespace {

// ": " and the system's reason, when the failed call left one.
std::string reason() { return errno ? std::string(": ") + std::strerror(errno) : std::string(); }

}  // namespace

bool write_file_replacing(const platform::FileSystem& fs, const std::string& path, const std::string& bytes,
                          std::string& error) {
  errno = 0;
  platform::Handle h = fs.create_replacement(path.c_str(), nullptr);
  if (h == platform::NO_HANDLE) {
    error = "cannot create the output" + reason();
    return false;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t done = 0;
  while (done < bytes.size()) {
    // Cleared before the call so that reason() cannot append the cause of some earlier failure.
    errno = 0;
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next call starts at p + 4
    // with 6 left.
    long n = fs.write(h, p + done, bytes.size() - done);
    if (n <= 0) {
      error = n == 0 || errno == ENOSPC ? "cannot write the output: the disk is full"
                                        : "cannot write the output" + reason();
      fs.close(h);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  errno = 0;
  // A file layer may leave flush null, which counts as done.
  if (int flushed = fs.flush ? fs.flush(h) : platform::FLUSH_DONE; flushed != platform::FLUSH_DONE) {
    error = flushed == platform::FLUSH_SHORT || errno == ENOSPC ? "cannot write the output: the disk is full"
                                                                : "cannot write the output" + reason();
    fs.close(h);
    return false;
  }
  errno = 0;
  if (!fs.commit_replacement(h, true)) {
    error = "cannot put the output in place" + reason();
    return false;
  }
  return true;
}

}  // namespace exporter
