// The file calls that docupdate makes for each document of a directory, with
// no conversion in between: the least that replacing every document with a
// backup costs on this file system, for the benchmark's table.
//
//   bench_replace_floor [--no-sync] [--call-costs FILE]
//
// The directory is listed, each "*.doc" entry looked at (its type and mode),
// then for every one, in byte order of the names, the steps of docupdate's
// atomic install: open the document and hold an advisory lock on it, look
// at its name (without following a symbolic link) and for a NAME.$dc left behind
// (only when the directory's listing held that name), make the new file
// without a name in the directory, read the document and write its bytes
// to the new file unchanged, flush its data to the disk (--no-sync: start
// writing it out), give it the document's mode, check that the document's
// name still refers to the file that was read and that this did not
// change, then with the termination signals held link the document under
// its backup name NAME.odc, give the new file the temporary name and
// rename it over the document, close both files and print one report line.
// After the last document the directory itself is synced (not with
// --no-sync). Exit status 1 at the first call that fails.
//
// With --call-costs, FILE gets one line of mean microseconds per document
// for the calls that change the directory or wait for the disk:
// "create=.. name=.. backup=.. rename=.. datasync=.." (with --no-sync,
// datasync is the start of the writing out), and the directory sync's
// microseconds in all as "dirsync=..". A plain copy of a tree makes one
// directory change per file; this install makes three.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <time.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

constexpr size_t BLOCK = 512 * 1024;  // the block docupdate's file layer reads in

// Seconds spent in each call that changes the directory or waits for the
// disk, summed over the documents.
struct CallCosts {
  double create = 0;
  double name = 0;
  double backup = 0;
  double rename = 0;
  double datasync = 0;
  double dirsync = 0;
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "bench_replace_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

bool ends_with_doc(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".doc") == 0;
}

bool documents(std::vector<std::string>* out, std::set<std::string>* all) {
  DIR* dir = opendir(".");
  if (dir == nullptr) return fail(".");
  while (dirent* entry = readdir(dir)) {
    all->insert(entry->d_name);
    struct stat st;
    if (ends_with_doc(entry->d_name) && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      out->push_back(entry->d_name);
    }
  }
  closedir(dir);
  std::sort(out->begin(), out->end());
  return true;
}

// Copies the whole of `in` to `out`, as one conversion pass would.
bool copy_all(int in, int out, std::vector<char>& block) {
  for (;;) {
    ssize_t got = read(in, block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (write(out, block.data(), static_cast<size_t>(got)) != got) return false;
    if (static_cast<size_t>(got) < block.size()) return true;
  }
}

// Gives the file of `fd` the name `name` through its /proc entry, as the
// file layer does: for the new file, which has none, and for the document,
// whose backup name it gains.
bool link_fd(int fd, const std::string& name) {
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Adds the seconds since `start` to `cost` and returns the time now.
double charge(double& cost, double start) {
  double t = now();
  cost += t - start;
  return t;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool replace(const std::string& name, const std::set<std::string>& listed, std::vector<char>& block,
             bool sync, CallCosts& costs) {
  const std::string stem = name.substr(0, name.size() - 4);
  const std::string temporary = stem + ".$dc";
  const std::string backup = stem + ".odc";
  int in = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (in < 0) return fail(name);
  struct stat read_from;
  if (flock(in, LOCK_EX | LOCK_NB) != 0 || fstat(in, &read_from) != 0) return fail(name);
  struct stat named;
  if (lstat(name.c_str(), &named) != 0) return fail(name);
  double t = now();
  struct stat left;
  if (listed.count(temporary) != 0 && (lstat(temporary.c_str(), &left) == 0 || errno != ENOENT)) {
    return fail(temporary + " is there");
  }
  int out = open(".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (out < 0) return fail(temporary);
  charge(costs.create, t);
  if (!copy_all(in, out, block)) return fail(name);
  t = now();
  if (sync ? fdatasync(out) != 0 : sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return fail(temporary);
  charge(costs.datasync, t);
  struct stat made;
  if (fstat(out, &made) != 0 || fchmod(out, read_from.st_mode & 07777) != 0) return fail(temporary);
  struct stat now_open;
  struct stat now_named;
  if (fstat(in, &now_open) != 0 || stat(name.c_str(), &now_named) != 0 || !same_file(read_from, now_open) ||
      now_named.st_ino != read_from.st_ino || now_named.st_dev != read_from.st_dev) {
    return fail(name + " changed");
  }
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &before);
  t = now();
  if (!link_fd(in, backup)) return fail(backup);
  t = charge(costs.backup, t);
  if (!link_fd(out, temporary)) return fail(temporary);
  t = charge(costs.name, t);
  if (rename(temporary.c_str(), name.c_str()) != 0) return fail(name);
  charge(costs.rename, t);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (close(out) != 0) return fail(temporary);
  if (close(in) != 0) return fail(name);
  std::printf("%s: Updated.\n", name.c_str());
  return true;
}

bool sync_directory(CallCosts& costs) {
  double t = now();
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return fail(".");
  close(dir);
  charge(costs.dirsync, t);
  return true;
}

bool write_costs(const char* path, const CallCosts& costs, size_t documents) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return fail(path);
  const double per = 1e6 / static_cast<double>(documents == 0 ? 1 : documents);
  std::fprintf(file, "create=%.1f name=%.1f backup=%.1f rename=%.1f datasync=%.1f dirsync=%.0f\n",
               costs.create * per, costs.name * per, costs.backup * per, costs.rename * per,
               costs.datasync * per, costs.dirsync * 1e6);
  return std::fclose(file) == 0 || fail(path);
}

int run(bool sync, const char* costs_path) {
  // One write per report, as a program writing to a screen makes them.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> names;
  std::set<std::string> listed;
  if (!documents(&names, &listed)) return 1;
  std::vector<char> block(BLOCK);
  CallCosts costs;
  for (const std::string& name : names) {
    if (!replace(name, listed, block, sync, costs)) return 1;
  }
  if (sync && !names.empty() && !sync_directory(costs)) return 1;
  std::fflush(stdout);
  if (costs_path != nullptr && !write_costs(costs_path, costs, names.size())) return 1;
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: bench_replace_floor [--no-sync] [--call-costs FILE]\n");
  return 2;
}

}  // namespace bench

int main(int argc, char** argv) {
  const char* costs_path = nullptr;
  bool sync = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-sync") == 0) {
      sync = false;
    } else if (std::strcmp(argv[i], "--call-costs") == 0 && i + 1 < argc) {
      costs_path = argv[++i];
    } else {
      return bench::usage();
    }
  }
  return bench::run(sync, costs_path);
}
