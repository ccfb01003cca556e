// New files made in a directory without a name (O_TMPFILE), which take one
// by a hard link once they are complete. The updater's temporary file is one
// where it can be: replacing a document then changes the directory twice
// (the old file's rename to the backup, the link of the new one under the
// document's name) instead of three times, and a run that is killed while it
// converts leaves nothing behind.
//
// Whether a file system can do both is found out on its first such file,
// which is named at once (note_unnamed_outcome); until then, and where it
// cannot, the caller makes its files with names as before.
#pragma once

namespace platform {

struct UnnamedFile {
  int fd = -1;          // -1: none was made
  bool proven = false;  // files of this file system have taken names in this run
};

// A new file, open for writing with mode 0600 (less the umask), in the
// directory that `name` lies in. None (fd -1) where the file system cannot
// make one or was found unable to give one a name.
UnnamedFile open_unnamed(const char* name);

// Gives the file of `fd` the name `name`, never replacing another file:
// false with errno set as link() sets it (EEXIST when the name is taken).
bool name_unnamed(int fd, const char* name);

// What the first naming of a file of fd's file system showed: that it works,
// or that it cannot (not that the name was taken).
void note_unnamed_outcome(int fd, bool named);

}  // namespace platform
