#include "tests/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

namespace {

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads into `seen` until `text` is there (never, when `text` is empty) or
// the deadline passes. True when the text was seen.
bool read_until_deadline(TerminalSession& session, const std::string& text, double deadline) {
  while (text.empty() || session.seen.find(text) == std::string::npos) {
    double left = deadline - now_seconds();
    if (left <= 0) return false;
    pollfd p = {session.master, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char buf[512];
    ssize_t n = read(session.master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    session.seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

TerminalSession::~TerminalSession() {
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

bool start_session(TerminalSession& session, const std::string& program,
                   const std::vector<std::string>& args, const std::string& cwd) {
  session.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (session.master < 0 || grantpt(session.master) != 0 || unlockpt(session.master) != 0) return false;
  const char* name = ptsname(session.master);
  if (name == nullptr) return false;
  const std::string slave_name = name;
  session.slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (session.slave < 0) return false;
  // Neither side is the program's to keep: it gets the terminal on 0, 1 and 2.
  fcntl(session.master, F_SETFD, FD_CLOEXEC);
  fcntl(session.slave, F_SETFD, FD_CLOEXEC);
  if (session.columns > 0) {
    winsize size{};
    size.ws_row = session.rows;
    size.ws_col = session.columns;
    if (ioctl(session.master, TIOCSWINSZ, &size) != 0) return false;
  }
  // Taken before the program exists, so it cannot have changed them yet.
  if (tcgetattr(session.slave, &session.before) != 0) return false;

  // Everything the child needs is made here: after fork it only calls
  // what is safe between fork and exec.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  session.child = fork();
  if (session.child == 0) {
    setsid();
    int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
    if (tty > 2) close(tty);
    if (session.background) {
      // The session's leader keeps the terminal's foreground; the program
      // runs in a process group of its own, as a shell's job started with &.
      pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        execv(program.c_str(), argv.data());
        _exit(127);
      }
      int status = 0;
      while (waitpid(job, &status, WUNTRACED) < 0) {
        if (errno != EINTR) _exit(126);
      }
      if (WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        _exit(STOPPED_STATUS);
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return session.child > 0;
}

bool send_keys(TerminalSession& session, const std::string& keys) {
  return write(session.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool read_until(TerminalSession& session, const std::string& text, double seconds) {
  return read_until_deadline(session, text, now_seconds() + seconds);
}

int wait_end(TerminalSession& session, double seconds) {
  if (session.child <= 0) return -1;
  double deadline = now_seconds() + seconds;
  while (now_seconds() < deadline) {
    int status = 0;
    if (waitpid(session.child, &status, WNOHANG) == session.child) {
      session.child = -1;
      read_until_deadline(session, "", now_seconds() + 0.2);  // the rest of its output
      if (WIFSIGNALED(status)) session.end_signal = WTERMSIG(status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reading on keeps the program from stopping on a full terminal.
    read_until_deadline(session, "", now_seconds() + 0.05);
  }
  return -1;
}

bool terminal_settings(const TerminalSession& session, termios& now) {
  return tcgetattr(session.slave, &now) == 0;
}

}  // namespace test_support
