#include "exporter/output_file.h"

#include <cerrno>
#include <cstring>

namespace exporter {

bool write_file_replacing(const platform::FileSystem& fs, const std::string& path, const std::string& bytes,
                          std::string& error) {
  errno = 0;
  platform::Handle h = fs.create_replacement(path.c_str(), nullptr);
  if (h == platform::NO_HANDLE) {
    error = std::string("cannot create the output") + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t done = 0;
  while (done < bytes.size()) {
    long n = fs.write(h, p + done, bytes.size() - done);
    if (n <= 0) {
      error = n == 0 ? "cannot write the output: the disk is full" : "cannot write the output";
      fs.close(h);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (fs.flush && fs.flush(h) != platform::FLUSH_DONE) {
    error = "cannot write the output";
    fs.close(h);
    return false;
  }
  errno = 0;
  if (!fs.commit_replacement(h, true)) {
    error = std::string("cannot put the output in place") + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  return true;
}

}  // namespace exporter
