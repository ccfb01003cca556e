// Runs one command and prints how long it took and how much memory it held:
//
//   bench_measure [--cd DIR] [--in FILE] [--out FILE] [--err FILE] -- PROGRAM ARGS...
//
// prints "SECONDS MAXRSS_KIB EXIT_STATUS" on one line. Standard input,
// output and error of the command are /dev/null unless given. The time is
// wall-clock time from just before the start to the end of the command; the
// memory is the command's own peak resident set, from wait4.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

struct Redirects {
  const char* cd = nullptr;
  const char* in = "/dev/null";
  const char* out = "/dev/null";
  const char* err = "/dev/null";
};

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// In the child: redirect one descriptor, or end the child.
void redirect(int fd, const char* path, int flags) {
  int opened = open(path, flags, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) {
    std::fprintf(stderr, "bench_measure: %s: %s\n", path, std::strerror(errno));
    _exit(127);
  }
  close(opened);
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_measure [--cd DIR] [--in FILE] [--out FILE] [--err FILE] -- "
               "PROGRAM ARGS...\n");
  return 2;
}

int run(int argc, char** argv) {
  Redirects r;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--cd") r.cd = argv[++i];
    else if (a == "--in") r.in = argv[++i];
    else if (a == "--out") r.out = argv[++i];
    else if (a == "--err") r.err = argv[++i];
    else return usage();
  }
  if (i >= argc) return usage();
  char** command = argv + i;

  double start = now_seconds();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench_measure: fork");
    return 1;
  }
  if (pid == 0) {
    if (r.cd && chdir(r.cd) != 0) {
      std::fprintf(stderr, "bench_measure: %s: %s\n", r.cd, std::strerror(errno));
      _exit(127);
    }
    redirect(0, r.in, O_RDONLY);
    redirect(1, r.out, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, r.err, O_WRONLY | O_CREAT | O_TRUNC);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_measure: wait4");
      return 1;
    }
  }
  double seconds = now_seconds() - start;
  int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, exit_status);
  return 0;
}

}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
