// The input side of the importer: the stack of open WordStar files (the main
// file and those inserted into it), the byte reader of the innermost one, and
// the paragraph reader that cuts the text into paragraphs, each measured and
// translated in the same pass, and dot-command lines.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "importer/file_insert.h"
#include "importer/terminal_text.h"
#include "importer/translation.h"
#include "platform/console.h"
#include "platform/printable_name.h"

namespace importer {

namespace {

// An inserted file that is the output being written is never read: it
// would read back what this conversion has written so far.
bool is_output_file(const Importer& im, const std::string& name) {
  if (im.output_handle == platform::NO_HANDLE || im.output_name.empty()) return false;
  if (!im.fs->same_file(name.c_str(), im.output_name.c_str())) return false;
  // The name comes from the text's own insert line.
  platform::console_print("File \"" + terminal_text(name.c_str()) + "\" is the output file\n");
  return true;
}

void read_dot_line(Importer& im) {
  size_t n = 0;
  im.dot_line[n++] = '.';
  // Nearly every dot line lies whole in the rest of the block: it is taken
  // from there by the same rule as byte by byte below.
  if (im.input != nullptr && !im.fatal) {
    InputFile& in = *im.input;
    const uint8_t* const start = in.next;
    const uint8_t* const end = in.end;
    const uint8_t* q = start;
    while (q < end && *q != WS_END_OF_FILE && !is_line_feed(*q)) ++q;
    if (!in.at_end && q < end) {
      const size_t kept = std::min(static_cast<size_t>(q - start) + (*q != WS_END_OF_FILE), DOT_LINE_SIZE - 1 - n);
      std::memcpy(im.dot_line + n, start, kept);
      n += kept;
      in.next = q + 1;
      if (*q == WS_END_OF_FILE) in.at_end = true;
      im.dot_line[n] = '\0';
      im.dot_line_ready = true;
      return;
    }
  }
  for (;;) {
    uint8_t b = read_input_byte(im);
    // The end-of-file byte ends the line and the input: it is not part of
    // the line, and nothing after it is read.
    if (b == WS_END_OF_FILE) break;
    if (n < DOT_LINE_SIZE - 1) {
      im.dot_line[n++] = static_cast<char>(b);
    }
    // A line longer than the area is cut there; the rest of it is skipped.
    if (is_line_feed(b)) break;
  }
  im.dot_line[n] = '\0';
  im.dot_line_ready = true;
}

}  // namespace

namespace {

// A failed read is fatal: it is reported, what has been converted is
// written out, the output is closed.
void fail_read(Importer& im, const InputFile& in) {
  // An inserted file's name comes from the text, and is shown as the text
  // is; the main input's is a name from the disk.
  const std::string name = &in == &im.inputs[0] ? platform::printable_name(in.name) : terminal_text(in.name.c_str());
  platform::console_print("Error in reading file\"" + name + "\"\n");
  flush_output(im);
  if (im.output_handle != platform::NO_HANDLE) {
    im.fs->close(im.output_handle);
    im.output_handle = platform::NO_HANDLE;
  }
  im.fatal = true;
}

// A paragraph too long for the memory the process may have is fatal in the
// same way: the output so far is dropped with its file, never left partial.
void fail_memory(Importer& im) {
  platform::console_print("Not enough memory\n");
  if (im.output_handle != platform::NO_HANDLE) {
    im.fs->close(im.output_handle);
    im.output_handle = platform::NO_HANDLE;
  }
  im.fatal = true;
}

// Reads the next block of the input.
bool read_block(Importer& im, InputFile& in) {
  // Where the file layer can hand the bytes out where it holds them, they
  // are not copied into the buffer.
  uint8_t* block = in.buffer;
  long got = im.fs->read_in_place != nullptr ? im.fs->read_in_place(in.handle, INPUT_BUFFER_SIZE, &block)
                                             : im.fs->read(in.handle, block, INPUT_BUFFER_SIZE);
  in.block = block;
  if (got < 0) {
    fail_read(im, in);
    return false;
  }
  // Past the file's last byte: an input without an end-of-file byte ends
  // as if it had one.
  if (got == 0) in.at_end = true;
  in.next = block;
  in.end = block + got;
  return true;
}

}  // namespace

uint8_t read_input_byte(Importer& im) {
  if (im.fatal || im.input == nullptr) return WS_END_OF_FILE;
  InputFile& in = *im.input;
  if (!in.at_end && in.next >= in.end) read_block(im, in);
  if (im.fatal || in.at_end) return WS_END_OF_FILE;
  uint8_t b = *in.next++;
  if (b == WS_END_OF_FILE) in.at_end = true;
  return b;
}

bool push_input(Importer& im, const std::string& name) {
  if (im.fatal || im.input_depth >= MAX_INPUTS - 1) return false;
  ++im.input_depth;
  const bool inserted = im.input_depth > 0;
  std::string open_name = name;
  platform::Handle h = platform::NO_HANDLE;
  bool ok = !inserted || (!is_output_file(im, name) && ask_insert(im, name));
  while (ok) {
    h = inserted ? open_insert(*im.fs, &open_name) : im.fs->open_read(open_name.c_str());
    if (h != platform::NO_HANDLE) {
      if (inserted && is_output_file(im, open_name)) {
        im.fs->close(h);
        h = platform::NO_HANDLE;
        ok = false;
      }
      break;
    }
    ok = ask_other_name(&open_name, inserted && open_name == name);
  }
  if (!ok) {
    --im.input_depth;
    return false;
  }
  uint8_t* buffer = new (std::nothrow) uint8_t[INPUT_BUFFER_SIZE];
  if (!buffer) {
    platform::console_print("Not enough memory\n");
    im.fs->close(h);
    --im.input_depth;
    return false;
  }
  InputFile& in = im.inputs[im.input_depth];
  im.input = &in;
  in.handle = h;
  in.name = open_name;
  in.buffer = buffer;
  in.block = buffer;
  in.next = buffer;
  in.end = buffer;
  in.at_end = false;
  // The main input's first block is read at once, so that a name that opens
  // but cannot be read (a directory) is reported before the output is
  // created.
  if (!inserted && !read_block(im, in)) {
    pop_input(im);
    return false;
  }
  return true;
}

void pop_input(Importer& im) {
  if (im.input_depth < 0) return;
  InputFile& in = im.inputs[im.input_depth];
  if (in.handle != platform::NO_HANDLE) im.fs->close(in.handle);
  delete[] in.buffer;
  in = InputFile();
  --im.input_depth;
  im.input = im.input_depth >= 0 ? &im.inputs[im.input_depth] : nullptr;
  im.end_of_input = false;
}

namespace {

// Appends n bytes; false when there is no memory for them.
bool append(GrowingBytes& a, const uint8_t* from, size_t n) {
  if (n > a.room - a.size) {
    const size_t room = std::max({2 * a.room, a.size + n, size_t{4096}});
    void* grown = std::realloc(a.bytes.get(), room);
    if (!grown) return false;
    a.bytes.release();
    a.bytes.reset(static_cast<uint8_t*>(grown));
    a.room = room;
  }
  std::memcpy(a.bytes.get() + a.size, from, n);
  a.size += n;
  return true;
}

// A paragraph that does not lie whole in the innermost input's block, or
// that begins with a carried byte, is gathered into one area first, by the
// same rule: it ends at the first line feed after a carriage return, or at
// the end-of-file byte. `first` is its first byte.
void gather_paragraph(Importer& im, uint8_t first) {
  GrowingBytes& a = im.assembled;
  a.size = 0;
  bool seen_cr = false;
  for (uint8_t b = first;; b = read_input_byte(im)) {
    if (im.fatal) return;
    if (!append(a, &b, 1)) return fail_memory(im);
    if (b == WS_END_OF_FILE) {
      im.end_of_input = true;
      break;
    }
    if (is_line_feed(b) && seen_cr) break;
    if (b == WS_CR) seen_cr = true;
    // The rest of the block up to the next byte that may end the paragraph.
    if (im.input == nullptr || im.input->at_end) continue;
    InputFile& in = *im.input;
    const uint8_t* const start = in.next;
    const uint8_t* const end = in.end;
    const uint8_t* p = start;
    if (seen_cr) {
      while (p < end && *p != WS_CR && *p != WS_END_OF_FILE && !is_line_feed(*p)) ++p;
    } else {
      // Before any carriage return (nearly all of a long paragraph) memchr
      // finds the two bytes that may end it.
      auto* cr = static_cast<const uint8_t*>(std::memchr(start, WS_CR, static_cast<size_t>(end - start)));
      p = cr ? cr : end;
      auto* eof = static_cast<const uint8_t*>(std::memchr(start, WS_END_OF_FILE, static_cast<size_t>(p - start)));
      if (eof) p = eof;
    }
    if (!append(a, start, static_cast<size_t>(p - start))) return fail_memory(im);
    in.next = p;
  }
  // Its whole is at hand: the pass cannot run out of bytes.
  pass_paragraph(im, a.bytes.get(), a.bytes.get() + a.size);
}

// The gathered paragraph and its pass grow with the paragraph, which the
// input does not bound (a text with soft returns only is one paragraph).
void assemble_paragraph(Importer& im, uint8_t first) {
  try {
    gather_paragraph(im, first);
  } catch (const std::bad_alloc&) {
    fail_memory(im);
  }
  if (im.fatal) {
    im.assembled = GrowingBytes();
    im.pass.text.reset();
    im.pass.text_room = 0;
  }
}

}  // namespace

namespace {

// Empty lines from p in the block where each would come out as its hard
// return alone: an empty line takes the open format's right margin and
// spacing, with left margin 1 and no indent, so where the open format
// already has those (in single spacing, with no blank lines to read ahead)
// it stays. They are passed over putting their hard returns. (Before the
// first paragraph the document has yet to start.) Returns where the lines
// end.
const uint8_t* pass_empty_lines(Importer& im, const uint8_t* p, const uint8_t* end) {
  const format::ParagraphFormat& f = im.current_format;
  if (im.first_paragraph || f.left_margin != 1 || f.indent != 0 || (f.spacing >> 4) > 1) return p;
  const uint8_t* q = p;
  while (end - q >= 2 && q[0] == WS_CR && is_line_feed(q[1])) q += 2;
  for (const uint8_t* r = p; r < q && !im.fatal; r += 2) put_byte(im, format::CODE_HARD_RETURN);
  return q;
}

// The paragraph at the block's next byte, where it lies whole in the rest
// of the block (nearly every paragraph does), after the empty lines before
// it that are passed over. False when it has to be read byte by byte.
bool read_in_block(Importer& im, InputFile& in) {
  if (in.at_end) return false;
  // A failed read has been reported: nothing more is read.
  if (in.next >= in.end && !read_block(im, in)) return true;
  const uint8_t* p = in.next;
  // A third of the lines of real text are empty.
  if (p < in.end && *p == WS_CR) {
    p = pass_empty_lines(im, p, in.end);
    in.next = p;
    if (p >= in.end) {
      if (!read_block(im, in)) return true;
      p = in.next;
    }
  }
  if (p < in.end && *p != '.' && pass_paragraph(im, p, in.end)) {
    const size_t length = im.para_length;
    in.next = p + length;
    if (p[length - 1] == WS_END_OF_FILE) {
      in.at_end = true;
      im.end_of_input = true;
    }
    return true;
  }
  return false;
}

}  // namespace

void read_paragraph(Importer& im) {
  im.para_length = 0;
  if (im.fatal) return;
  uint8_t first = im.carry_byte;
  if (first != 0) [[unlikely]] {
    im.carry_byte = 0;
    // A byte carried back by the translation is the last one read from the
    // block, nearly always: it is read again there.
    if (first != WS_END_OF_FILE && im.input != nullptr) {
      InputFile& in = *im.input;
      if (!in.at_end && in.next > in.block && in.next[-1] == first) {
        --in.next;
        first = 0;
      }
    }
  }
  if (first == 0) {
    if (im.input != nullptr && read_in_block(im, *im.input)) return;
    first = read_input_byte(im);
    if (im.fatal) return;
  }
  // A carried byte goes through the same tests as any byte read: a carried
  // '.' still starts a dot line, a carried 0x1A still ends the input, a
  // carried 0x0D still counts.
  if (first == '.') {
    read_dot_line(im);
    return;
  }
  assemble_paragraph(im, first);
}

}  // namespace importer
