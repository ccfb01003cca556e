// The updater's conversion of one document held in memory: the same steps
// docupdate takes for a file on disk, run on the in-memory disk, so that a
// reader of old versions sees the document exactly as docupdate would have
// written it and nothing on the real disk changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace updater {

// Brings the document `data` (any version) to version 10 in `out`. Returns
// the updater's result code: 0 converted, 1 already current (`out` is then
// left empty: the input is itself the current form), any other code a
// failure docupdate would report for the file.
int16_t update_in_memory(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

}  // namespace updater
