// Writes the seed corpora of the fuzz targets, one folder per target under
// the folder given, from the same documents and WordStar text that the
// tests build. Run by fuzz/run-all before the targets.
//
//   fuzz_make_seeds OUT_DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/sample_inputs.h"
#include "fuzz/update_harness.h"

namespace {

using samples::Bytes;

bool write_seed(const std::string& dir, int n, const Bytes& bytes) {
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/seed-" + std::to_string(n);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The converted form of a document, for the "already updated" path.
Bytes updated(const Bytes& old) {
  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", old);
  update_harness::update_on_memory_disk("a.doc");
  return platform::memory_file_bytes("a.doc");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  mkdir(out.c_str(), 0755);
  bool ok = true;
  int n = 0;

  std::vector<Bytes> documents = samples::seed_documents();
  documents.push_back(samples::large_document());
  for (const Bytes& d : documents) ok &= write_seed(out + "/docupdate", n++, d);
  ok &= write_seed(out + "/docupdate", n++, updated(documents[12]));
  // With a fault on the disk: the marker, the operation, its first failing
  // call and the count of failing calls (0: all from there on).
  for (uint8_t op = 0; op < platform::MEMORY_OP_COUNT; ++op) {
    ok &= write_seed(out + "/docupdate", n++, concat({0xFA, op, 0, 1}, documents.back()));
    ok &= write_seed(out + "/docupdate", n++, concat({0xFA, op, 1, 0}, documents[12]));
  }

  // Lines records: the parameter bytes (version, page-number position,
  // centring, date style, first page, header and footer options), then the
  // file from the header-lines record on.
  n = 0;
  for (const Bytes& d : samples::seed_documents()) {
    const uint8_t version = d[3];
    Bytes rest(d.begin() + 88, d.end());
    for (uint8_t position : {0, 3, 4, 9}) {
      Bytes parameters = {version, position, 1, 1, 1, 0x10, 0x10};
      ok &= write_seed(out + "/lines_record", n++, concat(parameters, rest));
    }
  }

  // WordStar inputs: no answers, and "continue" to every insert question.
  n = 0;
  const Bytes text = samples::sample_wordstar();
  ok &= write_seed(out + "/wsimport", n++, concat({0x00}, text));
  ok &= write_seed(out + "/wsimport", n++, concat({0x01, 3, 'c', 'c', 'c'}, text));
  ok &= write_seed(out + "/wsimport", n++, concat({0x01, 8, 'u', 'p', 'a', 'r', 't', '.', 'w', 's'}, text));
  ok &= write_seed(out + "/wsimport", n++, concat({0x00}, samples::sample_insert()));
  // With a fault on the disk: the operation and its first failing call.
  for (uint8_t op = 0; op < platform::MEMORY_OP_COUNT; ++op) {
    ok &= write_seed(out + "/wsimport", n++, concat({0x03, 1, 'c', op, 0}, text));
  }

  // Dot commands: the command lines of the WordStar text, without their
  // leading '.', half of them before the first paragraph.
  n = 0;
  Bytes commands = {0x0B};
  bool at_start = true;
  bool in_command = false;
  for (uint8_t b : text) {
    if (at_start) in_command = b == '.';
    if (in_command && !(at_start && b == '.')) commands.push_back(b);
    at_start = b == '\n';
    if (at_start) in_command = false;
  }
  ok &= write_seed(out + "/dot_command", n++, commands);
  commands[0] = 0x01;
  ok &= write_seed(out + "/dot_command", n++, commands);

  if (!ok) std::fprintf(stderr, "fuzz_make_seeds: cannot write into %s\n", out.c_str());
  return ok ? 0 : 1;
}
