// The file operations on POSIX, keeping the semantics the document tools were
// built on: a delete refuses a read-only file, and a directory entry carries
// the old attribute bits. How a file takes another's place is told in
// file_system.h.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/buffered_file.h"
#include "platform/directory_search.h"
#include "platform/listed_names.h"
#include "platform/name_cut.h"
#include "platform/signals.h"
#include "platform/unnamed_file.h"

namespace platform {

namespace {

// Read-only is the owner's write bit, never access(): running as root,
// access() grants everything and a read-only backup would not survive.
bool read_only_mode(mode_t mode) { return (mode & S_IWUSR) == 0; }

uint8_t attributes_of(const std::string& name, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISREG(st.st_mode)) {
    attributes = ATTR_ARCHIVE;
    if (read_only_mode(st.st_mode)) attributes |= ATTR_READ_ONLY;
  } else if (S_ISDIR(st.st_mode)) {
    attributes = ATTR_DIRECTORY;
  } else {
    // Symbolic links, devices, FIFOs and sockets: never converted, so that a
    // link is never replaced by a plain file.
    attributes = ATTR_SYSTEM;
  }
  if (!name.empty() && name[0] == '.') attributes |= ATTR_HIDDEN;
  return attributes;
}

// A document open for its replacement, and what it was when opened.
struct OpenDocument {
  Handle handle = NO_HANDLE;
  struct stat opened;
};

// A file being written to replace `target`. `name` is its name on disk
// while it has one; the same name is kept for the termination handler in
// `doomed` (a name any signal that ends the program removes), readable there
// once `doomed_set` is.
struct Replacement {
  Handle handle = NO_HANDLE;
  bool direct = false;  // the target is a device or a FIFO, written as it is
  std::string target;
  std::string name;
};

constexpr size_t FILE_SLOTS = 4;

// Everything the file layer keeps between calls.
struct FileLayer {
  OpenDocument documents[FILE_SLOTS];
  Replacement replacements[FILE_SLOTS];
  char doomed[FILE_SLOTS][PATH_MAX];
  volatile sig_atomic_t doomed_set[FILE_SLOTS];
  bool signals_settled = false;
  int (*rename_over)(const char* from, const char* to) = ::rename;
  int (*sync_directory_fd)(int fd) = ::fsync;
};

FileLayer layer;

template <typename Slot>
Slot* slot_of(Slot (&slots)[FILE_SLOTS], Handle h) {
  for (Slot& s : slots) {
    if (s.handle == h) return &s;
  }
  return nullptr;
}

Handle open_path(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd >= 0 ? fd : NO_HANDLE;
  }
}

// After EINTR the descriptor is gone on Linux; retrying could close another.
bool close_fd(Handle h) { return ::close(h) == 0 || errno == EINTR; }

Handle posix_open_read(const char* path) {
  Handle h = open_path(path, O_RDONLY);
  attach_buffer(h, false);
  return h;
}

