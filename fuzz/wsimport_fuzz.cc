// The importer's conversion of one WordStar input, from arbitrary bytes, on
// the in-memory disk. The first byte chooses how the file-insert questions
// are answered: bit 0 clear, nobody answers (every insert is ignored); set,
// the next byte gives how many of the following bytes are the answers typed
// at the console. Bit 1 set puts a fault on the disk, given by the next two
// bytes: the file operation and the first of its calls to fail. The rest is
// the WordStar text, which is also on the disk as "part.ws", the name the
// dictionary's insert command uses, so inserts nest until the input stack
// is full. Properties checked on every input:
// - the inputs are unchanged and no file but the output is written;
// - without a fault the conversion completes (with one, it may end in a
//   reported failure: exit status 1);
// - a completed conversion's output is a well-formed version-6 document,
//   which the updater converts to version 10 with code 0.
#include <cstdio>
#include <cstdlib>

#include "fuzz/import_harness.h"
#include "fuzz/property.h"
#include "fuzz/update_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  size_t at = 1;
  std::string answers;
  if ((flags & 1) != 0 && at < size) {
    size_t n = std::min<size_t>(data[at] % 32, size - at - 1);
    answers.assign(reinterpret_cast<const char*>(data + at + 1), n);
    at += 1 + n;
  }
  const bool with_fault = (flags & 2) != 0 && at + 2 <= size;
  platform::MemoryOp op = platform::MemoryOp::count_;
  size_t nth = 0;
  if (with_fault) {
    op = static_cast<platform::MemoryOp>(data[at] % platform::MEMORY_OP_COUNT);
    nth = 1 + data[at + 1] % 8;
    at += 2;
  }
  const import_harness::Bytes text(data + at, data + size);

  platform::reset_memory_disk();
  platform::put_memory_file("in.ws", text);
  platform::put_memory_file("part.ws", text);
  if (with_fault) platform::fail_memory_call(op, nth);
  const import_harness::ImportResult result =
      import_harness::import_on_memory_disk("in.ws", "out.doc", answers);
  if (!result.completed && !with_fault) property_failed("the conversion did not complete: " + result.console);
  if (!result.completed) {
    // A reported failure: the output, if made, stays as far as it was
    // written; nothing else may have changed.
    if (platform::open_memory_handles() != 0) property_failed("a file was left open after a failure");
    if (platform::memory_file_bytes("in.ws") != text || platform::memory_file_bytes("part.ws") != text) {
      property_failed("an input changed");
    }
    for (const std::string& name : platform::memory_file_names()) {
      if (name != "in.ws" && name != "part.ws" && name != "out.doc") property_failed("wrote " + name);
    }
    return 0;
  }
  std::string wrong = import_harness::check_import({{"in.ws", text}, {"part.ws", text}}, "out.doc");
  if (!wrong.empty()) property_failed(wrong);

  const import_harness::Bytes imported = platform::memory_file_bytes("out.doc");
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", imported);
  const int16_t code = update_harness::update_on_memory_disk("a.doc");
  if (code != updater::RESULT_UPDATED) {
    property_failed("the updater gave code " + std::to_string(code) + " for the imported document");
  }
  wrong = update_harness::check_outcome(code, imported);
  if (!wrong.empty()) property_failed("updating the imported document: " + wrong);
  return 0;
}
