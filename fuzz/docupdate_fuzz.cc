// The updater's conversion of one document file, from arbitrary bytes, on
// the in-memory disk. Properties checked on every input:
// - the outcome on disk is the one its result code stands for: a converted
//   document that passes the strict check of updated documents, beside a
//   backup equal to the old bytes; or the old file alone and unchanged, no
//   temporary file left;
// - a converted document, converted again, is "Already in updated format"
//   (code 1) and stays as it is;
// - text put in front of the body (after its opening format) moves the
//   body's bytes across the ends of the read and write blocks and changes
//   nothing else: the output gains that text, a failure in the body is
//   reported at an offset that moved with it, and the result and the other
//   diagnostics stay.
// An input that begins with the byte FAULT_MARK (which no document begins
// with) carries a fault for the disk in its next three bytes: the file
// operation, the first call of it to fail, and how many calls fail (0: every
// one from there on); the document follows. The outcome must then still be
// one of the table, and the old bytes still under one of the two names.
#include <cstdio>
#include <cstdlib>

#include "format/format.h"
#include "fuzz/property.h"
#include "fuzz/update_harness.h"
#include "updater/conversion_fixture.h"

namespace {

constexpr uint8_t FAULT_MARK = 0xFA;
constexpr size_t FAULT_BYTES = 4;

using update_harness::Bytes;

// Where an old document's body goes on after its opening format (if it
// opens with one): past the header record, the two lines records and, from
// version 5 on, a 0xFE record. 0 when the bytes end before that, or the
// version is not an old one.
size_t body_after_opening(const Bytes& d) {
  size_t at = format::HEADER_RECORD_SIZE;
  if (d.size() < at) return 0;
  const int version = d[2 + format::header::format_version];
  if (version >= format::VERSION_CURRENT) return 0;
  const auto record = [&] {
    if (at + 3 > d.size()) return false;
    at += 3 + format::get_word(&d[at + 1]);
    return at <= d.size();
  };
  if (!record() || !record()) return 0;
  if (version >= 5 && at < d.size() && d[at] == format::CODE_FE_RECORD && !record()) return 0;
  const uint8_t shift = format::stores_shifted_codes(version) ? format::CODE_SHIFT_OLD : 0;
  if (at < d.size() && static_cast<uint8_t>(d[at] + shift) == format::CODE_FORMAT_BEGIN) {
    at += 1 + format::paragraph_format_size(version);
  }
  return at <= d.size() ? at : 0;
}

// Where the body goes on after its opening format in a converted document:
// past the header record, the two lines records, the 0xFE and 0xE0 records
// and the format.
size_t converted_body_after_opening(const Bytes& d) {
  size_t at = format::HEADER_RECORD_SIZE;
  for (int i = 0; i < 3; ++i) at += 3 + format::get_word(&d[at + 1]);
  return at + 7 + 1 + format::PARAGRAPH_FORMAT_SIZE;
}

void check_padded_body(const Bytes& original) {
  const size_t at = body_after_opening(original);
  // Offsets count modulo 65536: the documents stay below that.
  if (at == 0 || original.size() + 2 * updater::READ_BUFFER_SIZE > 0xFFFF) return;
  const updater::Converted plain = updater::convert_bytes(original);
  // Enough to move every body byte of a small document over the end of the
  // first block.
  const size_t padding = updater::READ_BUFFER_SIZE - at % updater::READ_BUFFER_SIZE + original.size() % 61;
  Bytes padded = original;
  padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(at), padding, 'p');
  const updater::Converted moved = updater::convert_bytes(padded);
  const bool in_body = plain.result == 0 || plain.offset >= at;
  const uint16_t offset = static_cast<uint16_t>(plain.offset + (in_body ? padding : 0));
  if (moved.result != plain.result || moved.last_record != plain.last_record ||
      moved.block_size != plain.block_size || moved.offset != offset) {
    property_failed("text in front of the body changed the result or the diagnostics");
  }
  if (plain.result != 0) return;
  Bytes expected = plain.output;
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(converted_body_after_opening(plain.output)),
                  padding, 'p');
  if (moved.output != expected) property_failed("text in front of the body changed the rest of the output");
}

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
  check_padded_body(original);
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
