#include "platform/screen.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
std::string* redirect_sink = nullptr;
}

void screen_write(const std::string& text) {
  if (redirect_sink != nullptr) {
    redirect_sink->append(text);
    return;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void screen_redirect(std::string* sink) { redirect_sink = sink; }

}  // namespace platform
