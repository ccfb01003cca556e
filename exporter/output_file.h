// An output file that appears whole or not at all, through the file layer's
// replacement: the bytes go into a new file beside it, reach the disk, and
// only then take the output's name in one step, which replaces an earlier
// output of that name. Any failure drops the new file and leaves the earlier
// one as it was.
#pragma once

#include <set>
#include <string>

#include "platform/file_system.h"

namespace exporter {

// With `directories`, one of many outputs: where the file system can, the
// directory that got the name is added to it instead of being synced at
// once, for one sync_outputs() after the last output.
bool write_file_replacing(const platform::FileSystem& fs, const std::string& path, const std::string& bytes,
                          std::string& error, std::set<std::string>* directories = nullptr);

// Makes the names the outputs took durable, one sync per directory; false
// with the directory and the reason in `error` for a sync that failed.
bool sync_outputs(const platform::FileSystem& fs, const std::set<std::string>& directories, std::string& error);

}  // namespace exporter
