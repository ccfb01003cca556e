// New files made in a directory without a name (O_TMPFILE), which take one
// by a hard link once they are complete: until then a killed program leaves
// nothing of them behind, and the file they replace never shares its
// directory with a partial file.
#pragma once

namespace platform {

// A new file without a name in `directory`, open for reading and writing
// with mode 0600 (less the umask); -1 where /proc is missing, the file
// system cannot make one, or was found unable to give one a name.
int open_unnamed(const char* directory);

// Gives the file of `fd` the further name `name`, never replacing another
// file: through its entry under /proc, or where /proc is missing by `path`
// (null for a file without a name). False with errno set as link() sets it
// (EEXIST when the name is taken).
bool link_file(int fd, const char* path, const char* name);

// The file system of `fd` cannot give a file without a name a name: later
// files there are made with names.
void note_unnamed_unnameable(int fd);

}  // namespace platform
