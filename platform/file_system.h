// The file operations both programs reach the disk through. Every program
// uses posix_file_system(); tests swap in a recording or failing variant.
//
// Files change hands in one way only: a new file is written beside the file
// it replaces (create_replacement), private and, where the file system can
// make one, without a name; once it is complete it takes the old file's name
// in one step (commit_replacement, or install_document for docupdate, which
// keeps the old file as the backup). The old file's name is never without a
// file, a failure or a termination signal leaves the old file as it was, and
// a replacement that is closed instead of committed is dropped.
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

// What open_document() found.
enum class OpenOutcome : uint8_t {
  opened,
  failed,  // missing, not a plain file, or not writable by us
  in_use,  // another program (another run) holds it: not touched
};

// The names of one document's replacement.
struct DocumentNames {
  const char* document = nullptr;
  const char* backup = nullptr;
  // Where the converted file lies when it cannot take the document's name.
  const char* temporary = nullptr;
  // An older file of the backup name may be replaced (never one this run made).
  bool backup_replaceable = true;
  // The converted file's bytes reach the disk before it takes the name.
  bool sync = true;
};

// What install_document() did. Both files are closed on return.
enum class InstallOutcome : uint8_t {
  installed,     // the converted file has the document's name, the old file the backup's
  write_failed,  // the converted file could not be made durable or closed: dropped
  name_taken,    // the temporary name is taken by another file: the converted file dropped
  changed,       // the document was changed or replaced since it was opened: dropped
  kept_aside,    // the converted file lies under the temporary name; the old file
                 // under its own name, or (without hard links) under the backup name
};

struct FileSystem {
  Handle (*open_read)(const char* path);
  // A document to be converted and replaced: opened for reading (and
  // writing: a file we may not write is refused, as a read-only file always
  // was) and locked against other runs (an advisory lock, held until it is
  // closed). What the file was when it was opened is kept, for
  // install_document() to compare.
  Handle (*open_document)(const char* path, OpenOutcome* outcome);
  // Bytes read (0 at the end), or -1 on failure.
  long (*read)(Handle h, uint8_t* buffer, size_t count);
  // Bytes written (fewer than asked on a full disk), or -1 on failure. The
  // bytes written to a replacement may wait in memory: flush() writes them
  // out and reports a failure that only then shows.
  long (*write)(Handle h, const uint8_t* buffer, size_t count);
  // Moves the file position by delta bytes from where it stands.
  bool (*seek_relative)(Handle h, long delta);
  // Of a replacement not committed: drops it, leaving the file it was to
  // replace as it was. False when written bytes may have been lost.
  bool (*close)(Handle h);

  // A new file, open for writing, private to its owner, that is to replace
  // `path` (followed through symbolic links to the file they lead to) and is
  // made in the same directory. It has no name where the file system can
  // make such files; elsewhere it is made under `name` (docupdate's
  // temporary name; null: a new hidden name of its own). Fails when `name`
  // is taken by any file, which is left alone: it may be the only converted
  // copy of an earlier run. A path that is not a plain file and not missing
  // (a device, a FIFO) is opened for writing as it is, and replaced by
  // nothing.
  Handle (*create_replacement)(const char* path, const char* name);
  // The replacement takes the name of the file it replaces, after its last
  // write and its close succeeded: with `sync`, its bytes reach the disk
  // first and the directory after. An existing file's permission bits (and
  // owner and group, where allowed) are kept; a new file gets the ordinary
  // ones (0666 less the umask). False on any failure: before the rename the
  // replacement is dropped and the old file keeps every byte; when only the
  // directory's sync failed, after the rename, the new file has the name,
  // which a crash may yet take back.
  bool (*commit_replacement)(Handle h, bool sync);
  // The document's replacement, in order: the converted file (a replacement
  // of the document) is made durable (with `sync`) and given the document's
  // permission bits; the document must still be the file that was opened,
  // unchanged (device, inode, size, modification time); the old file is
  // linked to the backup name (an older backup of that name, when allowed
  // and writable, replaced in one step); the converted file is named
  // `temporary`, at once renamed over the document's name, and closed.
  // Without hard links (FAT) the old file is renamed to the backup name
  // instead (over an older backup), and the document's name is empty until
  // the next rename, with termination signals held off. A permission copy that the file system cannot make
  // (no permissions there) is no failure when the converted file is already
  // open to no one the document is not.
  InstallOutcome (*install_document)(Handle converted, Handle document, const DocumentNames& names);
  // Makes the renames made in a directory ("" is the current one) durable.
  bool (*sync_directory)(const char* directory);

  // True when both names lead to one existing file (same device and inode).
  bool (*same_file)(const char* a, const char* b);
  // True when the name itself is there, whatever it is: a symbolic link is
  // not followed (one that leads nowhere is there all the same).
  bool (*name_taken)(const char* path);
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
  // a replacement, where the file system holds written bytes before they go
  // out: *bytes is pointed there, and a write() of bytes placed there takes
  // them without a copy. The room stays until the next call on h. Where it
  // cannot, *bytes is left as it is. May be left null.
  void (*write_room)(Handle h, size_t count, uint8_t** bytes) = nullptr;
};

// The real disk. Its first use also opens /dev/null as standard input,
// output or error where the program was started with one of them closed:
// otherwise the first file opened would take that number, and the
// program's messages or reports would be written into a document.
const FileSystem& posix_file_system();

// The fault seam of the real disk: the rename that gives a replacement the
// name it replaces (a document's, or the importer's output), for tests that
// make it fail or end the program right there. Null puts rename() back.
void set_posix_rename(int (*rename_call)(const char* from, const char* to));
// The same for the sync of a directory after the renames in it (fsync()).
void set_posix_directory_sync(int (*fsync_call)(int fd));

}  // namespace platform
