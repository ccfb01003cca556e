// docdump's reading of arbitrary bytes: the dump and the plain text of
// whatever the reader makes of them, damaged or not. Properties:
// - reading, dumping and taking the text never crash, whatever the bytes;
// - the reader hands out the same body bytes and the same finding whether it
//   gives single text runs and codes, runs, or runs whose ends the caller
//   finds;
// - the reader and the updater agree on a good old document: when the
//   updater converts the bytes (code 0), the reader found nothing wrong with
//   them, and the converted document reads back without a finding too.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dumper/dump.h"
#include "dumper/plain_text.h"
#include "format/document_reader.h"
#include "fuzz/property.h"
#include "fuzz/update_harness.h"
#include "platform/memory_file_system.h"

namespace {

// The body as the parts give it back: each code and its operands, each text
// byte; and the finding.
std::vector<uint8_t> body_bytes(const uint8_t* data, size_t size, format::ReadOptions options,
                                format::ReadFinding& finding) {
  format::MemoryCursor cursor{.data = data, .size = size};
  format::DocumentReader reader;
  format::start_reading(reader, format::memory_source(cursor), options);
  std::vector<uint8_t> body;
  format::Part part;
  while (format::next_part(reader, part)) {
    if (part.kind == format::PartKind::run && options.open_runs) {
      size_t n = 1;
      while (n < part.size && reader.byte_class[part.bytes[n]] != format::reader_detail::BYTE_OTHER) ++n;
      part.size = n;
      format::end_run(reader, n);
    }
    if (part.kind == format::PartKind::code) body.push_back(part.code);
    if (part.kind == format::PartKind::code || part.kind == format::PartKind::text)
      body.insert(body.end(), part.bytes, part.bytes + part.size);
    // Runs hold the codes as stored: compare them as the codes they stand for.
    if (part.kind == format::PartKind::run)
      for (size_t i = 0; i < part.size; ++i) {
        const uint8_t code = format::stored_code(part.bytes[i], reader.version);
        body.push_back(code != 0 ? code : part.bytes[i]);
      }
  }
  finding = reader.finding;
  return body;
}

format::ReadFinding read_and_show(const uint8_t* data, size_t size) {
  // What was read before a fault is still shown.
  format::MemoryCursor cursor{.data = data, .size = size};
  dumper::Output out;
  format::ReadFinding finding = dumper::dump_document(format::memory_source(cursor), out);
  format::MemoryCursor again{.data = data, .size = size};
  dumper::Output text;
  format::ReadFinding text_finding = dumper::document_text(format::memory_source(again), text);
  if (text_finding.code != finding.code || text_finding.offset != finding.offset)
    property_failed("the dump and the text read the bytes differently");
  return finding;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  format::ReadFinding finding = read_and_show(data, size);
  format::ReadFinding single_finding;
  const std::vector<uint8_t> single = body_bytes(data, size, format::ReadOptions{}, single_finding);
  for (format::ReadOptions options :
       {format::ReadOptions{.runs = true}, format::ReadOptions{.runs = true, .open_runs = true}}) {
    format::ReadFinding run_finding;
    if (body_bytes(data, size, options, run_finding) != single || single_finding.code != run_finding.code ||
        single_finding.offset != run_finding.offset)
      property_failed("runs and single parts read the body differently");
  }

  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", std::vector<uint8_t>(data, data + size));
  if (update_harness::update_on_memory_disk() != 0) return 0;
  if (finding.code != format::FINDING_NONE)
    property_failed("the updater converted a document the reader finds fault with: " + finding.what);
  std::vector<uint8_t> converted = platform::memory_file_bytes("a.doc");
  format::ReadFinding after = read_and_show(converted.data(), converted.size());
  if (after.code != format::FINDING_NONE)
    property_failed("the converted document reads with a finding: " + after.what);
  return 0;
}
