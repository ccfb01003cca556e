// Names cut short to fit the file system's limit.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// `name` cut to at most `room` bytes. A name is cut only between letters:
// where the cut would split a UTF-8 sequence, the whole of it goes, since a
// file system that keeps its names as Unicode (FAT's long names) refuses a
// name that ends in part of a letter. Bytes that are no UTF-8 are cut where
// they stand.
std::string cut_name(const std::string& name, size_t room);

}  // namespace platform
