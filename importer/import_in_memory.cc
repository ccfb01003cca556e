#include "importer/import_in_memory.h"

#include "importer/file_insert.h"
#include "importer/importer_state.h"
#include "importer/main_flow.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace importer {

namespace {

// The input and the output lie on the in-memory disk; an inserted file, when
// inserts are read, comes from the real disk. Handles of the real disk are
// moved up by POSIX_HANDLE_BASE so that the two never meet.
constexpr platform::Handle POSIX_HANDLE_BASE = 1 << 24;
const char OUTPUT_NAME[] = "//import-in-memory-output";

bool inserts_from_disk = false;
// What is typed at the console: "continue" to each insert question when
// inserts are read, nothing (which answers "ignore") otherwise.
std::string answers;
size_t opens = 0;
size_t missing_inserts = 0;

const platform::FileSystem& mem() { return platform::memory_file_system(); }
const platform::FileSystem& disk() { return platform::posix_file_system(); }
bool on_disk(platform::Handle h) { return h >= POSIX_HANDLE_BASE; }
platform::Handle to_disk(platform::Handle h) { return h - POSIX_HANDLE_BASE; }

// The first open is the main input's. Every later one follows an insert
// question answered "continue": the file is looked for on the real disk as
// wsimport looks for it, and one that is not there reads as an empty file,
// which inserts nothing, as "ignore" would. So the only question ever asked
// is the insert question, and each open answers the next one.
platform::Handle hybrid_open_read(const char* path) {
  if (opens++ > 0 && inserts_from_disk) answers += 'c';
  if (platform::memory_file_exists(path)) return mem().open_read(path);
  if (!inserts_from_disk) return platform::NO_HANDLE;
  std::string name = path;
  platform::Handle h = open_insert(disk(), &name);
  if (h != platform::NO_HANDLE) return h + POSIX_HANDLE_BASE;
  std::string empty = "//missing-insert-" + std::to_string(++missing_inserts);
  platform::put_memory_file(empty, {});
  return mem().open_read(empty.c_str());
}

long hybrid_read(platform::Handle h, uint8_t* buffer, size_t count) {
  return on_disk(h) ? disk().read(to_disk(h), buffer, count) : mem().read(h, buffer, count);
}

bool hybrid_seek(platform::Handle h, long delta) {
  return on_disk(h) ? disk().seek_relative(to_disk(h), delta) : mem().seek_relative(h, delta);
}

bool hybrid_close(platform::Handle h) { return on_disk(h) ? disk().close(to_disk(h)) : mem().close(h); }

platform::FileSystem hybrid_file_system() {
  platform::FileSystem fs = mem();
  fs.open_read = hybrid_open_read;
  fs.read = hybrid_read;
  fs.seek_relative = hybrid_seek;
  fs.close = hybrid_close;
  fs.list_matching = nullptr;
  fs.read_in_place = nullptr;
  return fs;
}

}  // namespace

MemoryImport import_in_memory(const std::string& name, const uint8_t* data, size_t size, bool read_inserts) {
  MemoryImport result;
  platform::reset_memory_disk();
  platform::put_memory_file(name, std::vector<uint8_t>(data, data + size));
  inserts_from_disk = read_inserts;
  answers = read_inserts ? "c" : "";
  opens = 0;
  static platform::FileSystem fs;
  fs = hybrid_file_system();
  platform::console_redirect(&result.messages, &answers);
  Importer im;
  im.fs = &fs;
  obtain_work_areas(im);
  result.ok = !im.fatal && convert_file(im, name, OUTPUT_NAME);
  release_work_areas(im);
  platform::console_redirect(nullptr, nullptr);
  if (result.ok) result.document = platform::memory_file_bytes(OUTPUT_NAME);
  platform::reset_memory_disk();
  answers.clear();
  return result;
}

}  // namespace importer
