// The buffer each open file of the POSIX file layer reads and writes
// through, so that the kernel sees few large calls whatever block size the
// programs use. posix_file_system.cc makes the files; these are its read,
// write, seek and flush.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace platform {

// Gives the file h (a descriptor) a buffer, for reading or for writing;
// `known_size` is a document's size when opened, or for a file written the
// size it is likely to reach, that of the file it replaces (-1: not known).
// Where all buffers are taken the file is read and written directly.
void attach_buffer(Handle h, bool writing, off_t known_size = -1);
// The waiting bytes go out and the buffer is freed: false when they failed.
bool detach_buffer(Handle h);

long buffered_read(Handle h, uint8_t* buffer, size_t count);
long buffered_read_in_place(Handle h, size_t count, uint8_t** bytes);
long buffered_write(Handle h, const uint8_t* buffer, size_t count);
void buffered_write_room(Handle h, size_t count, uint8_t** bytes);
int buffered_flush(Handle h);
bool buffered_seek_relative(Handle h, long delta);

// write() until done: fewer bytes on a full disk (or quota), -1 on any
// other failure.
long write_fully(Handle h, const uint8_t* buffer, size_t count);

}  // namespace platform
