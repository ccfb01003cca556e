#include "importer/import_in_memory.h"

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
// What is typed at the console: each question is answered as it is printed
// (take_print); nothing typed means "ignore" to every question.
std::string answers;

// Every message is kept; the insert question gets "continue" when inserts
// are read, the question after a file that cannot be opened gets "ignore".
void take_print(void* context, const std::string& text) {
  *static_cast<std::string*>(context) += text;
  if (!inserts_from_disk) return;
  if (text.find("c - continue") != std::string::npos) answers += 'c';
  if (text.find("u - use different") != std::string::npos) answers += 'i';
}

const platform::FileSystem& mem() { return platform::memory_file_system(); }
const platform::FileSystem& disk() { return platform::posix_file_system(); }
bool on_disk(platform::Handle h) { return h >= POSIX_HANDLE_BASE; }
platform::Handle to_disk(platform::Handle h) { return h - POSIX_HANDLE_BASE; }

platform::Handle hybrid_open_read(const char* path) {
  if (platform::memory_file_exists(path)) return mem().open_read(path);
  if (!inserts_from_disk) return platform::NO_HANDLE;
  platform::Handle h = disk().open_read(path);
  return h == platform::NO_HANDLE ? h : h + POSIX_HANDLE_BASE;
}

long hybrid_read(platform::Handle h, uint8_t* buffer, size_t count) {
  return on_disk(h) ? disk().read(to_disk(h), buffer, count) : mem().read(h, buffer, count);
}

bool hybrid_seek(platform::Handle h, long delta) {
  return on_disk(h) ? disk().seek_relative(to_disk(h), delta) : mem().seek_relative(h, delta);
}

bool hybrid_close(platform::Handle h) { return on_disk(h) ? disk().close(to_disk(h)) : mem().close(h); }

long hybrid_read_at(platform::Handle h, uint8_t* buffer, size_t count, uint64_t offset) {
  if (on_disk(h)) return disk().read_at ? disk().read_at(to_disk(h), buffer, count, offset) : -1;
  return mem().read_at ? mem().read_at(h, buffer, count, offset) : -1;
}

bool hybrid_list(const char* directory, std::vector<platform::DirectoryEntry>* out) {
  return inserts_from_disk ? disk().list_directory(directory, out) : mem().list_directory(directory, out);
}

platform::FileSystem hybrid_file_system() {
  platform::FileSystem fs = mem();
  fs.open_read = hybrid_open_read;
  fs.read = hybrid_read;
  fs.seek_relative = hybrid_seek;
  fs.close = hybrid_close;
  fs.list_directory = hybrid_list;
  fs.list_matching = nullptr;
  fs.read_in_place = nullptr;
  fs.read_at = hybrid_read_at;
  return fs;
}

}  // namespace

MemoryImport import_in_memory(const std::string& name, const uint8_t* data, size_t size, bool read_inserts) {
  MemoryImport result;
  platform::reset_memory_disk();
  platform::put_memory_file(name, std::vector<uint8_t>(data, data + size));
  inserts_from_disk = read_inserts;
  answers.clear();
  static platform::FileSystem fs;
  fs = hybrid_file_system();
  platform::console_redirect(&result.messages, &answers);
  platform::console_take_prints(take_print, &result.messages);
  Importer im;
  im.fs = &fs;
  obtain_work_areas(im);
  result.ok = !im.fatal && convert_file(im, name, OUTPUT_NAME);
  release_work_areas(im);
  platform::console_take_prints(nullptr, nullptr);
  platform::console_redirect(nullptr, nullptr);
  if (result.ok) result.document = platform::memory_file_bytes(OUTPUT_NAME);
  platform::reset_memory_disk();
  answers.clear();
  return result;
}

}  // namespace importer
