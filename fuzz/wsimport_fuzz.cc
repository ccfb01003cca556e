// The importer's conversion of one WordStar input, from arbitrary bytes, on
// the in-memory disk. The first byte chooses how the file-insert questions
// are answered: bit 0 clear, nobody answers (every insert is ignored); set,
// the next byte gives how many of the following bytes are the answers typed
// at the console. The rest is the WordStar text, which is also on the disk
// as "part.ws", the name the dictionary's insert command uses, so inserts
// nest until the input stack is full. Properties checked on every input:
// - the conversion completes; the output is a well-formed version-6
//   document; the inputs are unchanged and no other file is written;
// - the updater converts that output to version 10 with code 0.
#include <cstdio>
#include <cstdlib>

#include "fuzz/import_harness.h"
#include "fuzz/update_harness.h"

namespace {

[[noreturn]] void property_failed(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t at = 1;
  std::string answers;
  if ((data[0] & 1) != 0 && size > 1) {
    size_t n = data[1] % 32;
    at = 2;
    n = std::min(n, size - at);
    answers.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  const import_harness::Bytes text(data + at, data + size);

  platform::reset_memory_disk();
  platform::put_memory_file("in.ws", text);
  platform::put_memory_file("part.ws", text);
  const import_harness::ImportResult result = import_harness::import_on_memory_disk("in.ws", "out.doc", answers);
  if (!result.completed || result.fatal) property_failed("the conversion did not complete: " + result.console);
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
