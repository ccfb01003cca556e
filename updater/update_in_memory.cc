#include "updater/update_in_memory.h"

#include "platform/memory_file_system.h"
#include "updater/output_files.h"
#include "updater/run_state.h"
#include "updater/work_buffers.h"

namespace updater {

int16_t update_in_memory(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  platform::reset_memory_disk();
  platform::put_memory_file("in.doc", std::vector<uint8_t>(data, data + size));
  RunState rs;
  rs.fs = &platform::memory_file_system();
  WorkBuffers buffers;
  buffers.lend_to(rs);
  MatchedFile entry{"in.doc"};
  rs.current = &entry;
  rs.base_name = "in";
  rs.backup_extension = ".odc";
  convert_file(rs);
  rs.current = nullptr;
  if (rs.result_code == RESULT_UPDATED) out = platform::memory_file_bytes("in.doc");
  // The disk's copies are given back at once: a large document is held
  // twice only while it converts.
  platform::reset_memory_disk();
  return rs.result_code;
}

}  // namespace updater
