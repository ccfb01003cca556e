/*
 * Implements the table of file operations over one static MemoryDisk, a map from names to shared
 * files plus a list of handles. An operation that can be told to fail counts its call and asks
 * whether a fault is due before it changes names or bytes. Since handles hold the file itself,
 * renames and deletes touch only the map. A replacement goes from creation through writes to a
 * commit, an installation or a close, each of which ends its handle. A document is locked from
 * open to close, and an installation compares its write count with the one at opening.
 */
#include "platform/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

MemoryDisk& disk() {
  static MemoryDisk the_disk;
  return the_disk;
}

// Counts the call and tells whether it is one of those told to fail.
bool injected_failure(MemoryOp op) {
  size_t i = static_cast<size_t>(op);
  // The call is counted before the check, so failed calls count too. With first_call 2 and times
  // 1, call 2 gives 2 - 2 = 0, below 1, and fails; call 3 gives 1 and goes through. A negative
  // `times` never runs out.
  size_t call = ++disk().calls[i];
  const MemoryFault& f = disk().faults[i];
  if (f.first_call == 0 || call < f.first_call) return false;
  return f.times < 0 || call - f.first_call < static_cast<size_t>(f.times);
}

void note(const char* op, const std::string& what, bool ok) {
  disk().log.push_back(std::string(op) + " " + what + (ok ? "" : " -> failed"));
}

std::shared_ptr<MemoryFile> find(const std::string& path) {
  auto it = disk().files.find(path);
  return it == disk().files.end() ? nullptr : it->second;
}

bool read_only(const MemoryFile& f) { return (f.mode & 0200) == 0; }

// The pointer leads into the handle vector, so it must not be kept over new_handle, whose
// push_back may move the elements. A closed handle gives null, just as an unknown number does.
MemoryHandle* handle_of(Handle h) {
  if (h < FIRST_MEMORY_HANDLE) return nullptr;
  size_t i = static_cast<size_t>(h - FIRST_MEMORY_HANDLE);
  if (i >= disk().handles.size() || !disk().handles[i].open) return nullptr;
  return &disk().handles[i];
}

Handle new_handle(const std::string& path, std::shared_ptr<MemoryFile> file, bool readable,
                  bool writable) {
  MemoryHandle h;
  h.path = path;
  h.file = std::move(file);
  h.readable = readable;
  h.writable = writable;
  h.open = true;
  disk().handles.push_back(std::move(h));
  return static_cast<Handle>(FIRST_MEMORY_HANDLE + disk().handles.size() - 1);
}