// Another run holds the lock: the document is in use. A file system without
// locks (some network mounts) is used without one; the check before the
// replacement still finds a document that another program changed.
Handle posix_open_document(const char* path, OpenOutcome* outcome) {
  *outcome = OpenOutcome::failed;
  OpenDocument* d = slot_of(layer.documents, NO_HANDLE);
  const Handle h = d == nullptr ? NO_HANDLE : open_path(path, O_RDWR);
  if (h == NO_HANDLE) return NO_HANDLE;
  int locked;
  do {
    locked = flock(h, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  const bool in_use = locked != 0 && errno == EWOULDBLOCK;
  if (in_use || fstat(h, &d->opened) != 0 || !S_ISREG(d->opened.st_mode)) {
    if (in_use) *outcome = OpenOutcome::in_use;
    close_fd(h);
    return NO_HANDLE;
  }
  d->handle = h;
  attach_buffer(h, false, d->opened.st_size);
  *outcome = OpenOutcome::opened;
  return h;
}

// --- replacements -----------------------------------------------------------

// The directory part of a path through its last "/" ("" for none).
std::string directory_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string directory_of(const std::string& path) {
  const std::string part = directory_part(path);
  return part.empty() ? "." : part;
}

// `path` followed through symbolic links to the file they lead to, which
// need not exist (then st_mode is 0); false past 40 links (a loop), when a
// link cannot be read, and for an empty name, which no file can take.
bool follow_links(const char* path, std::string* target, struct stat* st) {
  std::string at = path;
  if (at.empty()) {
    errno = ENOENT;
    return false;
  }
  for (int links = 0; links < 40; ++links) {
    if (lstat(at.c_str(), st) != 0) {
      st->st_mode = 0;
      *target = at;
      return errno == ENOENT;
    }
    if (!S_ISLNK(st->st_mode)) {
      *target = at;
      return true;
    }
    char to[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
    if (n < 0) return false;
    to[n] = '\0';
    at = to[0] == '/' ? std::string(to) : directory_part(at) + to;
  }
  errno = ELOOP;
  return false;
}

// Names that a termination signal removes: the partial files of this run
// that have names.
void remove_doomed() {
  for (size_t i = 0; i < FILE_SLOTS; ++i) {
    if (layer.doomed_set[i]) unlink(layer.doomed[i]);
  }
}

size_t slot_index(const Replacement& r) { return static_cast<size_t>(&r - layer.replacements); }

void set_name(Replacement& r, const std::string& name) {
  r.name = name;
  const size_t i = slot_index(r);
  layer.doomed_set[i] = 0;
  if (name.size() >= PATH_MAX) return;
  std::memcpy(layer.doomed[i], name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_release);
  layer.doomed_set[i] = 1;
  at_termination(remove_doomed);
}

// The replacement is done with: kept where it lies, or dropped (its name
// removed; without one it goes with its descriptor).
void end_replacement(Replacement& r, bool keep) {
  // A dropped name goes before the signal handler forgets it, so that a
  // signal in between cannot leave it.
  if (!keep && !r.name.empty()) unlink(r.name.c_str());
  layer.doomed_set[slot_index(r)] = 0;
  if (r.handle != NO_HANDLE) {
    detach_buffer(r.handle);
    close_fd(r.handle);
  }
  r = Replacement{};
}

// A name that may be taken: one the listing did not hold is surely free,
// and one that cannot be looked at counts as taken.
bool may_be_taken(const char* name) {
  struct stat st;
  return !surely_absent(name) && (lstat(name, &st) == 0 || errno != ENOENT);
}

// A new hidden name beside `path`: ".NAME.XXXXXX", with NAME cut short
// (between letters) where the whole would be longer than a name may be.
std::string hidden_beside(const std::string& path) {
  static std::minstd_rand random{static_cast<unsigned>(getpid())};
  char suffix[16];
  const int suffix_size = std::snprintf(suffix, sizeof suffix, ".%06x", static_cast<unsigned>(random() & 0xFFFFFF));
  const std::string directory = directory_part(path);
  const size_t room = NAME_MAX - 1 - static_cast<size_t>(suffix_size);
  return directory + "." + cut_name(path.substr(directory.size()), room) + suffix;
}

// `name`, or (null) a new hidden name beside the target.
std::string name_to_try(const Replacement& r, const char* name) {
  return name != nullptr ? std::string(name) : hidden_beside(r.target);
}

// A new file made under a name: `name`, or a hidden one of its own.
Handle create_named(Replacement& r, const char* name) {
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path = name_to_try(r, name);
    const Handle h = open_path(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (h != NO_HANDLE) {
      set_name(r, path);
      return h;
    }
    if (name != nullptr || errno != EEXIST) return NO_HANDLE;
  }
  return NO_HANDLE;
}

Handle posix_create_replacement(const char* path, const char* name) {
  if (!layer.signals_settled) {
    // A file-size limit fails the write (EFBIG) instead of ending the
    // program, so that the partial file goes as after any failed write.
    signal(SIGXFSZ, SIG_IGN);
    layer.signals_settled = true;
  }
  Replacement* r = slot_of(layer.replacements, NO_HANDLE);
  struct stat st;
  if (r == nullptr || !follow_links(path, &r->target, &st)) return NO_HANDLE;
  const bool exists = st.st_mode != 0;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
  } else if (name != nullptr && std::strlen(name) - directory_part(name).size() > NAME_MAX) {
    // The new file takes this name at the end: one that no file may have
    // would fail only after the whole conversion.
    errno = ENAMETOOLONG;
  } else if (exists && name == nullptr && S_ISREG(st.st_mode) && access(r->target.c_str(), W_OK) != 0) {
    // An output that may not be written is not replaced behind its back,
    // as writing it in place would not be allowed either.
    errno = EACCES;
  } else if (exists && !S_ISREG(st.st_mode)) {
    r->direct = true;
    r->handle = open_path(r->target.c_str(), O_WRONLY | O_TRUNC);
  } else if (name == nullptr || !may_be_taken(name)) {
    r->handle = open_unnamed(directory_of(r->target).c_str());
    if (r->handle == NO_HANDLE) r->handle = create_named(*r, name);
  } else {
    errno = EEXIST;
  }
  if (r->handle == NO_HANDLE) {
    *r = Replacement{};
    return NO_HANDLE;
  }
  // A replacement is likely to grow to the size of the file it replaces.
  attach_buffer(r->handle, true, S_ISREG(st.st_mode) ? st.st_size : -1);
  return r->handle;
}

// The replacement takes a name: `name`, or a hidden one of its own.
bool give_name(Replacement& r, const char* name) {
  if (!r.name.empty()) return true;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path = name_to_try(r, name);
    if (link_file(r.handle, nullptr, path.c_str())) {
      set_name(r, path);
      return true;
    }
    // Where a file without a name cannot be given one, later ones are
    // made with names.
    if (errno != EEXIST) note_unnamed_unnameable(r.handle);
    if (errno != EEXIST || name != nullptr) return false;
  }
  return false;
}

// The replacement's bytes are all written, and with `sync` on the disk.
bool make_durable(Replacement& r, bool sync) {
  if (buffered_flush(r.handle) != FLUSH_DONE) return false;
  return !sync || fdatasync(r.handle) == 0;
}

// The file of `fd` gets the permission bits (and owner and group, where
// allowed) of `source`. Owner and group first: changing them may clear the
// set-id bits, which the mode then puts back. A group that cannot be given
// takes the group bits with it, so that a document private to its group
// never becomes readable by another group. A file system without
// permissions (FAT; some network mounts) refuses the mode: no failure when
// the file is already readable and writable by no one the wanted bits leave
// out (FAT marks every file executable, which opens nothing to anyone).
bool give_permissions(Handle fd, const struct stat& source) {
  struct stat target;
  if (fstat(fd, &target) != 0) return false;
  mode_t mode = source.st_mode & 07777;
  if (target.st_uid != source.st_uid || target.st_gid != source.st_gid) {
    if (fchown(fd, source.st_uid, source.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), source.st_gid);
    if (fstat(fd, &target) != 0) return false;
    if (target.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    if (target.st_uid != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  }
  if ((target.st_mode & 07777) == mode || fchmod(fd, mode) == 0) return true;
  if (errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP) return false;
  return fstat(fd, &target) == 0 && (target.st_mode & 0666 & ~mode) == 0;
}

// The ordinary permissions of a new file: 0666 less the umask, with the
// owner and group the file was made with (a set-group-ID directory's group).
bool new_file_permissions(Handle fd, struct stat* st) {
  const mode_t mask = umask(0);
  umask(mask);
  if (fstat(fd, st) != 0) return false;
  st->st_mode = 0666 & ~mask;
  return true;
}

bool sync_directory(const std::string& directory) {
  const Handle h = open_path(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (h == NO_HANDLE) return false;
  const bool synced = layer.sync_directory_fd(h) == 0;
  close_fd(h);
  return synced;
}

bool posix_commit_replacement(Handle h, bool sync) {
  Replacement* r = slot_of(layer.replacements, h);
  if (r == nullptr) return false;
  if (r->direct) {
    const bool written = detach_buffer(h) && close_fd(h);
    r->handle = NO_HANDLE;
    end_replacement(*r, true);
    return written;
  }
  // What opening it for writing kept: the bits of the file there, if any.
  struct stat kept;
  const bool known = stat(r->target.c_str(), &kept) == 0 || new_file_permissions(h, &kept);
  bool done = known && make_durable(*r, sync) && give_permissions(h, kept) && give_name(*r, nullptr);
  // Closed whatever failed before, so that no descriptor is left behind.
  done = detach_buffer(h) && done;
  done = close_fd(h) && done;
  r->handle = NO_HANDLE;
  done = done && layer.rename_over(r->name.c_str(), r->target.c_str()) == 0;
  if (done) r->name.clear();
  const std::string target = r->target;
  end_replacement(*r, done);
  // The new file has the name by now, whatever the directory's sync says:
  // a failure there is told all the same, as the rename may not last.
  return done && (!sync || sync_directory(directory_of(target)));
}

// A rename that never replaces an existing file.
bool rename_named(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // The file system cannot rename without replacing (FAT through FUSE): test
  // for the target first; the gap between the test and the rename is the
  // price.
  struct stat st;
  if (lstat(to, &st) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

// What a file system without hard links answers a link.
bool no_links(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK;
}

// The document's name still leads to the file that was opened, and that file
// is as it was opened.
bool unchanged(const OpenDocument& d, const char* path) {
  struct stat now;
  struct stat named;
  return fstat(d.handle, &now) == 0 && stat(path, &named) == 0 && named.st_dev == d.opened.st_dev &&
         named.st_ino == d.opened.st_ino && now.st_size == d.opened.st_size &&
         now.st_mtim.tv_sec == d.opened.st_mtim.tv_sec && now.st_mtim.tv_nsec == d.opened.st_mtim.tv_nsec;
}

// The older backup may go: allowed, and a plain file the owner may write
// (a read-only one is kept, as a delete would refuse it).
bool backup_replaceable(const DocumentNames& n) {
  struct stat st;
  return n.backup_replaceable && lstat(n.backup, &st) == 0 && S_ISREG(st.st_mode) && !read_only_mode(st.st_mode);
}

enum class BackupLink : uint8_t { made, failed, no_links };

// `path` is another name of the document's file.
bool names_document(const OpenDocument& d, const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && st.st_dev == d.opened.st_dev && st.st_ino == d.opened.st_ino;
}

// The old file gains the backup name by a link. An older backup there is
// replaced in one step: the old file is linked under a hidden name beside
// it (".NAME.odc.new", or one of its own when that is another file), which
// is then renamed over it, so that the older backup stays until the new one
// is in place. A run killed between the two leaves the hidden link, which
// the next run over the document takes up. A file system without links
// (FAT) may first say that the name is taken, then that it cannot link.
BackupLink link_backup(const OpenDocument& d, const DocumentNames& n) {
  if (link_file(d.handle, n.document, n.backup)) return BackupLink::made;
  if (no_links(errno)) return BackupLink::no_links;
  if (errno != EEXIST) return BackupLink::failed;
  const std::string directory = directory_part(n.backup);
  const std::string usual = directory + "." + (n.backup + directory.size()) + ".new";
  // A run ended after the link: renaming one link of a file over another
  // would leave both.
  if (names_document(d, n.backup)) {
    if (names_document(d, usual)) unlink(usual.c_str());
    return BackupLink::made;
  }
  if (!backup_replaceable(n)) return BackupLink::failed;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string hidden = tries == 0 ? usual : hidden_beside(n.backup);
    bool linked = link_file(d.handle, n.document, hidden.c_str());
    int error = errno;
    if (!linked && error == EEXIST && names_document(d, hidden)) linked = true;
    if (linked && ::rename(hidden.c_str(), n.backup) != 0) {
      error = errno;
      unlink(hidden.c_str());
      linked = false;
    }
    if (linked) return BackupLink::made;
    if (no_links(error)) return BackupLink::no_links;
    // The usual name is longer than the backup's by ".new" and the dot in
    // front: a backup name near the longest a name may be takes a hidden
    // name cut to fit instead.
    if (error != EEXIST && !(tries == 0 && error == ENAMETOOLONG)) return BackupLink::failed;
  }
  return BackupLink::failed;
}

// Without hard links the old file is renamed to the backup name. An older
// backup there is renamed over where the file system can (there names
// differing only in letter case are one file), else removed first.
bool rename_backup(const DocumentNames& n) {
  if (rename_named(n.document, n.backup)) return true;
  if (errno != EEXIST || !backup_replaceable(n)) return false;
  if (::rename(n.document, n.backup) == 0) return true;
  return unlink(n.backup) == 0 && rename_named(n.document, n.backup);
}

// The converted file (private, complete, checked) takes the temporary name,
// only now, just before its rename over the document, so that a crash
// seldom leaves it there. From then on it is kept: a signal that ends the
// program leaves it. False with the outcome when the name is taken or
// cannot be given.
bool name_temporary(Replacement& r, const DocumentNames& n, InstallOutcome* failed) {
  if (!give_name(r, n.temporary)) {
    *failed = errno == EEXIST ? InstallOutcome::name_taken : InstallOutcome::write_failed;
    return false;
  }
  layer.doomed_set[slot_index(r)] = 0;
  return true;
}

// The converted file kept under the temporary name, the document as it is.
InstallOutcome keep_aside(Replacement& r, const DocumentNames& n) {
  InstallOutcome outcome = InstallOutcome::kept_aside;
  name_temporary(r, n, &outcome);
  return outcome;
}

// The old file takes the backup name, then the converted file the
// document's. Where there are hard links the old file's name goes to the
// backup by a link, so that the document's name keeps a file until the
// rename over it. Without them by a rename, and between the two renames the
// document's name has none; there the converted file has had its temporary
// name from the start. The signals that end the program are held from the
// backup's link through the last rename, so that a signal never leaves the
// backup made and the document not replaced.
InstallOutcome swap_in(Replacement& r, const OpenDocument& d, const DocumentNames& n) {
  hold_termination_signals();
  const BackupLink linked = link_backup(d, n);
  InstallOutcome outcome = InstallOutcome::kept_aside;
  if (name_temporary(r, n, &outcome)) {
    const bool backed_up = linked == BackupLink::made || (linked == BackupLink::no_links && rename_backup(n));
    if (backed_up && layer.rename_over(n.temporary, n.document) == 0) outcome = InstallOutcome::installed;
  }
  release_termination_signals();
  return outcome;
}

// All that can be done before the converted file takes a name comes first:
// its bytes on the disk, its permissions, the check that the document is as
// it was read. Its descriptor closes after the rename.
InstallOutcome install(Replacement& r, const OpenDocument& d, const DocumentNames& n) {
  if (!make_durable(r, n.sync) || !detach_buffer(r.handle)) return InstallOutcome::write_failed;
  // Without the sync the data still waits for its blocks, and the rename
  // over the document would have them found first (ext4 does, to keep a
  // crash from leaving an empty file), with the temporary name already
  // given: their writing is started now instead.
  if (!n.sync) sync_file_range(r.handle, 0, 0, SYNC_FILE_RANGE_WRITE);
  const bool permitted = give_permissions(r.handle, d.opened);
  if (r.name.empty() && may_be_taken(n.temporary)) return InstallOutcome::name_taken;
  if (!unchanged(d, n.document)) return InstallOutcome::changed;
  if (!permitted) return keep_aside(r, n);
  return swap_in(r, d, n);
}

bool posix_close(Handle h);

InstallOutcome posix_install_document(Handle converted, Handle document, const DocumentNames& names) {
  Replacement* r = slot_of(layer.replacements, converted);
  const OpenDocument* d = slot_of(layer.documents, document);
  InstallOutcome outcome = InstallOutcome::write_failed;
  if (r != nullptr && d != nullptr) outcome = install(*r, *d, names);
  // The converted file stays where the outcome says; the lock goes last.
  if (r != nullptr) {
    if (outcome == InstallOutcome::installed) r->name.clear();
    end_replacement(*r, outcome == InstallOutcome::kept_aside || outcome == InstallOutcome::installed);
  }
  posix_close(document);
  return outcome;
}

bool posix_sync_directory(const char* directory) {
  return sync_directory(directory[0] == '\0' ? "." : directory);
}

// --- the rest ---------------------------------------------------------------

bool posix_close(Handle h) {
  if (Replacement* r = slot_of(layer.replacements, h)) {
    const bool written = detach_buffer(h);
    end_replacement(*r, false);
    return written;
  }
  if (OpenDocument* d = slot_of(layer.documents, h)) d->handle = NO_HANDLE;
  const bool written = detach_buffer(h);
  return close_fd(h) && written;
}

bool posix_same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool posix_name_taken(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// All entries, or (with a pattern) those whose names match it: only they are
// looked at, so that a template that picks a few names from a large
// directory costs one look per name it picks.
bool list_entries(const char* directory, const std::string* pattern, std::vector<DirectoryEntry>* out) {
  out->clear();
  const char* name = (directory == nullptr || directory[0] == '\0') ? "." : directory;
  DIR* dir = opendir(name);
  if (dir == nullptr) return false;
  int dir_fd = dirfd(dir);
  start_listing(directory == nullptr ? "" : directory);
  bool whole = true;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    note_listed(entry->d_name);
    std::string entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (pattern != nullptr && !wildcard_match(*pattern, entry_name)) continue;
    struct stat st;
    // An entry that vanished since the directory was read is not there.
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out->push_back({entry_name, attributes_of(entry_name, st)});
  }
  closedir(dir);
  finish_listing(whole);
  std::sort(out->begin(), out->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

bool posix_list_directory(const char* directory, std::vector<DirectoryEntry>* out) {
  return list_entries(directory, nullptr, out);
}

bool posix_list_matching(const char* directory, const std::string& pattern,
                         std::vector<DirectoryEntry>* out) {
  return list_entries(directory, &pattern, out);
}

}  // namespace

void set_posix_rename(int (*rename_call)(const char* from, const char* to)) {
  layer.rename_over = rename_call != nullptr ? rename_call : ::rename;
}

void set_posix_directory_sync(int (*fsync_call)(int fd)) {
  layer.sync_directory_fd = fsync_call != nullptr ? fsync_call : ::fsync;
}

namespace {

bool take_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, the ones below being open.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return false;
    if (null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
  return true;
}

}  // namespace

const FileSystem& posix_file_system() {
  [[maybe_unused]] static const bool streams_taken = take_standard_streams();
  static const FileSystem fs = {
      .open_read = posix_open_read,
      .open_document = posix_open_document,
      .read = buffered_read,
      .write = buffered_write,
      .seek_relative = buffered_seek_relative,
      .close = posix_close,
      .create_replacement = posix_create_replacement,
      .commit_replacement = posix_commit_replacement,
      .install_document = posix_install_document,
      .sync_directory = posix_sync_directory,
      .same_file = posix_same_file,
      .name_taken = posix_name_taken,
      .list_directory = posix_list_directory,
      .flush = buffered_flush,
      .list_matching = posix_list_matching,
      .read_in_place = buffered_read_in_place,
      .write_room = buffered_write_room,
  };
  return fs;
}

}  // namespace platform
