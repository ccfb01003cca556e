/*
 * Gives the end-to-end tests real directories, child processes and mounts to work with. A child is
 * either run to its end here, its two output streams gathered through pipes, or started and handed
 * back as a pid, which the caller then passes to wait_program so that it is reaped. In a child, a
 * setup step that fails ends it with status 126 and a failed execv with 127, so both reach the
 * test as ordinary exit statuses. A mount fills in a Mount step by step, and its destructor undoes
 * as much as was done; the FAT variant uses run_program for both mounting and unmounting.
 */
#include "tests/support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace test_support {

// mkdtemp writes the final name over the X's, so it gets a writable, NUL-terminated copy of the
// pattern. When it fails, path stays empty, which the destructor and make_mount_point both check.
ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/docconv-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path = buf.data();
}

ScratchDir::~ScratchDir() {
  if (path.empty()) return;
  std::error_code ec;
  // Give back write permission first so that read-only fixtures can go.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path, ec)) {
    // chmod follows symbolic links, so a link is skipped: otherwise the mode of its target,
    // perhaps outside the scratch directory, would change. A directory is visited before the
    // iterator descends into it, so one without read permission is opened up in time.
    if (!entry.is_symlink()) chmod(entry.path().c_str(), 0700);
  }
  std::filesystem::remove_all(path, ec);
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

bool write_file(const std::string& path, const std::string& text) {
  return write_file(path, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened gives empty Bytes, the same as an empty file; file_exists tells the
// two apart.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string text_of(const std::string& path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input, int timeout_seconds,
                      const std::function<void()>& in_child) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  // What fits in the pipe is in it before the program starts, as with
  // `printf ... | program`: a program that looks for waiting keys at its start
  // must not race the writer. The rest follows as the program reads.
  size_t written = 0;
  const int in_flags = fcntl(in_pipe[1], F_GETFL);
  // Nothing reads the pipe yet, so a blocking write of more than it holds would never return.
  // Without blocking, write takes what fits and its count becomes the starting offset for the loop
  // below.
  fcntl(in_pipe[1], F_SETFL, in_flags | O_NONBLOCK);
  if (!input.empty()) {
    const ssize_t w = write(in_pipe[1], input.data(), input.size());
    if (w > 0) written = static_cast<size_t>(w);
  }
  fcntl(in_pipe[1], F_SETFL, in_flags);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of the input's write end in particular: while it held that, its
    // own standard input would never reach end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // Runs after the redirection and the chdir, so it sees the program's own descriptors and
    // directory, and what it sets, such as a limit, carries over execv.
    if (in_child) in_child();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  // The parent gives up the child's ends. Were its copy of an output's write end left open, read
  // would never report end of file and the loop would run to the deadline.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A program may end without reading its input. The write then fails with EPIPE and closes in_fd
  // below, where the signal's default action would end the test process.
  signal(SIGPIPE, SIG_IGN);
  int in_fd = in_pipe[1];
  // Also true for empty input (0 == 0): the pipe is closed at once and the program reads end of
  // file.
  if (written == input.size()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  double deadline = now_seconds() + timeout_seconds;
  // The end of the loop is both outputs reaching end of file, not the program's exit, so a
  // descendant that keeps one of them open holds it until the deadline.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    double left = deadline - now_seconds();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // The added 1 rounds up: with 0.0004 s left the cast gives 0, and poll would return at once
    // and spin. After EINTR the revents are still the zeros set above, so the pass below does
    // nothing.
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        // End of file and a read error are treated alike. Setting the variable to -1 keeps the
        // closed descriptor out of the next poll and lets the loop end once both are -1.
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // Just one of the two fields is filled in: exit code 3 gives status 3 and signal 0, while a run
  // killed at the deadline gives status -1 and signal SIGKILL.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The pointers lead into program and args themselves, so both must outlive the vector and stay
// unchanged until execv.
static std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::string& out,
                    const std::function<void()>& in_child) {
  std::vector<char*> argv = argv_of(program, args);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    // Opened before the chdir, so a relative `out` is taken from the caller's directory and not
    // from `cwd`.
    int out_fd = out.empty() ? null_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || out_fd < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) _exit(126);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(null_fd, 2);
    if (in_child) in_child();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // -1 stands for a failed fork alone; a file, directory or program that could not be used shows
  // later as exit status 126 or 127 from wait_program.
  return pid;
}

