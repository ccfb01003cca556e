// The updater's conversion of one document file, from arbitrary bytes, on
// the in-memory disk. Properties checked on every input:
// - the outcome on disk is the one its result code stands for: a converted
//   document that passes the strict check of updated documents, beside a
//   backup equal to the old bytes; or the old file alone and unchanged, no
//   temporary file left;
// - a converted document, converted again, is "Already in updated format"
//   (code 1) and stays as it is.
// An input that begins with the byte FAULT_MARK (which no document begins
// with) carries a fault for the disk in its next three bytes: the file
// operation, the first call of it to fail, and how many calls fail (0: every
// one from there on); the document follows. The outcome must then still be
// one of the table, and the old bytes still under one of the two names.
#include <cstdio>
#include <cstdlib>

#include "fuzz/update_harness.h"

namespace {

[[noreturn]] void property_failed(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

constexpr uint8_t FAULT_MARK = 0xFA;
constexpr size_t FAULT_BYTES = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool with_fault = size >= FAULT_BYTES && data[0] == FAULT_MARK;
  const size_t skip = with_fault ? FAULT_BYTES : 0;
  const update_harness::Bytes original(data + skip, data + size);
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", original);
  platform::MemoryOp op = platform::MemoryOp::count_;
  if (with_fault) {
    op = static_cast<platform::MemoryOp>(data[1] % platform::MEMORY_OP_COUNT);
    platform::fail_memory_call(op, 1 + data[2] % 16, data[3] == 0 ? -1 : data[3]);
  }

  const int16_t code = update_harness::update_on_memory_disk("a.doc");
  // A delete that fails leaves the temporary file it was to remove.
  std::string wrong = update_harness::check_outcome(code, original, {}, op == platform::MemoryOp::remove);
  if (!wrong.empty()) property_failed(wrong);
  if (with_fault) return 0;

  const update_harness::Bytes converted = platform::memory_file_bytes("a.doc");
  if (code != 0) return 0;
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
