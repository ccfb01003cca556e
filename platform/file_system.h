// The file operations both programs reach the disk through. Every program
// uses posix_file_system(); tests swap in a recording or failing variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using Handle = int;
constexpr Handle NO_HANDLE = -1;

// Attribute bits of a directory entry, as the document tools have always
// known them.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

struct DirectoryEntry {
  std::string name;
  uint8_t attributes = 0;
};

// What flush() found of the bytes that earlier writes left waiting.
constexpr int FLUSH_DONE = 0;     // all of them reached the file
constexpr int FLUSH_FAILED = -1;  // a write failed
constexpr int FLUSH_SHORT = 1;    // the disk filled up (a short write)

struct FileSystem {
  // Creates (or empties) a file for writing, private to its owner: the
  // updater's temporary file for `document`, which gets its document's
  // permissions later. A name that is another name of the document itself
  // is left alone and the create fails (making it would empty the
  // document); a null `document` asks no such question. The file may have
  // no name on disk until it is renamed: it then has it by the time a
  // rename of it or of `document` fails, or copy_permissions() to it
  // fails, and remove() of its name drops it. So a failure met above this
  // layer must reach it as such a call.
  Handle (*create_temporary)(const char* path, const char* document);
  // Creates (or empties) a file for writing with the ordinary permissions a
  // new file gets (0666 less the umask): the importer's output.
  Handle (*create_output)(const char* path);
  Handle (*open_read)(const char* path);
  Handle (*open_read_write)(const char* path);
  // Bytes read (0 at the end), or -1 on failure.
  long (*read)(Handle h, uint8_t* buffer, size_t count);
  // Bytes written (fewer than asked on a full disk), or -1 on failure. The
  // bytes of a file made by create_temporary() or create_output() may wait in memory:
  // flush() writes them out and reports a failure that only then shows, and
  // so does close().
  long (*write)(Handle h, const uint8_t* buffer, size_t count);
  // Moves the file position by delta bytes from where it stands.
  bool (*seek_relative)(Handle h, long delta);
  bool (*close)(Handle h);
  // Refuses a read-only file (owner write bit clear).
  bool (*remove)(const char* path);
  // Never replaces an existing file.
  bool (*rename)(const char* from, const char* to);
  // Gives `to` the permission bits (and owner, where allowed) of `from`: of
  // a file opened by open_read_write() and read to its end, those it had
  // when the end was found.
  bool (*copy_permissions)(Handle from, Handle to);
  // True when both names lead to one existing file (same device and inode).
  bool (*same_file)(const char* a, const char* b);
  // Entries of a directory ("" is the current one) with their attributes,
  // in byte order of their names; false when the directory cannot be read.
  bool (*list_directory)(const char* directory, std::vector<DirectoryEntry>* out);
  // Writes out what earlier writes to h left waiting: FLUSH_DONE, or the
  // failure of those writes (a failed write, a full disk). May be left null
  // by a file system whose writes never wait.
  int (*flush)(Handle h) = nullptr;
  // The entries of a directory whose names match a wildcard pattern (the
  // rules of wildcard_match()), as list_directory() gives them; an entry
  // that does not match is never looked at. May be left null: the search
  // then picks the matching entries from the whole listing.
  bool (*list_matching)(const char* directory, const std::string& pattern,
                        std::vector<DirectoryEntry>* out) = nullptr;
  // read() without the copy: up to `count` bytes (a block of a few KiB) of
  // a file opened for reading, handed out where the file system holds them
  // by pointing *bytes there, with room for `count` bytes; they stay until
  // the next call on h. The caller may change the bytes it is done with
  // (a seek back into changed bytes may read them as changed). Where it
  // cannot hand them out, it reads into the `count` bytes *bytes points at
  // on entry. Returns what read() returns. May be left null: the caller
  // reads.
  long (*read_in_place)(Handle h, size_t count, uint8_t** bytes) = nullptr;
  // Room for the next `count` bytes (a block of a few KiB) to be written to
  // a file made by create_temporary() or create_output(), where the file system holds
  // written bytes before they go out: *bytes is pointed there, and a write()
  // of bytes placed there takes them without a copy. The room stays until
  // the next call on h. Where it cannot, *bytes is left as it is. May be
  // left null.
  void (*write_room)(Handle h, size_t count, uint8_t** bytes) = nullptr;
};

const FileSystem& posix_file_system();

}  // namespace platform
