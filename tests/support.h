// Helpers for end-to-end tests: scratch directories, whole-file reads and
// writes, and running a program with given standard input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary area, removed with its
// contents when the value goes out of scope.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

bool write_file(const std::string& path, const Bytes& bytes);
bool write_file(const std::string& path, const std::string& text);
Bytes read_file(const std::string& path);
// The same as text.
std::string text_of(const std::string& path);
bool file_exists(const std::string& path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);

struct RunResult {
  int status = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;       // the signal that ended it, if any
  bool timed_out = false;
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs `program` with `args` in `cwd`, feeding `input` on standard input
// (then closing it). Kills it after `timeout_seconds`.
// `in_child`, when given, runs in the new process just before the program
// starts (to set a limit or a signal's disposition).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input = "",
                      int timeout_seconds = 20, const std::function<void()>& in_child = {});

// Starts `program` with `args` in `cwd` and returns at once: standard input
// from /dev/null, standard output into the file `out` (made or emptied;
// /dev/null when empty), standard error to /dev/null. -1 when it cannot.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::string& out = "",
                    const std::function<void()>& in_child = {});
// Starts `program` in `cwd` with the descriptor `log_fd` (1 or 2) on the
// file `log` (made or emptied), the other of the two on /dev/null, and
// standard input from a pipe that gets `input` and is then closed, or, with
// `keep_input`, is left open for more (*keep_input is its write end). A
// nonzero `ignored` signal is ignored from the start, as nohup does.
pid_t start_logged(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   int log_fd, const std::string& log, const std::string& input, int* keep_input = nullptr,
                   int ignored = 0);
// Waits for a started program; after `timeout_seconds` it is killed and
// *timed_out set. Returns the wait status; a failed start (no pid) fails the
// test and gives -1, no wait status of a program.
int wait_program(pid_t pid, int timeout_seconds, bool* timed_out = nullptr);

// The full path of an installed program (searched on PATH, then in the
// system directories), or "" when there is none.
std::string find_program(const std::string& name);

// Monotonic seconds, for tests that bound their own time.
double now_seconds();

// A file system mounted for a test at a fresh directory, unmounted (and the
// directory removed) when the value goes out of scope, whatever the test's
// outcome. `mounted` is false, with `why` saying what failed, when the
// mount could not be made: the test then skips.
struct Mount {
  Mount() = default;
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted = false;
  std::string point;
  std::string why;
  bool fuse = false;
};
// A tmpfs of `bytes` bytes (needs root).
void mount_tmpfs(Mount& m, size_t bytes);
// The FAT file system in the image file `image`, through fusefat.
void mount_fat_image(Mount& m, const std::string& image);

}  // namespace test_support