// Splits a path at its last "/" into directory and entry name.
void split(const std::string& path, std::string& directory, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.clear();
    name = path;
  } else {
    directory = path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

uint8_t attributes_of(const std::string& name, const MemoryFile& f) {
  uint8_t attributes = 0;
  switch (f.kind) {
    case MemoryKind::regular:
      attributes = ATTR_ARCHIVE;
      if (read_only(f)) attributes |= ATTR_READ_ONLY;
      break;
    case MemoryKind::directory:
      attributes = ATTR_DIRECTORY;
      break;
    case MemoryKind::other:
      attributes = ATTR_SYSTEM;
      break;
  }
  if (!name.empty() && name[0] == '.') attributes |= ATTR_HIDDEN;
  return attributes;
}

// As on POSIX: without a name until it takes one, unless the disk has no
// links (FAT), where it is made under `name` at once; a taken name, any
// file's, makes it fail.
Handle memory_create_replacement(const char* path, const char* name) {
  bool ok = !injected_failure(MemoryOp::create);
  auto existing = ok ? find(path) : nullptr;
  if (existing && existing->kind == MemoryKind::directory) ok = false;
  if (name != nullptr && find(name)) ok = false;
  Handle h = NO_HANDLE;
  if (ok) {
    auto file = std::make_shared<MemoryFile>();
    file->mode = 0600;
    h = new_handle(path, file, false, true);
    MemoryHandle& mh = disk().handles.back();
    mh.replacement = true;
    mh.target = path;
    // Map and handle share the file, so writes show under the name at once. With no name given,
    // the one for out.doc is out.doc~.
    if (!disk().links) {
      mh.name = name != nullptr ? name : std::string(path) + "~";
      disk().files[mh.name] = file;
    }
  }
  note("create", path, ok);
  return h;
}

Handle open_existing(MemoryOp op, const char* op_name, const char* path, bool writable) {
  bool ok = !injected_failure(op);
  auto file = ok ? find(path) : nullptr;
  // Read-only files refuse writing as they do for a user who is not root.
  if (!file || file->kind != MemoryKind::regular || (writable && read_only(*file))) ok = false;
  Handle h = ok ? new_handle(path, file, true, writable) : NO_HANDLE;
  note(op_name, path, ok);
  return h;
}

Handle memory_open_read(const char* path) {
  return open_existing(MemoryOp::open_read, "open_read", path, false);
}

Handle memory_open_document(const char* path, OpenOutcome* outcome) {
  auto file = find(path);
  // The lock is tested before open_existing, so an in-use refusal is logged but not counted as a
  // call, and shifts no fault.
  if (file && file->locked) {
    *outcome = OpenOutcome::in_use;
    note("open_document", std::string(path) + " in use", false);
    return NO_HANDLE;
  }
  Handle h = open_existing(MemoryOp::open_read_write, "open_document", path, true);
  *outcome = h == NO_HANDLE ? OpenOutcome::failed : OpenOutcome::opened;
  if (h != NO_HANDLE) {
    MemoryHandle& mh = *handle_of(h);
    mh.document = true;
    // memory_install compares this number with the file's count later; a write through another
    // handle in between makes them differ.
    mh.opened_changes = mh.file->changes;
    mh.file->locked = true;
  }
  return h;
}

long memory_read(Handle h, uint8_t* buffer, size_t count) {
  if (injected_failure(MemoryOp::read)) return -1;
  MemoryHandle* mh = handle_of(h);
  if (mh == nullptr || !mh->readable) return -1;
  const std::vector<uint8_t>& bytes = mh->file->bytes;
  // A seek may leave the position past the end; without this test the subtraction below would wrap
  // to a huge size. Of 5 bytes at position 1, a request for 8 gets 4.
  if (mh->position >= bytes.size()) return 0;
  size_t n = std::min(count, bytes.size() - mh->position);
  std::memcpy(buffer, bytes.data() + mh->position, n);
  mh->position += n;
  return static_cast<long>(n);
}

// A read counted and failed as any other, into bytes of the handle's own.
long memory_read_in_place(Handle h, size_t count, uint8_t** bytes) {
  MemoryHandle* mh = handle_of(h);
  if (mh == nullptr) return memory_read(h, *bytes, count);
  if (mh->held.size() < count) mh->held.resize(count);
  long got = memory_read(h, mh->held.data(), count);
  if (got >= 0) *bytes = mh->held.data();
  return got;
}

void memory_write_room(Handle h, size_t count, uint8_t** bytes) {
  MemoryHandle* mh = handle_of(h);
  if (mh == nullptr || !mh->writable) return;
  if (mh->room.size() < count) mh->room.resize(count);
  *bytes = mh->room.data();
}

long memory_write(Handle h, const uint8_t* buffer, size_t count) {
  if (injected_failure(MemoryOp::write)) return -1;
  MemoryHandle* mh = handle_of(h);
  if (mh == nullptr || !mh->writable) return -1;
  size_t n = count;
  // The limit is charged for each byte written, even for bytes that overwrite old ones. With 3
  // left, three writes of 2 return 2, 1 and 0.
  if (disk().space_left >= 0) {
    n = std::min(n, static_cast<size_t>(disk().space_left));
    disk().space_left -= static_cast<long>(n);
  }
  std::vector<uint8_t>& bytes = mh->file->bytes;
  ++mh->file->changes;
  if (bytes.size() < mh->position + n) bytes.resize(mh->position + n, 0);
  if (n > 0) std::memcpy(bytes.data() + mh->position, buffer, n);
  mh->position += n;
  return static_cast<long>(n);
}

bool memory_seek_relative(Handle h, long delta) {
  if (injected_failure(MemoryOp::seek_relative)) return false;
  MemoryHandle* mh = handle_of(h);
  if (mh == nullptr) return false;
  // Going back before the start is refused and leaves the position alone; going forward past the
  // end is allowed, and memory_read then returns 0.
  if (delta < 0 && static_cast<size_t>(-delta) > mh->position) return false;
  mh->position = static_cast<size_t>(static_cast<long>(mh->position) + delta);
  return true;
}

// A replacement that is closed instead of committed goes, with its name.
bool memory_close(Handle h) {
  bool ok = !injected_failure(MemoryOp::close);
  MemoryHandle* mh = handle_of(h);
  std::string path = mh ? mh->path : std::to_string(h);
  // A failed close still gives the handle up, as on POSIX.
  if (mh != nullptr) {
    mh->open = false;
    if (mh->document) mh->file->locked = false;
    if (mh->replacement && !mh->name.empty()) disk().files.erase(mh->name);
  }
  ok = ok && mh != nullptr;
  note("close", path, ok);
  return ok;
}

// One step of an installation, counted and failed on demand, and logged.
bool step(MemoryOp op, const char* op_name, const std::string& what, bool ok = true) {
  // The fault check stands first in the &&, so the call is counted even when `ok` is already
  // false. Callers work out `ok` beforehand and change names only after a true result.
  ok = !injected_failure(op) && ok;
  note(op_name, what, ok);
  return ok;
}

bool memory_remove_writable(const std::string& path) {
  auto file = find(path);
  const bool removable = file && file->kind == MemoryKind::regular && !read_only(*file);
  if (!step(MemoryOp::remove, "remove", path, removable)) return false;
  disk().files.erase(path);
  return true;
}

// A rename over whatever has the name `to` (replacing), or (`replace`
// false) never over another file.
bool memory_move(const std::string& from, const std::string& to, bool replace) {
  auto file = find(from);
  if (!step(MemoryOp::rename, "rename", from + " " + to, file && (replace || !find(to)))) return false;
  // Erasing first matters when both names are the same: the other order would lose the entry. A
  // file that had the name `to` lives on only through its handles or other links.
  disk().files.erase(from);
  disk().files[to] = file;
  return true;
}

// The replacement takes a name: false when it is taken.
bool memory_give_name(MemoryHandle& r, const std::string& name) {
  if (!r.name.empty()) return true;
  if (!step(MemoryOp::link, "link", "(new) " + name, !find(name))) return false;
  disk().files[name] = r.file;
  r.name = name;
  return true;
}

// The order decides the outcome when several things go wrong: failures up to the close give
// write_failed or name_taken, then a changed document is reported, and only then do refused
// permissions or a failed backup leave the converted file aside. No step before the backup touches
// the document or its name.
InstallOutcome memory_install(MemoryHandle& r, MemoryHandle& d, const DocumentNames& n) {
  if (n.sync && !step(MemoryOp::sync, "sync", r.target)) return InstallOutcome::write_failed;
  const bool permitted = step(MemoryOp::copy_permissions, "copy_permissions", d.path + " " + r.target);
  if (permitted) r.file->mode = d.file->mode;
  if (!memory_give_name(r, n.temporary)) {
    // A fault in the link step fails with the name still free, which is told apart here from a
    // taken one.
    return find(n.temporary) ? InstallOutcome::name_taken : InstallOutcome::write_failed;
  }
  r.open = false;
  if (!step(MemoryOp::close, "close", r.name)) return InstallOutcome::write_failed;
  // Two tests: the name must still lead to the same file object, and that object must have seen no
  // write since opening. A file put there afresh fails the first, a rewrite in place (count 0 to
  // 1) the second.
  if (find(n.document) != d.file || d.file->changes != d.opened_changes) return InstallOutcome::changed;
  if (!permitted) return InstallOutcome::kept_aside;
  const std::string backup = n.backup;
  // With links the document's name keeps its file until the final rename; without them it has none
  // between this move and that one.
  auto name_backup = [&] {
    if (!disk().links) return memory_move(n.document, backup, false);
    if (!step(MemoryOp::link, "link", d.path + " " + backup, !find(backup))) return false;
    disk().files[backup] = d.file;
    return true;
  };
  bool backed_up = name_backup();
  // One retry, and only when an older backup holds the name: a fault with the backup name still
  // free is not tried again.
  if (!backed_up && find(backup) && n.backup_replaceable && memory_remove_writable(backup)) backed_up = name_backup();
  if (!backed_up || !memory_move(n.temporary, n.document, true)) return InstallOutcome::kept_aside;
  r.name.clear();
  return InstallOutcome::installed;
}

InstallOutcome memory_install_document(Handle converted, Handle document, const DocumentNames& names) {
  MemoryHandle* r = handle_of(converted);
  MemoryHandle* d = handle_of(document);
  InstallOutcome outcome = InstallOutcome::write_failed;
  if (r != nullptr && r->replacement && d != nullptr && d->document) outcome = memory_install(*r, *d, names);
  if (r != nullptr) {
    const bool keep = outcome == InstallOutcome::installed || outcome == InstallOutcome::kept_aside;
    // After name_taken the replacement's own name is empty, so the other file under that name is
    // not erased.
    if (!keep && !r->name.empty()) disk().files.erase(r->name);
    r->name.clear();
    r->open = false;
  }
  if (d != nullptr && d->open) memory_close(document);
  return outcome;
}

// The output takes its name; an existing file's mode is kept.
bool memory_commit_replacement(Handle h, bool sync) {
  MemoryHandle* r = handle_of(h);
  if (r == nullptr || !r->replacement) return false;
  // Each step runs only if those before it succeeded, so a failure leaves the later counters as
  // they were. The mode goes from the 0600 of creation to that of the file being replaced, or to
  // 0644 for a new one.
  bool ok = !sync || step(MemoryOp::sync, "sync", r->target);
  auto existing = find(r->target);
  ok = ok && step(MemoryOp::copy_permissions, "copy_permissions", r->target);
  if (ok) r->file->mode = existing ? existing->mode : 0644;
  ok = ok && memory_give_name(*r, r->target + "~") && step(MemoryOp::close, "close", r->name);
  ok = ok && memory_move(r->name, r->target, true);
  if (!ok && !r->name.empty()) disk().files.erase(r->name);
  r->name.clear();
  r->open = false;
  return ok;
}

bool memory_sync_directory(const char* directory) {
  note("sync_directory", directory, true);
  return true;
}

bool memory_same_file(const char* a, const char* b) {
  if (injected_failure(MemoryOp::same_file)) return false;
  auto fa = find(a);
  // Files are the same by identity, not by equal bytes. The null test keeps two missing names from
  // counting as one file.
  return fa != nullptr && fa == find(b);
}

bool memory_name_taken(const char* path) { return find(path) != nullptr; }

bool memory_list_directory(const char* directory, std::vector<DirectoryEntry>* out) {
  out->clear();
  if (injected_failure(MemoryOp::list_directory)) return false;
  // The name sub/ becomes sub, while "." and the empty name both mean the top, which has no entry
  // of its own to look up.
  std::string wanted = directory == nullptr ? "" : directory;
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  if (wanted == ".") wanted.clear();
  if (!wanted.empty()) {
    auto dir = find(wanted);
    if (!dir || dir->kind != MemoryKind::directory) return false;
  }
  for (const auto& [path, file] : disk().files) {
    std::string parent;
    std::string name;
    split(path, parent, name);
    if (parent == wanted && !name.empty()) out->push_back({name, attributes_of(name, *file)});
  }
  std::sort(out->begin(), out->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

MemoryDisk& memory_disk() { return disk(); }

// Handle numbers start again at 100, so a handle kept over a reset may lead to a new file.
void reset_memory_disk() { disk() = MemoryDisk{}; }

const FileSystem& memory_file_system() {
  static const FileSystem fs = {
      .open_read = memory_open_read,
      .open_document = memory_open_document,
      .read = memory_read,
      .write = memory_write,
      .seek_relative = memory_seek_relative,
      .close = memory_close,
      .create_replacement = memory_create_replacement,
      .commit_replacement = memory_commit_replacement,
      .install_document = memory_install_document,
      .sync_directory = memory_sync_directory,
      .same_file = memory_same_file,
      .name_taken = memory_name_taken,
      .list_directory = memory_list_directory,
      // Writes reach the in-memory file at once: nothing ever waits.
      .flush = [](Handle) { return FLUSH_DONE; },
      // No list_matching: the search picks from the whole listing, which
      // gives the same entries and keeps one operation to count and fail.
      .list_matching = nullptr,
      .read_in_place = memory_read_in_place,
      .write_room = memory_write_room,
  };
  return fs;
}

// A new file object replaces the old entry, so handles opened before keep the old bytes, and the
// installation of a document opened before finds it changed.
void put_memory_file(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = bytes;
  file->mode = mode;
  disk().files[path] = file;
}

void put_memory_directory(const std::string& path) {
  auto file = std::make_shared<MemoryFile>();
  file->kind = MemoryKind::directory;
  file->mode = 0755;
  disk().files[path] = file;
}

void put_memory_special(const std::string& path) {
  auto file = std::make_shared<MemoryFile>();
  file->kind = MemoryKind::other;
  disk().files[path] = file;
}

Handle open_memory_output(const std::string& path) {
  auto file = std::make_shared<MemoryFile>();
  disk().files[path] = file;
  return new_handle(path, file, false, true);
}

bool link_memory_file(const std::string& existing, const std::string& new_path) {
  auto file = find(existing);
  if (!file) return false;
  disk().files[new_path] = file;
  return true;
}

bool memory_file_exists(const std::string& path) { return find(path) != nullptr; }

std::vector<uint8_t> memory_file_bytes(const std::string& path) {
  auto file = find(path);
  return file ? file->bytes : std::vector<uint8_t>{};
}

std::vector<std::string> memory_file_names() {
  std::vector<std::string> names;
  for (const auto& entry : disk().files) names.push_back(entry.first);
  return names;
}

void fail_memory_call(MemoryOp op, size_t nth, long times) {
  // A later call for the same operation replaces the earlier fault. `nth` is compared with the
  // running count, so a number already passed has no effect when `times` is 1.
  disk().faults[static_cast<size_t>(op)] = {nth, times};
}

size_t open_memory_handles() {
  return static_cast<size_t>(std::count_if(disk().handles.begin(), disk().handles.end(),
                                           [](const MemoryHandle& h) { return h.open; }));
}

}  // namespace platform
