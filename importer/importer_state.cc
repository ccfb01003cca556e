/*
 * Allocates the output buffer a run fills and, when the run ends, closes the inputs and output
 * still open before freeing it.
 */
#include "importer/importer_state.h"

#include <new>

#include "platform/console.h"

namespace importer {

void obtain_work_areas(Importer& im) {
  // With nothrow a failed allocation gives null, so it is reported through fatal instead of an
  // exception.
  if (!im.output_buffer) im.output_buffer = new (std::nothrow) uint8_t[OUTPUT_BUFFER_SIZE + WORD_SLACK]();
  if (!im.output_buffer) {
    platform::console_print("Not enough memory\n");
    im.fatal = true;
    return;
  }
  im.output_block = im.output_buffer;
}

void release_work_areas(Importer& im) {
  while (im.input_depth >= 0) pop_input(im);
  if (im.output_handle != platform::NO_HANDLE) {
    im.fs->close(im.output_handle);
    im.output_handle = platform::NO_HANDLE;
  }
  delete[] im.output_buffer;
  im.output_buffer = nullptr;
}

}  // namespace importer