pid_t start_logged(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   int log_fd, const std::string& log, const std::string& input, int* keep_input, int ignored) {
  int in_pipe[2];
  if (pipe(in_pipe) != 0) return -1;
  // Small enough for the pipe: in it before the program starts, so that a
  // program that ends without reading it cannot make the write fail. More
  // than the pipe holds is a fault of the test, not a wait for ever.
  const int in_flags = fcntl(in_pipe[1], F_GETFL);
  fcntl(in_pipe[1], F_SETFL, in_flags | O_NONBLOCK);
  if (!input.empty() && write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "input not sent";
  }
  fcntl(in_pipe[1], F_SETFL, in_flags);
  std::vector<char*> argv = argv_of(program, args);
  pid_t pid = fork();
  if (pid == 0) {
    int log_file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_fd = open("/dev/null", O_WRONLY);
    if (log_file < 0 || null_fd < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in_pipe[0], 0);
    // With log_fd 2 standard error goes to the log and standard output to /dev/null; any other
    // value is taken as 1 and does the reverse.
    dup2(log_fd == 2 ? null_fd : log_file, 1);
    dup2(log_fd == 2 ? log_file : null_fd, 2);
    close(in_pipe[0]);
    close(in_pipe[1]);
    // An ignored signal stays ignored across execv, whereas a handler would be reset to the
    // default.
    if (ignored != 0) signal(ignored, SIG_IGN);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) {
    close(in_pipe[1]);
    close(in_pipe[0]);
    return -1;
  }
  close(in_pipe[0]);
  signal(SIGPIPE, SIG_IGN);
  // With keep_input the caller owns the write end, and the program sees no end of file until it is
  // closed. On a return of -1 *keep_input is left untouched.
  if (keep_input != nullptr) {
    *keep_input = in_pipe[1];
  } else {
    close(in_pipe[1]);
  }
  return pid;
}

// The result is the raw wait status, to be taken apart with WIFEXITED and its like. *timed_out is
// only ever set to true, so the caller must start it at false.
int wait_program(pid_t pid, int timeout_seconds, bool* timed_out) {
  // A start that failed: -1 would wait for any child and kill every process.
  if (pid <= 0) {
    ADD_FAILURE() << "no program was started";
    return -1;
  }
  int status = 0;
  const double deadline = now_seconds() + timeout_seconds;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return status;
    if (now_seconds() > deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (timed_out != nullptr) *timed_out = true;
      return status;
    }
    usleep(500);
  }
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // An empty element is skipped and does not mean the current directory: for "/opt/bin::/bin"
    // the second pass has start == end. An unset PATH likewise yields an empty first element.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The mount point: a fresh directory of its own, so that it can go with
// the mount.
static bool make_mount_point(Mount& m) {
  ScratchDir place;
  if (place.path.empty()) {
    m.why = "no scratch directory";
    return false;
  }
  // Recorded before any mount is tried, so ~Mount removes the directory even when the mount fails.
  m.point = place.path;
  place.path.clear();  // kept: removed by ~Mount
  return true;
}

// The root of a mounted file system has a different device number from the directory above it; a
// plain directory shares its parent's.
static bool is_mount_point(const std::string& point) {
  struct stat inside, above;
  return stat(point.c_str(), &inside) == 0 && stat((point + "/..").c_str(), &above) == 0 &&
         inside.st_dev != above.st_dev;
}

void mount_tmpfs(Mount& m, size_t bytes) {
  if (geteuid() != 0) {
    m.why = "mounting a tmpfs needs root";
    return;
  }
  if (!make_mount_point(m)) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", m.point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    m.why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  m.mounted = true;
}

void mount_fat_image(Mount& m, const std::string& image) {
  const std::string fusefat = find_program("fusefat");
  if (fusefat.empty()) {
    m.why = "fusefat is not installed";
    return;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    m.why = "/dev/fuse cannot be used here";
    return;
  }
  if (!make_mount_point(m)) return;
  RunResult r = run_program(fusefat, {"-o", "rw+", image, m.point}, "", "", 20);
  if (r.status != 0 || !is_mount_point(m.point)) {
    m.why = "fusefat could not mount the image: " + r.err;
    return;
  }
  m.mounted = true;
  // Makes ~Mount unmount through fusermount instead of umount.
  m.fuse = true;
}

Mount::~Mount() {
  if (mounted) {
    // A file still open there keeps the mount busy for a moment; in the
    // end it is detached all the same.
    bool gone = false;
    // Up to 50 tries with 20 ms between them, so about a second of pauses before the mount is
    // detached.
    for (int attempt = 0; attempt < 50 && !gone; ++attempt) {
      if (fuse) {
        std::string fusermount = find_program("fusermount3");
        if (fusermount.empty()) fusermount = find_program("fusermount");
        gone = run_program(fusermount, {"-u", point}, "", "", 10).status == 0;
      } else {
        gone = umount(point.c_str()) == 0;
      }
      if (!gone) usleep(20000);
    }
    if (!gone) umount2(point.c_str(), MNT_DETACH);
  }
  // rmdir removes only an empty directory, so files of a file system that is still mounted there
  // cannot be deleted by this step.
  if (!point.empty()) rmdir(point.c_str());
}

}  // namespace test_support
