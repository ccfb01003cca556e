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

MemoryHandle* handle_of(Handle h) {
  if (h < FIRST_MEMORY_HANDLE) return nullptr;
  size_t i = static_cast<size_t>(h - FIRST_MEMORY_HANDLE);
  if (i >= disk().handles.size() || !disk().handles[i].open) return nullptr;
  return &disk().handles[i];
}

Handle new_handle(const std::string& path, std::shared_ptr<MemoryFile> file, bool readable,
                  bool writable) {
  disk().handles.push_back({path, std::move(file), 0, readable, writable, true, {}, {}});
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

// As the temporary file is made on POSIX: a writable plain file of the name
// is replaced by a new private one; anything else of the name makes it fail.
Handle memory_create(const char* path) {
  bool ok = !injected_failure(MemoryOp::create);
  auto existing = ok ? find(path) : nullptr;
  if (existing && (existing->kind != MemoryKind::regular || read_only(*existing))) ok = false;
  Handle h = NO_HANDLE;
  if (ok) {
    auto file = std::make_shared<MemoryFile>();
    file->mode = 0600;
    disk().files[path] = file;
    h = new_handle(path, file, false, true);
  }
  note("create", path, ok);
  return h;
}

// As the importer's output: an existing plain file is emptied in place.
Handle memory_create_output(const char* path) {
  bool ok = !injected_failure(MemoryOp::create_output);
  auto file = ok ? find(path) : nullptr;
  if (file && (file->kind != MemoryKind::regular || read_only(*file))) ok = false;
  Handle h = NO_HANDLE;
  if (ok) {
    if (file) {
      file->bytes.clear();
    } else {
      file = std::make_shared<MemoryFile>();
      disk().files[path] = file;
    }
    h = new_handle(path, file, false, true);
  }
  note("create_output", path, ok);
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

Handle memory_open_read_write(const char* path) {
  return open_existing(MemoryOp::open_read_write, "open_read_write", path, true);
}

long memory_read(Handle h, uint8_t* buffer, size_t count) {
  if (injected_failure(MemoryOp::read)) return -1;
  MemoryHandle* mh = handle_of(h);
  if (mh == nullptr || !mh->readable) return -1;
  const std::vector<uint8_t>& bytes = mh->file->bytes;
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
  if (disk().space_left >= 0) {
    n = std::min(n, static_cast<size_t>(disk().space_left));
    disk().space_left -= static_cast<long>(n);
  }
  std::vector<uint8_t>& bytes = mh->file->bytes;
  if (bytes.size() < mh->position + n) bytes.resize(mh->position + n, 0);
  if (n > 0) std::memcpy(bytes.data() + mh->position, buffer, n);
  mh->position += n;
  return static_cast<long>(n);
}

bool memory_seek_relative(Handle h, long delta) {
  if (injected_failure(MemoryOp::seek_relative)) return false;
  MemoryHandle* mh = handle_of(h);
  if (mh == nullptr) return false;
  if (delta < 0 && static_cast<size_t>(-delta) > mh->position) return false;
  mh->position = static_cast<size_t>(static_cast<long>(mh->position) + delta);
  return true;
}

bool memory_close(Handle h) {
  bool ok = !injected_failure(MemoryOp::close);
  MemoryHandle* mh = handle_of(h);
  std::string path = mh ? mh->path : std::to_string(h);
  // A failed close still gives the handle up, as on POSIX.
  if (mh != nullptr) mh->open = false;
  ok = ok && mh != nullptr;
  note("close", path, ok);
  return ok;
}

bool memory_remove(const char* path) {
  bool ok = !injected_failure(MemoryOp::remove);
  auto file = ok ? find(path) : nullptr;
  if (!file || file->kind == MemoryKind::directory ||
      (file->kind == MemoryKind::regular && read_only(*file))) {
    ok = false;
  }
  if (ok) disk().files.erase(path);
  note("remove", path, ok);
  return ok;
}

bool memory_rename(const char* from, const char* to) {
  bool ok = !injected_failure(MemoryOp::rename);
  auto file = ok ? find(from) : nullptr;
  if (!file || find(to)) ok = false;
  if (ok) {
    disk().files.erase(from);
    disk().files[to] = file;
  }
  note("rename", std::string(from) + " " + to, ok);
  return ok;
}

bool memory_copy_permissions(Handle from, Handle to) {
  bool ok = !injected_failure(MemoryOp::copy_permissions);
  MemoryHandle* a = handle_of(from);
  MemoryHandle* b = handle_of(to);
  ok = ok && a != nullptr && b != nullptr;
  if (ok) b->file->mode = a->file->mode;
  note("copy_permissions", ok ? a->path + " " + b->path : std::string("?"), ok);
  return ok;
}

bool memory_same_file(const char* a, const char* b) {
  if (injected_failure(MemoryOp::same_file)) return false;
  auto fa = find(a);
  return fa != nullptr && fa == find(b);
}

// The same-file question is asked every time, where the POSIX variant asks
// it only of a name it finds taken: the answer is the same (a free name is
// no other name of anything), and a failing same-file test can be injected
// into any conversion.
Handle memory_create_temporary(const char* path, const char* document) {
  if (document != nullptr && memory_same_file(path, document)) return NO_HANDLE;
  return memory_create(path);
}

bool memory_list_directory(const char* directory, std::vector<DirectoryEntry>* out) {
  out->clear();
  if (injected_failure(MemoryOp::list_directory)) return false;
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

void reset_memory_disk() { disk() = MemoryDisk{}; }

const FileSystem& memory_file_system() {
  static const FileSystem fs = {
      memory_create_temporary, memory_create_output,    memory_open_read,
      memory_open_read_write, memory_read,         memory_write,            memory_seek_relative,
      memory_close,         memory_remove,         memory_rename,           memory_copy_permissions,
      memory_same_file,     memory_list_directory,
      // Writes reach the in-memory file at once: nothing ever waits.
      [](Handle) { return FLUSH_DONE; },
      // No list_matching: the search picks from the whole listing, which
      // gives the same entries and keeps one operation to count and fail.
      nullptr, memory_read_in_place, memory_write_room,
  };
  return fs;
}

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
  disk().faults[static_cast<size_t>(op)] = {nth, times};
}

size_t open_memory_handles() {
  return static_cast<size_t>(std::count_if(disk().handles.begin(), disk().handles.end(),
                                           [](const MemoryHandle& h) { return h.open; }));
}

}  // namespace platform
