// Prints what makes an input easy or hard for the converters, so that the
// benchmark's table says what it was measured on:
//
//   bench_input_stats doc FILE   a document file
//   bench_input_stats ws FILE    a WordStar file
//
// doc: over the body (everything after the header record up to the zero
// byte that ends it): how many bytes per code byte, the share of code bytes
// and of 0xE4 (the ordinary word space) alone, the paragraphs (the stretches
// that end at a hard return, 0xEF): their median, 90th percentile and longest
// length and how many run past 16 KiB, and the share of soft returns among
// the line ends.
// ws: the share of bytes with bit 7 set (WordStar's formatting flag), the
// paragraphs as stretches ending at a hard return (CR LF) and the share of
// soft returns (0x8D LF) among the line ends.
//
// One line of "name=value" pairs on standard output.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

constexpr size_t LONG_PARAGRAPH = 16 * 1024;

struct Paragraphs {
  std::vector<uint64_t> lengths;
  uint64_t open = 0;  // bytes since the last hard return
};

void end_paragraph(Paragraphs& p) {
  p.lengths.push_back(p.open);
  p.open = 0;
}

// "median=.. p90=.. longest=.. over16k=.." of the paragraph lengths; the
// bytes after the last hard return count as one more.
std::string paragraph_figures(Paragraphs p) {
  if (p.open > 0) end_paragraph(p);
  std::vector<uint64_t>& v = p.lengths;
  if (v.empty()) return "paragraphs=0";
  std::sort(v.begin(), v.end());
  size_t over = static_cast<size_t>(std::count_if(v.begin(), v.end(), [](uint64_t n) { return n > LONG_PARAGRAPH; }));
  char text[200];
  std::snprintf(text, sizeof text, "paragraphs=%zu median=%llu p90=%llu longest=%llu over16k=%zu", v.size(),
                static_cast<unsigned long long>(v[v.size() / 2]),
                static_cast<unsigned long long>(v[v.size() * 9 / 10]),
                static_cast<unsigned long long>(v.back()), over);
  return text;
}

double share(uint64_t part, uint64_t whole) { return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole); }

int document_stats(const Bytes& d) {
  if (d.size() < format::HEADER_RECORD_SIZE || d[0] != format::HEADER_RECORD_TAG) {
    std::fprintf(stderr, "bench_input_stats: not a document\n");
    return 1;
  }
  const int version = d[2 + format::header::format_version];
  const uint8_t shift = format::stores_shifted_codes(version) ? format::CODE_SHIFT_OLD : 0;
  const uint8_t first_code = static_cast<uint8_t>(format::CODE_FIRST - shift);
  uint64_t body = 0, codes = 0, spaces = 0, soft = 0, hard = 0;
  Paragraphs paragraphs;
  size_t i = format::HEADER_RECORD_SIZE;
  while (i < d.size() && d[i] != format::BODY_END) {
    const size_t start = i;
    uint8_t b = d[i++];
    if (b >= first_code && b < first_code + 32) {
      const uint8_t code = static_cast<uint8_t>(b + shift);
      ++codes;
      if (code == format::CODE_SPACE) ++spaces;
      if (code == format::CODE_SOFT_RETURN) ++soft;
      format::CodeShape s = format::code_shape(code, version);
      size_t operands = s.count;
      if (s.shape == format::OperandShape::word_record && i + 2 <= d.size()) {
        operands = 2 + format::get_word(&d[i]);
      } else if (s.shape == format::OperandShape::e3_record && i + 5 <= d.size()) {
        operands = 5 + format::get_word(&d[i + 3]);
      }
      i = std::min(d.size(), i + operands);
      paragraphs.open += i - start;
      if (code == format::CODE_HARD_RETURN) {
        ++hard;
        end_paragraph(paragraphs);
      }
    } else {
      ++paragraphs.open;
    }
    body += i - start;
  }
  std::printf("body=%llu bytes_per_code=%.2f codes=%.1f%% e4=%.1f%% %s soft_returns=%.1f%%\n",
              static_cast<unsigned long long>(body), codes ? static_cast<double>(body) / static_cast<double>(codes) : 0.0,
              share(codes, body), share(spaces, body), paragraph_figures(paragraphs).c_str(),
              share(soft, soft + hard));
  return 0;
}

int wordstar_stats(const Bytes& w) {
  uint64_t size = 0, high = 0, soft = 0, hard = 0;
  Paragraphs paragraphs;
  for (size_t i = 0; i < w.size() && w[i] != 0x1A; ++i) {
    ++size;
    ++paragraphs.open;
    if (w[i] & 0x80) ++high;
    if ((w[i] & 0x7F) != '\n' || i == 0) continue;
    if (w[i - 1] == 0x8D) {
      ++soft;
    } else if (w[i - 1] == '\r') {
      ++hard;
      end_paragraph(paragraphs);
    }
  }
  std::printf("text=%llu high_bit=%.1f%% %s soft_returns=%.1f%%\n", static_cast<unsigned long long>(size),
              share(high, size), paragraph_figures(paragraphs).c_str(), share(soft, soft + hard));
  return 0;
}

bool read_whole(const char* path, Bytes& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "bench_input_stats: %s: %s\n", path, std::strerror(errno));
    return false;
  }
  uint8_t block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) out.insert(out.end(), block, block + got);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

int run(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "doc") != 0 && std::strcmp(argv[1], "ws") != 0)) {
    std::fprintf(stderr, "usage: bench_input_stats doc|ws FILE\n");
    return 2;
  }
  Bytes bytes;
  if (!read_whole(argv[2], bytes)) return 1;
  return std::strcmp(argv[1], "doc") == 0 ? document_stats(bytes) : wordstar_stats(bytes);
}

}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
