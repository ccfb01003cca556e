// The updater's conversion of one document file, from arbitrary bytes, on
// the in-memory disk. Properties checked on every input:
// - the outcome on disk is the one its result code stands for: a converted
//   document that passes the strict check of updated documents, beside a
//   backup equal to the old bytes; or the old file alone and unchanged, no
//   temporary file left;
// - a converted document, converted again, is "Already in updated format"
//   (code 1) and stays as it is.
#include <cstdio>
#include <cstdlib>

#include "fuzz/update_harness.h"

namespace {

[[noreturn]] void property_failed(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const update_harness::Bytes original(data, data + size);
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", original);

  const int16_t code = update_harness::update_on_memory_disk("a.doc");
  std::string wrong = update_harness::check_outcome(code, original);
  if (!wrong.empty()) property_failed(wrong);
  if (code != 0) return 0;

  const update_harness::Bytes converted = platform::memory_file_bytes("a.doc");
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", converted);
  const int16_t again = update_harness::update_on_memory_disk("a.doc");
  if (again != updater::RESULT_ALREADY_CURRENT) {
    property_failed("converting the converted document again gave code " + std::to_string(again));
  }
  wrong = update_harness::check_outcome(again, converted);
  if (!wrong.empty()) property_failed("second conversion: " + wrong);
  return 0;
}
