// The three work buffers at exactly the driver's sizes, on the heap (so the
// sanitizers see any step outside them), for conversions run outside the
// driver: the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <vector>

#include "updater/run_state.h"

namespace updater {

struct WorkBuffers {
  std::vector<uint8_t> read = std::vector<uint8_t>(READ_BUFFER_SIZE);
  std::vector<uint8_t> write = std::vector<uint8_t>(WRITE_BUFFER_SIZE);
  std::vector<uint8_t> staging = std::vector<uint8_t>(STAGING_SIZE);

  void lend_to(RunState& rs) {
    rs.streams.read_buffer = read.data();
    rs.streams.write_buffer = write.data();
    rs.streams.staging = staging.data();
  }
};

}  // namespace updater
