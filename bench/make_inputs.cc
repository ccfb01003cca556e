// Makes the benchmark's inputs: a large old-version document, a large
// WordStar file and a directory of small old-version documents. Every byte
// comes from a seeded generator of our own, so the same arguments always give
// the same files on every machine.
//
//   bench_make_inputs doc  SIZE SEED OUT [VERSION]
//   bench_make_inputs ws   SIZE SEED OUT
//   bench_make_inputs realistic SIZE SEED OUT   WordStar text shaped like real files
//   bench_make_inputs tree COUNT SEED DIR
//
// SIZE is a byte count with an optional K or M suffix; the file comes out a
// little above it (the generator finishes the paragraph it is in).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "format/format.h"
#include "parse_size.h"

namespace bench {

// splitmix64: small, fast and fully specified, so the inputs do not depend
// on the standard library's distributions.
struct Random {
  uint64_t state;
};

uint64_t next_random(Random& r) {
  uint64_t z = (r.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number in [0, n).
unsigned pick(Random& r, unsigned n) { return static_cast<unsigned>(next_random(r) % n); }

// True with a chance of one in n.
bool one_in(Random& r, unsigned n) { return pick(r, n) == 0; }

const char* const WORDS[] = {
    "the",       "of",        "and",      "to",        "in",         "a",         "is",
    "that",      "for",       "it",       "as",        "was",        "with",      "be",
    "by",        "on",        "not",      "he",        "this",       "are",       "or",
    "his",       "from",      "at",       "which",     "but",        "have",      "an",
    "had",       "they",      "you",      "were",      "their",      "one",       "all",
    "we",        "can",       "her",      "has",       "there",      "been",      "if",
    "more",      "when",      "will",     "would",     "who",        "so",        "no",
    "document",  "printer",   "margin",   "paragraph", "letter",     "report",    "meeting",
    "committee", "quarterly", "customer", "shipment",  "inventory",  "schedule",  "budget",
    "account",   "invoice",   "warehouse", "contract", "department", "estimate",  "summary",
    "proposal",  "regional",  "office",   "manager",   "delivery",   "payment",   "balance",
    "following", "attached",  "enclosed", "received",  "requested",  "available", "expected",
    "morning",   "evening",   "weekly",   "annual",    "previous",   "further",   "general",
    "system",    "program",   "diskette", "keyboard",  "terminal",   "memory",    "storage",
    "information", "development", "arrangement", "responsibility", "communication",
    "understanding", "consideration", "particularly", "approximately", "correspondence",
};
constexpr unsigned WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

std::string pick_word(Random& r) {
  std::string w = WORDS[pick(r, WORD_COUNT)];
  if (one_in(r, 40)) w += std::to_string(pick(r, 2000));
  return w;
}

// Output with a running byte count, written through stdio's buffer.
struct Output {
  std::FILE* file = nullptr;
  uint64_t size = 0;
  bool failed = false;
};

void put(Output& out, uint8_t b) {
  if (std::fputc(b, out.file) == EOF) out.failed = true;
  ++out.size;
}

void put(Output& out, const void* p, size_t n) {
  if (std::fwrite(p, 1, n, out.file) != n) out.failed = true;
  out.size += n;
}

void put(Output& out, const std::string& s) { put(out, s.data(), s.size()); }

void put_word(Output& out, uint16_t w) {
  put(out, static_cast<uint8_t>(w & 0xFF));
  put(out, static_cast<uint8_t>(w >> 8));
}

bool open_output(Output& out, const char* path) {
  out.file = std::fopen(path, "wb");
  if (!out.file) {
    std::fprintf(stderr, "bench_make_inputs: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  static char buffer[1 << 16];
  std::setvbuf(out.file, buffer, _IOFBF, sizeof buffer);
  return true;
}

bool close_output(Output& out, const char* path) {
  if (std::fclose(out.file) != 0) out.failed = true;
  if (out.failed) std::fprintf(stderr, "bench_make_inputs: cannot write %s\n", path);
  return !out.failed;
}

// ---------------------------------------------------------------------------
// Old-version document.

struct DocumentWriter {
  Output out;
  int version = 6;
  uint8_t shift = 0;  // versions 0 and 1 store codes minus 0x60
};

void put_code(DocumentWriter& w, uint8_t code) { put(w.out, static_cast<uint8_t>(code - w.shift)); }

// A header block as the word processor of that version would have written
// it, with the check word of that version's rule.
void put_header_record(DocumentWriter& w) {
  uint8_t block[format::HEADER_BLOCK_SIZE] = {};
  namespace h = format::header;
  block[h::block_tag] = 2;
  block[h::format_version] = static_cast<uint8_t>(w.version);
  block[h::display_attributes + 0] = 0x0B;
  block[h::display_attributes + 1] = 0x4F;
  block[h::display_attributes + 2] = 0x0F;
  for (int column = 8; column < 80; column += 8) format::set_tab_stop(block, column);
  block[h::left_margin] = 5;
  block[h::right_margin] = 65;
  block[h::ragged] = 0;
  block[h::line_spacing] = 1;
  block[h::text_lines] = 54;
  block[h::date_style] = 1;
  block[h::footer_margin] = 2;
  block[h::header_margin] = 2;
  block[h::page_number_position] = 3;
  block[h::first_page_number] = 1;
  block[h::page_offset] = 8;
  block[h::top_margin] = 4;
  block[h::bottom_margin] = 6;
  block[h::page_length] = 66;
  block[h::header_centred] = 1;
  block[h::line_height] = 1;
  block[h::pitch] = 1;
  format::set_check_word(block, w.version);
  put(w.out, format::HEADER_RECORD_TAG);
  put(w.out, format::HEADER_BLOCK_SIZE);
  put(w.out, block, sizeof block);
}

void put_lines_record(DocumentWriter& w, uint8_t code, const char* const lines[3]) {
  std::string data;
  for (int i = 0; i < 3; ++i) {
    data += lines[i];
    data += '\0';
  }
  put_code(w, code);
  put_word(w.out, static_cast<uint16_t>(data.size()));
  put(w.out, data);
}

void put_format(DocumentWriter& w, uint8_t code, const format::ParagraphFormat& f) {
  uint8_t bytes[format::PARAGRAPH_FORMAT_SIZE];
  format::encode_format(f, bytes);
  put_code(w, code);
  put(w.out, bytes, format::paragraph_format_size(w.version));
}

void put_record(DocumentWriter& w, uint8_t code, Random& r, unsigned length) {
  put_code(w, code);
  put_word(w.out, static_cast<uint16_t>(length));
  for (unsigned i = 0; i < length; ++i) put(w.out, static_cast<uint8_t>(next_random(r)));
}

void put_operands(DocumentWriter& w, Random& r, unsigned count) {
  for (unsigned i = 0; i < count; ++i) put(w.out, static_cast<uint8_t>(next_random(r)));
}

const format::ParagraphFormat DOCUMENT_FORMATS[] = {
    {65, 5, 0x10, 0},   // the default: justified, single spaced
    {65, 5, 0x10, 5},   // first line indented
    {60, 10, 0x10, -5}, // hanging indent: operand bytes in the code range
    {70, 1, 0x21, 0},   // double spaced, ragged
    {55, 15, 0x11, 0},  // quotation, ragged
};

// One paragraph: format, lines of text ending in soft returns, the odd code
// of every kind the updater carries over, then the hard return and the
// format end.
void put_document_paragraph(DocumentWriter& w, Random& r, bool small) {
  const auto& f = DOCUMENT_FORMATS[one_in(r, 3) ? pick(r, 5) : 0];
  put_format(w, format::CODE_FORMAT_BEGIN, f);
  if (one_in(r, 8)) {
    put_code(w, format::CODE_TAB);
    put(w.out, static_cast<uint8_t>(f.left_margin + 8));
  }
  unsigned lines = 2 + pick(r, 10);
  if (!small && one_in(r, 300)) lines = 80;  // the odd very long paragraph
  bool bold = false;
  for (unsigned line = 0; line < lines; ++line) {
    unsigned column = 0;
    unsigned width = static_cast<unsigned>(f.right_margin - f.left_margin);
    bool first = true;
    while (column < width) {
      std::string word = pick_word(r);
      if (!first) {
        unsigned kind = pick(r, 20);
        if (kind < 17) {
          put(w.out, ' ');
        } else {
          put_code(w, static_cast<uint8_t>(format::CODE_SPACE + pick(r, 4)));
        }
        ++column;
      }
      first = false;
      if (one_in(r, 40)) {
        put_code(w, format::CODE_ATTRIBUTES);
        bold = !bold;
        put(w.out, bold ? format::ATTR_BOLD : uint8_t{0});
      }
      if (word.size() > 8 && one_in(r, 20)) {
        put(w.out, word.data(), 5);
        put_code(w, format::CODE_SOFT_HYPHEN);
        put(w.out, word.data() + 5, word.size() - 5);
      } else {
        put(w.out, word);
      }
      column += static_cast<unsigned>(word.size());
      if (one_in(r, 12)) {
        put(w.out, one_in(r, 3) ? '.' : ',');
        ++column;
      }
    }
    if (line + 1 < lines) put_code(w, format::CODE_SOFT_RETURN);
    // Rare codes, each with its operand shape.
    switch (pick(r, 400)) {
      case 0: put_record(w, format::CODE_E0_RECORD, r, 4 + pick(r, 12)); break;
      case 1:
        put_code(w, format::CODE_F3);
        put_operands(w, r, 1);
        break;
      case 2:
        put_code(w, format::CODE_SPACE_N);
        put(w.out, static_cast<uint8_t>(4 + pick(r, 6)));
        break;
      case 3: put_code(w, format::CODE_E8); break;
      case 4:
        put_code(w, format::CODE_F6);
        put_operands(w, r, 3);
        break;
      case 5:
        put_code(w, format::CODE_FF);
        put_operands(w, r, 1);
        break;
      case 6:
        if (one_in(r, 4)) {
          put_code(w, format::CODE_FC_BLOCK);
          put_operands(w, r, 23);
        }
        break;
      case 7:
        if (one_in(r, 4)) {
          put_code(w, format::CODE_FD_BLOCK);
          put_operands(w, r, 86);
        }
        break;
      case 8: {
        // An 0xE3 record: three bytes, then its length word and data.
        put_code(w, format::CODE_E3_RECORD);
        put_operands(w, r, 3);
        unsigned length = 2 + pick(r, 8);
        put_word(w.out, static_cast<uint16_t>(length));
        put_operands(w, r, length);
        break;
      }
      default: break;
    }
  }
  if (bold) {
    put_code(w, format::CODE_ATTRIBUTES);
    put(w.out, uint8_t{0});
  }
  put_code(w, format::CODE_HARD_RETURN);
  put_format(w, format::CODE_FORMAT_END, f);
  if (one_in(r, 40)) put_code(w, format::CODE_PAGE_BREAK);
}

bool make_document(const char* path, uint64_t size, uint64_t seed, int version, bool small) {
  DocumentWriter w;
  w.version = version;
  w.shift = format::stores_shifted_codes(version) ? format::CODE_SHIFT_OLD : 0;
  if (!open_output(w.out, path)) return false;
  Random r{seed};
  put_header_record(w);
  const char* const header[3] = {"Quarterly report", "", ""};
  const char* const footer[3] = {"", "Company confidential - 100% internal", ""};
  put_lines_record(w, format::CODE_HEADER_STRINGS, header);
  put_lines_record(w, format::CODE_FOOTER_STRINGS, footer);
  if (version >= 5) put_record(w, format::CODE_FE_RECORD, r, 5);
  while (w.out.size + 1 < size && !w.out.failed) put_document_paragraph(w, r, small);
  put(w.out, format::BODY_END);
  return close_output(w.out, path);
}

// ---------------------------------------------------------------------------
// WordStar file.

constexpr uint8_t WS_SOFT_SPACE = 0xA0;
constexpr uint8_t WS_SOFT_RETURN = 0x8D;
constexpr uint8_t WS_EOF = 0x1A;
constexpr uint8_t WS_CONTROLS[] = {0x02, 0x13, 0x14, 0x16, 0x18};  // ^B ^S ^T ^V ^X

struct WsParagraphShape {
  unsigned left = 1;    // column of the lines after the first
  unsigned first = 1;   // column of the first line
  unsigned right = 65;  // end column
  bool justified = true;
  unsigned spacing = 1;
};

// One word with the print controls around it: a word or two in bold or
// underline, the odd super- or subscript.
std::string ws_word(Random& r, int& open_control) {
  std::string w = pick_word(r);
  if (open_control < 0 && one_in(r, 30)) {
    open_control = static_cast<int>(pick(r, sizeof WS_CONTROLS));
    w.insert(w.begin(), static_cast<char>(WS_CONTROLS[open_control]));
  } else if (open_control >= 0 && one_in(r, 2)) {
    w += static_cast<char>(WS_CONTROLS[open_control]);
    open_control = -1;
  }
  if (one_in(r, 12)) w += one_in(r, 3) ? '.' : ',';
  return w;
}

// Visible columns of a word (print controls take none).
unsigned ws_width(const std::string& w) {
  unsigned n = 0;
  for (unsigned char c : w)
    if (c >= 0x20) ++n;
  return n;
}

void put_ws_paragraph(Output& out, Random& r, const WsParagraphShape& shape, unsigned lines) {
  int open_control = -1;
  std::string pending;  // the next word, carried into the next line
  for (unsigned line = 0; line < lines; ++line) {
    unsigned start = line == 0 ? shape.first : shape.left;
    std::vector<std::string> words;
    unsigned used = 0;
    unsigned room = shape.right > start ? shape.right - start : 1;
    if (line == 0 && one_in(r, 10)) {
      words.push_back("\t");  // a tab to the next stop
      used = 8;
    }
    for (;;) {
      std::string word = pending.empty() ? ws_word(r, open_control) : pending;
      pending.clear();
      unsigned need = ws_width(word) + (words.empty() ? 0 : 1);
      if (!words.empty() && used + need > room) {
        pending = word;
        break;
      }
      words.push_back(word);
      used += need;
      if (used >= room) break;
    }
    bool last = line + 1 == lines;
    for (unsigned i = 1; i < start; ++i) put(out, WS_SOFT_SPACE);
    // Justified lines: the gaps are widened with soft spaces placed before
    // the hard space, as the editor spreads them.
    unsigned extra = (shape.justified && !last && used < room) ? room - used : 0;
    size_t gaps = words.size() > 1 ? words.size() - 1 : 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) {
        unsigned soft = gaps ? static_cast<unsigned>(extra / gaps + (i <= extra % gaps ? 1 : 0)) : 0;
        for (unsigned k = 0; k < soft; ++k) put(out, WS_SOFT_SPACE);
        put(out, ' ');
      }
      std::string& word = words[i];
      // The odd long word carries a soft hyphen where the editor offered one.
      if (word.size() > 9 && one_in(r, 8)) word.insert(5, 1, '\x1F');
      // Bit 7 on a word's last letter, as the editor leaves it now and then.
      if (word.size() > 2 && one_in(r, 20) && static_cast<unsigned char>(word.back()) > 0x20 &&
          static_cast<unsigned char>(word.back()) < 0x7F)
        word.back() = static_cast<char>(static_cast<unsigned char>(word.back()) | 0x80);
      put(out, word);
    }
    if (last) {
      if (open_control >= 0) {
        put(out, WS_CONTROLS[open_control]);
        open_control = -1;
      }
      put(out, '\r');
      put(out, one_in(r, 20) ? uint8_t{0x8A} : uint8_t{'\n'});  // page-end flag on the odd one
      for (unsigned s = 1; s < shape.spacing; ++s) put(out, "\r\n");
    } else {
      if (one_in(r, 3)) put(out, ' ');  // a space left before the soft return
      put(out, WS_SOFT_RETURN);
      put(out, '\n');
      for (unsigned s = 1; s < shape.spacing; ++s) {
        put(out, WS_SOFT_RETURN);
        put(out, '\n');
      }
      if (one_in(r, 400)) {
        // A dot command after a soft break, inside the paragraph.
        put(out, ".PA\r\n");
      }
    }
  }
}

bool make_wordstar(const char* path, uint64_t size, uint64_t seed) {
  Output out;
  if (!open_output(out, path)) return false;
  Random r{seed};
  put(out, ".. benchmark input\r\n");
  put(out, ".HE Quarterly report\r\n");
  put(out, ".FO Page #\r\n");
  put(out, ".PL 66\r\n.MT 3\r\n.MB 8\r\n.PO 8\r\n.PN 1\r\n.PC 33\r\n");
  // Stop before the size, leaving room for the end bytes.
  while (out.size + 256 < size && !out.failed) {
    WsParagraphShape shape;
    switch (pick(r, 12)) {
      case 0: shape.left = 6; shape.first = 6; shape.right = 60; break;  // quotation
      case 1: shape.first = 6; break;                                     // indented first line
      case 2: shape.justified = false; break;
      case 3: shape.spacing = 2; break;
      case 4: shape.left = 5; shape.first = 1; break;  // hanging indent
      default: break;
    }
    unsigned lines = 1 + pick(r, 12);
    if (one_in(r, 300)) lines = 90;  // longer than one 2048-byte chunk
    put_ws_paragraph(out, r, shape, lines);
    if (one_in(r, 4)) put(out, "\r\n");  // an empty line between paragraphs
    switch (pick(r, 200)) {
      case 0: put(out, ".PA\r\n"); break;
      case 1: put(out, ".CP 5\r\n"); break;
      case 2: put(out, "..note to the typist\r\n"); break;
      default: break;
    }
  }
  put(out, WS_EOF);
  // The rest of the last 128-byte record is filled with end bytes.
  while (out.size % 128 != 0) put(out, WS_EOF);
  return close_output(out, path);
}

// ---------------------------------------------------------------------------
// WordStar text shaped like real files, for when no real text is at hand.
//
// Calibrated on the real WordStar files the benchmark reads when they are
// there (their document, as the importer makes it, has a code byte every
// 3.4 bytes, 29% of the body, 0xE4 alone 24%; paragraphs of median 27-30
// bytes, 90% under 110, one of 16-25 KiB about every 2 MiB; a third of the
// line ends soft). What makes real text hard is here: a third of the lines
// empty, short lines of their own (headings, lists, tables with runs of
// spaces between columns, indents of up to 30 spaces), justified paragraphs
// of a few lines widened with soft spaces, bit 7 on the letter before the
// odd space, and the rare very long paragraph of hundreds of soft lines.

// A run of spaces as real files indent: mostly none, often by tab widths.
unsigned real_indent(Random& r) {
  static const unsigned common[] = {0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 8, 10, 10, 15, 20, 30};
  if (one_in(r, 8)) return 1 + pick(r, 30);
  return common[pick(r, sizeof common / sizeof common[0])];
}

// Real text is half short words: the list's first 49 are the commonest.
std::string real_word(Random& r) { return one_in(r, 2) ? std::string(WORDS[pick(r, 49)]) : pick_word(r); }

// One word, with bit 7 on its last letter now and then (the editor's mark
// of a letter before a space it may move) and the odd print control around.
void put_real_word(Output& out, Random& r) {
  std::string w = real_word(r);
  if (one_in(r, 11)) w += one_in(r, 3) ? '.' : ',';
  if (one_in(r, 3)) w.back() = static_cast<char>(static_cast<unsigned char>(w.back()) | 0x80);
  if (one_in(r, 60)) {
    uint8_t control = WS_CONTROLS[pick(r, sizeof WS_CONTROLS)];
    put(out, control);
    put(out, w);
    put(out, control);
  } else {
    put(out, w);
  }
}

// A line of its own, ended by a hard return: a heading, a list entry or a
// row of a table.
void put_real_line(Output& out, Random& r) {
  const unsigned indent = real_indent(r);
  for (unsigned i = 0; i < indent; ++i) put(out, one_in(r, 20) ? WS_SOFT_SPACE : uint8_t{' '});
  const unsigned words = 1 + pick(r, 8);
  const bool table = one_in(r, 4);
  for (unsigned i = 0; i < words; ++i) {
    if (i > 0) {
      unsigned gap = table ? 2 + pick(r, 14) : (one_in(r, 5) ? 2 : 1);
      for (unsigned k = 0; k < gap; ++k) put(out, ' ');
    }
    put_real_word(out, r);
  }
  put(out, "\r\n");
}

// A justified paragraph: every line but the last ends with a soft return
// and is widened to the right margin with soft spaces spread over its gaps,
// so that its lines end in one column as the editor leaves them.
void put_real_paragraph(Output& out, Random& r, unsigned lines) {
  const unsigned indent = one_in(r, 30) ? 5 : 0;
  const unsigned width = 65 - indent;
  std::vector<std::string> words;
  for (unsigned line = 0; line < lines; ++line) {
    const bool last = line + 1 == lines;
    words.clear();
    unsigned used = 0;
    for (;;) {
      std::string w = real_word(r);
      if (one_in(r, 11)) w += one_in(r, 3) ? '.' : ',';
      unsigned need = static_cast<unsigned>(w.size()) + (words.empty() ? 0 : 1);
      if (!words.empty() && used + need > width) break;
      if (one_in(r, 6)) w.back() = static_cast<char>(static_cast<unsigned char>(w.back()) | 0x80);
      words.push_back(w);
      used += need;
      if (last && used > width / 3 && one_in(r, 4)) break;
    }
    for (unsigned i = 0; i < indent; ++i) put(out, WS_SOFT_SPACE);
    const unsigned extra = last ? 0 : width - used;
    const size_t gaps = words.size() > 1 ? words.size() - 1 : 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) {
        unsigned soft = gaps ? static_cast<unsigned>(extra / gaps + (i <= extra % gaps ? 1 : 0)) : 0;
        for (unsigned k = 0; k < soft; ++k) put(out, WS_SOFT_SPACE);
        put(out, ' ');
      }
      put(out, words[i]);
    }
    if (last) {
      put(out, "\r\n");
    } else {
      put(out, WS_SOFT_RETURN);
      put(out, '\n');
    }
  }
}

bool make_realistic_wordstar(const char* path, uint64_t size, uint64_t seed) {
  Output out;
  if (!open_output(out, path)) return false;
  Random r{seed};
  put(out, ".op\r\n.he Quarterly report\r\n.pn 1\r\n");
  while (out.size + 256 < size && !out.failed) {
    unsigned kind = pick(r, 100);
    if (one_in(r, 36000)) {
      put_real_paragraph(out, r, 300 + pick(r, 100));  // tens of KiB without a hard return
    } else if (kind < 35) {
      put(out, "\r\n");
    } else if (kind < 91) {
      put_real_line(out, r);
    } else {
      put_real_paragraph(out, r, 2 + pick(r, 10));
    }
    if (one_in(r, 2000)) put(out, ".pa\r\n");
  }
  put(out, WS_EOF);
  while (out.size % 128 != 0) put(out, WS_EOF);
  return close_output(out, path);
}

// ---------------------------------------------------------------------------
// A directory of small documents.

bool make_tree(const char* dir, unsigned count, uint64_t seed) {
  if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "bench_make_inputs: cannot create %s: %s\n", dir, std::strerror(errno));
    return false;
  }
  static const int versions[] = {6, 6, 5, 3};
  Random r{seed};
  for (unsigned i = 0; i < count; ++i) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/d%05u.doc", dir, i);
    // Paragraphs run to about 900 bytes, so the files come out at 2 to 8 KiB.
    uint64_t size = 2048 + pick(r, 5 * 1024);
    if (!make_document(path, size, next_random(r), versions[i % 4], true)) return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_make_inputs doc SIZE SEED OUT [VERSION]\n"
               "       bench_make_inputs ws SIZE SEED OUT\n"
               "       bench_make_inputs realistic SIZE SEED OUT\n"
               "       bench_make_inputs tree COUNT SEED DIR\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 5) return usage();
  std::string kind = argv[1];
  uint64_t size = 0;
  uint64_t seed = 0;
  if (!parse_size(argv[2], size) || !parse_size(argv[3], seed)) return usage();
  if (kind == "doc") {
    int version = 6;
    if (argc > 5) version = std::atoi(argv[5]);
    if (version < 0 || version > 9) return usage();
    return make_document(argv[4], size, seed, version, false) ? 0 : 1;
  }
  if (kind == "ws") return make_wordstar(argv[4], size, seed) ? 0 : 1;
  if (kind == "realistic") return make_realistic_wordstar(argv[4], size, seed) ? 0 : 1;
  if (kind == "tree") return make_tree(argv[4], static_cast<unsigned>(size), seed) ? 0 : 1;
  return usage();
}

}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
