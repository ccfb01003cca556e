// docupdate with file operations that fail on demand, for end-to-end tests of
// the outcomes a healthy disk never gives (a failed or short write, a failed
// read or open, a failed rename, no memory). It runs the very same run as
// docupdate on the real disk; only the seams named by its options misbehave.
//
//   docupdate_faults [option...] -- [docupdate argument...]
//     --fail-write N        the Nth write fails
//     --short-write N       the Nth write writes one byte less than asked
//     --fail-read N         the Nth read fails
//     --fail-open NAME      opening a document whose path ends in NAME fails
//     --fail-rename-from S  renaming a file whose path ends in S over the name
//                           it replaces fails
//     --no-memory           no work buffer can be had
//     --replace-while NAME  once the document whose path ends in NAME has
//                           been read from, another program renames the file
//                           PATH.new over it (PATH: the document's path)
//     --rewrite-while NAME  likewise, but the bytes of PATH.new are written
//                           over the document's own from its start, in the
//                           same file, and PATH.new is removed
//     --keys-from NAME      keys typed on standard input are seen only once
//                           the document whose path ends in NAME is open, as
//                           if they were typed during its conversion
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "updater/run.h"

namespace {

long fail_write_at = 0;
long short_write_at = 0;
long fail_read_at = 0;
long writes = 0;
long reads = 0;
std::string fail_open_name;
std::string fail_rename_suffix;
std::string keys_from_name;
bool keys_seen = false;
std::string replace_name;
std::string rewrite_name;
// The document to change behind the conversion's back, once it is read.
platform::Handle changed_handle = platform::NO_HANDLE;
std::string changed_path;
bool changed_by_rename = false;

const platform::FileSystem& disk() { return platform::posix_file_system(); }

bool ends_with(const char* path, const std::string& suffix) {
  const size_t n = std::strlen(path);
  return !suffix.empty() && n >= suffix.size() && suffix == path + (n - suffix.size());
}

long faulty_write(platform::Handle h, const uint8_t* buffer, size_t count) {
  ++writes;
  if (writes == fail_write_at) return -1;
  if (writes == short_write_at && count > 0) {
    long done = disk().write(h, buffer, count - 1);
    return done;
  }
  return disk().write(h, buffer, count);
}

// What another program does to the document meanwhile: a rename of a new
// file over its name, or new bytes written into the file itself.
void change_document_after_read(platform::Handle h) {
  if (h != changed_handle) return;
  changed_handle = platform::NO_HANDLE;
  const std::string from = changed_path + ".new";
  if (changed_by_rename) {
    ::rename(from.c_str(), changed_path.c_str());
    return;
  }
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(changed_path.c_str(), O_WRONLY);
  uint8_t block[4096];
  ssize_t n;
  while (in >= 0 && out >= 0 && (n = ::read(in, block, sizeof block)) > 0) {
    if (::write(out, block, static_cast<size_t>(n)) != n) break;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  ::unlink(from.c_str());
}

long faulty_read(platform::Handle h, uint8_t* buffer, size_t count) {
  ++reads;
  if (reads == fail_read_at) return -1;
  long got = disk().read(h, buffer, count);
  change_document_after_read(h);
  return got;
}

// Reads handed out in place count and fail as the others do.
long faulty_read_in_place(platform::Handle h, size_t count, uint8_t** bytes) {
  ++reads;
  if (reads == fail_read_at) return -1;
  long got = disk().read_in_place(h, count, bytes);
  change_document_after_read(h);
  return got;
}

platform::Handle faulty_open_document(const char* path, platform::OpenOutcome* outcome) {
  if (ends_with(path, fail_open_name)) {
    *outcome = platform::OpenOutcome::failed;
    return platform::NO_HANDLE;
  }
  if (ends_with(path, keys_from_name)) {
    // The keys must be there by the time this document's conversion ends.
    pollfd waiting = {STDIN_FILENO, POLLIN, 0};
    poll(&waiting, 1, 10000);
    keys_seen = true;
  }
  platform::Handle h = disk().open_document(path, outcome);
  if (ends_with(path, replace_name) || ends_with(path, rewrite_name)) {
    changed_handle = h;
    changed_path = path;
    changed_by_rename = ends_with(path, replace_name);
  }
  return h;
}

// The disk itself is asked for a rename it must refuse (to no name at all),
// so that the file layer meets the failure as it would meet a real one.
int faulty_rename(const char* from, const char* to) {
  return ::rename(from, ends_with(from, fail_rename_suffix) ? "" : to);
}

int late_poll_key() { return keys_seen ? platform::poll_key() : -1; }

uint8_t* no_buffer(size_t) { return nullptr; }

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  bool delayed_keys = false;
  bool no_memory = false;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    if (option == "--no-memory") {
      no_memory = true;
      continue;
    }
    if (i + 1 >= argc) return 2;
    const char* value = argv[++i];
    if (option == "--fail-write") fail_write_at = std::atol(value);
    else if (option == "--short-write") short_write_at = std::atol(value);
    else if (option == "--fail-read") fail_read_at = std::atol(value);
    else if (option == "--fail-open") fail_open_name = value;
    else if (option == "--fail-rename-from") fail_rename_suffix = value;
    else if (option == "--replace-while") replace_name = value;
    else if (option == "--rewrite-while") rewrite_name = value;
    else if (option == "--keys-from") keys_from_name = value, delayed_keys = true;
    else return 2;
  }
  static platform::FileSystem fs = disk();
  fs.write = faulty_write;
  fs.read = faulty_read;
  fs.read_in_place = faulty_read_in_place;
  fs.open_document = faulty_open_document;
  platform::set_posix_rename(faulty_rename);
  updater::DriverSeams seams = updater::platform_seams();
  seams.fs = &fs;
  if (delayed_keys) seams.poll_key = late_poll_key;
  if (no_memory) seams.obtain_buffer = no_buffer;
  // What follows "--" is docupdate's own command line, its name in front.
  int rest = i < argc ? i : argc - 1;
  argv[rest] = argv[0];
  return updater::updater_main(argc - rest, argv + rest, seams);
}
