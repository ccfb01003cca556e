// Makes the benchmark's realistic WordStar inputs from real text:
//
//   bench_real_text corpus DIR SIZE OUT   the WordStar files of DIR back to back
//   bench_real_text plain IN SIZE OUT     the words of a WordStar file as plain
//                                          text with bare LF line ends
//
// corpus: every regular file of DIR but the .tsv list of sources, in byte
// order of the names and over again until SIZE is reached, each up to its
// first 0x1A (WordStar's end of text) and without its file-insert lines
// (.FI), which would ask questions and read files that are not there. The last
// file is cut at the line end before SIZE; one 0x1A ends the result, and the
// rest of its 128-byte record is filled with 0x1A as the editor leaves it.
//
// plain: bit 7 off (WordStar's formatting flag), carriage returns, print
// controls and dot-command lines taken out, repeated until SIZE. A text file
// of bare LF line ends has no hard return for the importer, so the whole file
// comes out as one paragraph: the longest paragraph a real user makes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "parse_size.h"

namespace bench {

constexpr uint8_t WS_EOF = 0x1A;
constexpr size_t WS_RECORD = 128;

using Bytes = std::vector<uint8_t>;

bool read_whole(const std::string& path, Bytes& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "bench_real_text: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  out.clear();
  uint8_t block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) out.insert(out.end(), block, block + got);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ok) std::fprintf(stderr, "bench_real_text: cannot read %s\n", path.c_str());
  return ok;
}

bool write_whole(const char* path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "bench_real_text: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "bench_real_text: cannot write %s\n", path);
  return ok;
}

// The lines of a text, each with its line feed (bit 7 set or not: 0x8A is a
// line feed with the editor's page-end flag).
std::vector<std::pair<size_t, size_t>> lines_of(const Bytes& text) {
  std::vector<std::pair<size_t, size_t>> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] & 0x7F) == '\n') {
      lines.emplace_back(start, i + 1);
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(start, text.size());
  return lines;
}

// A file-insert command: ".FI" in either case, at the start of a line. The
// importer reads dot commands in 7-bit letters only.
bool is_file_insert(const Bytes& text, size_t start, size_t end) {
  return end - start >= 3 && text[start] == '.' && (text[start + 1] | 0x20) == 'f' &&
         (text[start + 2] | 0x20) == 'i';
}

// One corpus file as it goes into the input: its text up to the end byte,
// without file inserts, ending with a line end.
Bytes corpus_piece(const Bytes& file) {
  Bytes text(file.begin(), std::find(file.begin(), file.end(), WS_EOF));
  Bytes piece;
  piece.reserve(text.size() + 2);
  for (auto [start, end] : lines_of(text)) {
    if (is_file_insert(text, start, end)) continue;
    piece.insert(piece.end(), text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(end));
  }
  if (piece.empty() || (piece.back() & 0x7F) != '\n') {
    piece.push_back('\r');
    piece.push_back('\n');
  }
  return piece;
}

bool corpus_files(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "bench_real_text: %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    if (name.find(".tsv") != std::string::npos) continue;
    if (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  if (names.empty()) std::fprintf(stderr, "bench_real_text: no WordStar files in %s\n", dir.c_str());
  return !names.empty();
}

// Appends whole lines of `piece` while the result stays within `size`;
// false when the size was reached.
bool append_lines(Bytes& out, const Bytes& piece, uint64_t size) {
  if (out.size() + piece.size() <= size) {
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  }
  for (auto [start, end] : lines_of(piece)) {
    if (out.size() + (end - start) > size) break;
    out.insert(out.end(), piece.begin() + static_cast<long>(start), piece.begin() + static_cast<long>(end));
  }
  return false;
}

bool make_corpus_input(const std::string& dir, uint64_t size, const char* out_path) {
  std::vector<std::string> names;
  if (!corpus_files(dir, names)) return false;
  std::vector<Bytes> pieces;
  for (const std::string& name : names) {
    Bytes file;
    if (!read_whole(dir + "/" + name, file)) return false;
    pieces.push_back(corpus_piece(file));
  }
  // Room for the end byte and its record's filling.
  const uint64_t text_size = size > WS_RECORD ? size - WS_RECORD : size / 2;
  Bytes out;
  out.reserve(size);
  for (size_t i = 0; append_lines(out, pieces[i % pieces.size()], text_size); ++i) {
  }
  do out.push_back(WS_EOF);
  while (out.size() % WS_RECORD != 0);
  return write_whole(out_path, out);
}

// The words of a WordStar text with single LF line ends: no carriage return,
// no control byte, no dot command; the rest as 7-bit text.
Bytes plain_text_of(const Bytes& ws) {
  Bytes text(ws.begin(), std::find(ws.begin(), ws.end(), WS_EOF));
  Bytes plain;
  plain.reserve(text.size());
  for (auto [start, end] : lines_of(text)) {
    if (text[start] == '.') continue;
    for (size_t i = start; i < end; ++i) {
      uint8_t c = text[i] & 0x7F;
      if ((c >= 0x20 && c < 0x7F) || c == '\n') plain.push_back(c);
    }
  }
  return plain;
}

bool make_plain_input(const char* in_path, uint64_t size, const char* out_path) {
  Bytes ws;
  if (!read_whole(in_path, ws)) return false;
  Bytes plain = plain_text_of(ws);
  if (plain.empty()) {
    std::fprintf(stderr, "bench_real_text: no text in %s\n", in_path);
    return false;
  }
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    size_t n = std::min<uint64_t>(plain.size(), size - out.size());
    out.insert(out.end(), plain.begin(), plain.begin() + static_cast<long>(n));
  }
  return write_whole(out_path, out);
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_real_text corpus DIR SIZE OUT\n"
               "       bench_real_text plain IN SIZE OUT\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc != 5) return usage();
  std::string kind = argv[1];
  uint64_t size = 0;
  if (!parse_size(argv[3], size) || size == 0) return usage();
  if (kind == "corpus") return make_corpus_input(argv[2], size, argv[4]) ? 0 : 1;
  if (kind == "plain") return make_plain_input(argv[2], size, argv[4]) ? 0 : 1;
  return usage();
}

}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
