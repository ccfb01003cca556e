// Test fixture for the conversion: a RunState with its three work buffers,
// reading an input and writing a temporary file on the in-memory disk.
#pragma once

#include <vector>

#include "platform/memory_file_system.h"
#include "updater/convert_document.h"
#include "updater/run_state.h"
#include "updater/streams.h"
#include "updater/work_buffers.h"

namespace updater {

struct ConversionFixture {
  using Bytes = std::vector<uint8_t>;

  WorkBuffers buffers;
  RunState rs;

  explicit ConversionFixture(const Bytes& input) {
    platform::reset_memory_disk();
    platform::put_memory_file("in.doc", input);
    rs.fs = &platform::memory_file_system();
    rs.input_handle = rs.fs->open_read("in.doc");
    rs.output_handle = platform::open_memory_output("in.$dc");
    buffers.lend_to(rs);
    reset_streams(rs);
  }

  Bytes output() const { return platform::memory_file_bytes("in.$dc"); }
  int result() const { return rs.result_code; }
};

// Converts a whole document; the result code and the output.
struct Converted {
  int result = 0;
  std::vector<uint8_t> output;
  uint16_t last_record = 0, offset = 0, block_size = 0;
};

inline Converted convert_bytes(const std::vector<uint8_t>& input) {
  ConversionFixture f(input);
  convert_document(f.rs);
  return {f.rs.result_code, f.output(), f.rs.streams.last_record, f.rs.streams.offset,
          f.rs.streams.block_size};
}

}  // namespace updater
