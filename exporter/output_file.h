// An output file that appears whole or not at all, through the file layer's
// replacement: the bytes go into a new file beside it, reach the disk, and
// only then take the output's name in one step, which replaces an earlier
// output of that name. Any failure drops the new file and leaves the earlier
// one as it was.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace exporter {

bool write_file_replacing(const platform::FileSystem& fs, const std::string& path, const std::string& bytes,
                          std::string& error);

}  // namespace exporter
