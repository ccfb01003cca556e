// The importer's conversion of one WordStar text held in memory into a
// version-6 document in memory, with the same steps wsimport takes, so that
// another program can read a WordStar file as the document wsimport would
// have made of it without anything written to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace importer {

struct MemoryImport {
  bool ok = false;
  std::vector<uint8_t> document;  // the version-6 document when ok
  std::string messages;           // what wsimport would have printed
};

// Imports `data`, named `name` (as a file-insert command would see it).
// A file-insert command is answered "ignore" unless `read_inserts`: the
// named file is then read from the real disk, relative to the current
// directory as wsimport reads it, and a file that cannot be opened is
// ignored. Runs on this thread alone.
MemoryImport import_in_memory(const std::string& name, const uint8_t* data, size_t size, bool read_inserts);

}  // namespace importer
