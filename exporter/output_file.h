// An output file that appears whole or not at all: the bytes go into a new
// file beside it, reach the disk (fsync), and only then take the output's
// name in one rename, which replaces an earlier output of that name. Any
// failure removes the new file and leaves the earlier one as it was.
#pragma once

#include <string>

namespace exporter {

bool write_file_replacing(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace exporter
