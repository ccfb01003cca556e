// An in-memory disk behind the FileSystem seam, for tests, fuzzers and tools
// that must not touch the real disk. It keeps the semantics of the POSIX
// variant that the document tools rely on (a replacement has no name until
// it takes one, an older backup that is read-only stays, entries carry the
// old attribute bits; `links` off stands for FAT) and can be told to fail on
// demand: the Nth call of an operation (each step of an installation is one),
// a disk that fills up (short writes), a read that fails.
//
// The seam is a record of plain function pointers without a context, so there
// is one in-memory disk per process: memory_disk(). Tests call
// reset_memory_disk() first, put files on it, hand memory_file_system() to the
// code under test and look at the files afterwards.
//
// Paths are names as given: "a.doc" and "dir/a.doc" are different files, and
// a directory entry is what lies after the last "/". No "." or ".."
// resolution is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

enum class MemoryKind : uint8_t {
  regular,
  directory,
  other,  // stands for a link, device, FIFO or socket: listed as system
};

struct MemoryFile {
  std::vector<uint8_t> bytes;
  unsigned mode = 0644;  // permission bits; owner write clear = read-only
  MemoryKind kind = MemoryKind::regular;
  unsigned long changes = 0;  // writes made to it: a rewrite in place shows here
  bool locked = false;        // a document open for its replacement (by us or another run)
};

// The operations of the seam, for counting calls and injecting faults.
enum class MemoryOp : uint8_t {
  create,            // create_replacement
  open_read,
  open_read_write,   // open_document
  read,
  write,
  seek_relative,
  close,
  sync,              // a replacement's bytes made durable
  copy_permissions,
  link,              // a replacement named, or the old file linked to the backup name
  remove,            // an older backup removed
  rename,            // a replacement renamed over the name it replaces
  same_file,
  list_directory,
  count_,
};
constexpr size_t MEMORY_OP_COUNT = static_cast<size_t>(MemoryOp::count_);

struct MemoryHandle {
  std::string path;                   // the name it was opened under
  std::shared_ptr<MemoryFile> file;   // survives a rename or delete of the name
  size_t position = 0;
  bool readable = false;
  bool writable = false;
  bool open = false;
  // Where read_in_place hands its blocks out: the handle's own bytes, kept
  // from one block to the next as a file layer's read-ahead would be.
  std::vector<uint8_t> held;
  // Where write_room hands its room out, to be written from as any bytes.
  std::vector<uint8_t> room;
  // A replacement: the name it replaces, the name it has (empty: none yet).
  bool replacement = false;
  std::string target;
  std::string name;
  // A document open for its replacement: its file's changes when opened.
  bool document = false;
  unsigned long opened_changes = 0;
};

struct MemoryFault {
  size_t first_call = 0;  // 1-based number of the first failing call; 0: none
  long times = 1;         // failing calls from there on; -1: every later call
};

struct MemoryDisk {
  // Names map to files; two names may share one file (link_memory_file).
  std::map<std::string, std::shared_ptr<MemoryFile>> files;
  // Handle h is handles[h - FIRST_HANDLE]; handles are never reused.
  std::vector<MemoryHandle> handles;
  // Calls made of each operation since the reset.
  size_t calls[MEMORY_OP_COUNT] = {};
  MemoryFault faults[MEMORY_OP_COUNT] = {};
  // Bytes the disk still takes, over all writes; a write beyond it writes what
  // fits and returns the smaller count (a full disk). -1: no limit.
  long space_left = -1;
  // Hard links and files without names; off, the disk behaves as FAT: a
  // replacement is named at once and the backup is made by a rename.
  bool links = true;
  // One line per call that changed or opened something: "create a.doc",
  // "link a.doc a.odc", "rename a.$dc a.doc", "open_read a.doc", ...
  std::vector<std::string> log;
};

constexpr Handle FIRST_MEMORY_HANDLE = 100;

MemoryDisk& memory_disk();
// Empties the disk: no files, no handles, no faults, counters at zero.
void reset_memory_disk();
const FileSystem& memory_file_system();

// Puts a plain file on the disk (replacing one of that name).
void put_memory_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     unsigned mode = 0644);
void put_memory_directory(const std::string& path);
// An entry of kind `other` (a link, device, ...), listed with the system bit.
void put_memory_special(const std::string& path);
// A new empty file of that name (replacing one), open for writing outside
// the seam: where a test of a converter writes what it then looks at.
Handle open_memory_output(const std::string& path);
// Gives `new_path` the same file as `existing` (a hard link); false if absent.
bool link_memory_file(const std::string& existing, const std::string& new_path);
bool memory_file_exists(const std::string& path);
// The bytes of a file; empty when there is none (see memory_file_exists).
std::vector<uint8_t> memory_file_bytes(const std::string& path);
// Names on the disk, sorted, directories included.
std::vector<std::string> memory_file_names();

// Makes calls nth, nth+1, ... (times of them; -1: all from nth on) of `op`
// fail, counted from the reset (1-based). Failing calls return what the POSIX
// variant returns on failure: NO_HANDLE, -1 or false; they change nothing.
void fail_memory_call(MemoryOp op, size_t nth, long times = 1);
// Open handles (not yet closed): a test can check nothing was left open.
size_t open_memory_handles();

}  // namespace platform
