// The file calls that docupdate makes for each document of a directory, with
// no conversion in between: the least that replacing every document with a
// backup costs on this file system, for the benchmark's table.
//
//   bench_replace_floor [--call-costs FILE]
//
// For every "*.doc" in the current directory, in byte order of the names:
// look for a NAME.$dc left behind (only when the directory's listing held
// that name), make the new file without a name in the directory, open and
// read the document, write its bytes to the new file unchanged, give it the
// document's mode, close the document, rename it to NAME.odc, link the new
// file under NAME, then print one report line. Exit status 1 at the first
// call that fails.
//
// With --call-costs, FILE gets one line of mean microseconds per document:
// "create rename link", the look for a left-behind file with the making of
// the new one, the rename and the link. Renames and links change the
// directory, which costs more than a small file's reads and writes; a plain
// copy of a tree makes one such change per file, a replacement with a
// backup two.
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
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

constexpr size_t BLOCK = 512 * 1024;  // the batch docupdate's file layer reads in

// Seconds spent in the directory-changing calls, summed over the documents.
struct CallCosts {
  double create = 0;
  double rename = 0;
  double link = 0;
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
    if (ends_with_doc(entry->d_name)) out->push_back(entry->d_name);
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

// Gives the file of `fd`, which has no name, the name `name`: straight from
// the descriptor where that is allowed, else through its /proc entry.
bool link_unnamed(int fd, const std::string& name) {
  if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool replace(const std::string& name, const std::set<std::string>& listed, std::vector<char>& block,
             CallCosts& costs) {
  const std::string stem = name.substr(0, name.size() - 4);
  const std::string temporary = stem + ".$dc";
  const std::string backup = stem + ".odc";
  double start = now();
  struct stat left;
  if (listed.count(temporary) != 0 && (lstat(temporary.c_str(), &left) == 0 || errno != ENOENT)) {
    return fail(temporary + " is there");
  }
  int out = open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  costs.create += now() - start;
  if (out < 0) return fail(temporary);
  int in = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (in < 0) return fail(name);
  struct stat st;
  if (!copy_all(in, out, block) || fstat(in, &st) != 0 || fchmod(out, st.st_mode & 07777) != 0) {
    return fail(name);
  }
  if (close(in) != 0) return fail(name);
  start = now();
  if (renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0) return fail(backup);
  const double renamed = now();
  costs.rename += renamed - start;
  if (!link_unnamed(out, name)) return fail(name);
  costs.link += now() - renamed;
  if (close(out) != 0) return fail(name);
  std::printf("%s: Updated.\n", name.c_str());
  return true;
}

bool write_costs(const char* path, const CallCosts& costs, size_t documents) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return fail(path);
  const double per = 1e6 / static_cast<double>(documents == 0 ? 1 : documents);
  std::fprintf(file, "%.1f %.1f %.1f\n", costs.create * per, costs.rename * per, costs.link * per);
  return std::fclose(file) == 0 || fail(path);
}

int run(const char* costs_path) {
  // One write per report, as a program writing to a screen makes them.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> names;
  std::set<std::string> listed;
  if (!documents(&names, &listed)) return 1;
  std::vector<char> block(BLOCK);
  CallCosts costs;
  for (const std::string& name : names) {
    if (!replace(name, listed, block, costs)) return 1;
  }
  std::fflush(stdout);
  if (costs_path != nullptr && !write_costs(costs_path, costs, names.size())) return 1;
  return 0;
}

}  // namespace bench

int main(int argc, char** argv) {
  const char* costs_path = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--call-costs") == 0) {
    costs_path = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: bench_replace_floor [--call-costs FILE]\n");
    return 2;
  }
  return bench::run(costs_path);
}
