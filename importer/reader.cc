// The input side of the importer: the stack of open WordStar files (the main
// file and those inserted into it), the byte reader of the innermost one, the
// paragraph reader that cuts the text into paragraphs and dot-command lines,
// and the chunked paragraph buffer with its cursor.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "importer/file_insert.h"
#include "importer/importer_state.h"
#include "platform/console.h"

namespace importer {

namespace {

bool is_line_feed(uint8_t b) { return b == WS_LF || b == WS_SOFT_LF; }

// An inserted file that is the output being written is never read: it
// would read back what this conversion has written so far.
bool is_output_file(const Importer& im, const std::string& name) {
  if (im.output_handle == platform::NO_HANDLE || im.output_name.empty()) return false;
  if (!im.fs->same_file(name.c_str(), im.output_name.c_str())) return false;
  platform::console_print("File \"" + name + "\" is the output file\n");
  return true;
}

void read_dot_line(Importer& im) {
  size_t n = 0;
  im.dot_line[n++] = '.';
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
  platform::console_print("Error in reading file\"" + in.name + "\"\n");
  flush_output(im);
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
  in.filled = static_cast<uint16_t>(got);
  // Only the last block of a file holds its end-of-file byte: the others
  // need no search for it at every paragraph.
  in.block_has_end_byte = std::memchr(in.block, WS_END_OF_FILE, in.filled) != nullptr;
  in.position = 0;
  return true;
}

}  // namespace

uint8_t read_input_byte(Importer& im) {
  if (im.fatal || im.input_depth < 0) return WS_END_OF_FILE;
  InputFile& in = im.inputs[im.input_depth];
  if (!in.at_end && in.position >= in.filled) read_block(im, in);
  if (im.fatal || in.at_end) return WS_END_OF_FILE;
  uint8_t b = in.block[in.position++];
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
    ok = ask_other_name(&open_name);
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
  in.handle = h;
  in.name = open_name;
  in.buffer = buffer;
  in.block = buffer;
  in.position = INPUT_BUFFER_SIZE;
  in.filled = 0;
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
  im.end_of_input = false;
}

namespace {

// Moves the cursor onto the next chunk, making one when the chain ends there.
bool next_chunk(Importer& im) {
  if (!im.cursor_chunk->next) {
    ParagraphChunk* chunk = new (std::nothrow) ParagraphChunk;
    if (!chunk) {
      platform::console_print("Not enough memory\n");
      im.fatal = true;
      return false;
    }
    im.cursor_chunk->next = chunk;
  }
  im.cursor_chunk = im.cursor_chunk->next;
  im.cursor_offset = 0;
  return true;
}

// Appends bytes to the paragraph buffer a chunk's worth at a time; a new
// chunk is made only when a byte is left over for it, as byte by byte.
void para_append_run(Importer& im, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (im.fatal || !im.cursor_chunk) return;
    if (im.cursor_offset >= CHUNK_SIZE && !next_chunk(im)) return;
    size_t n = std::min(count, CHUNK_SIZE - im.cursor_offset);
    std::memcpy(im.cursor_chunk->data + im.cursor_offset, bytes, n);
    im.cursor_offset = static_cast<uint16_t>(im.cursor_offset + n);
    bytes += n;
    count -= n;
  }
}

// After a carriage return the paragraph ends at the next line feed, so the
// reader looks at line feeds too, besides 0x0D and 0x1A.
constexpr std::array<bool, 256> make_stops_after_cr() {
  std::array<bool, 256> stops{};
  stops[WS_CR] = stops[WS_END_OF_FILE] = stops[WS_LF] = stops[WS_SOFT_LF] = true;
  return stops;
}
constexpr std::array<bool, 256> STOPS_AFTER_CR = make_stops_after_cr();

// Where the bytes that cannot end the paragraph stop: at its next 0x0D or
// 0x1A (looked for only where the block may hold one), or after a carriage
// return also at a line feed, or at `end`.
const uint8_t* plain_run_end(const uint8_t* start, const uint8_t* end, bool seen_cr, bool may_hold_end_byte) {
  if (seen_cr) {
    const uint8_t* p = start;
    while (p < end && !STOPS_AFTER_CR[*p]) ++p;
    return p;
  }
  // Before any 0x0D (nearly all of a paragraph) memchr finds the two bytes
  // that may end it; 0x1A is searched for only in what the first search
  // passed over.
  auto* cr = static_cast<const uint8_t*>(std::memchr(start, WS_CR, static_cast<size_t>(end - start)));
  const uint8_t* p = cr ? cr : end;
  if (!may_hold_end_byte) return p;
  auto* eof = static_cast<const uint8_t*>(std::memchr(start, WS_END_OF_FILE, static_cast<size_t>(p - start)));
  return eof ? eof : p;
}

// Moves the bytes of the innermost input's last block read up to the next
// one that may end the paragraph (or to the block's end) into the
// paragraph buffer. The byte it stops at is left for read_input_byte,
// except for the usual end of a paragraph: a carriage return with its line
// feed right after it in the block is moved too, and `ended` is set.
// Returns the number of bytes moved.
size_t append_plain_run(Importer& im, bool seen_cr, bool* ended) {
  if (im.fatal || im.input_depth < 0) return 0;
  InputFile& in = im.inputs[im.input_depth];
  if (in.at_end || in.position >= in.filled) return 0;
  const uint8_t* start = in.block + in.position;
  const uint8_t* const end = in.block + in.filled;
  const uint8_t* p = plain_run_end(start, end, seen_cr, in.block_has_end_byte);
  if (!seen_cr && end - p >= 2 && p[0] == WS_CR && is_line_feed(p[1])) {
    p += 2;
    *ended = true;
  }
  const size_t n = static_cast<size_t>(p - start);
  para_append_run(im, start, n);
  in.position = static_cast<uint16_t>(in.position + n);
  return n;
}

void append_byte(Importer& im, uint8_t byte) {
  if (im.fatal || !im.cursor_chunk) return;
  if (im.cursor_offset >= CHUNK_SIZE && !next_chunk(im)) return;
  im.cursor_chunk->data[im.cursor_offset++] = byte;
}

}  // namespace

void read_paragraph(Importer& im) {
  para_rewind(im);
  im.para_length = 0;
  size_t length = 0;
  bool at_start = true;
  bool seen_cr = false;
  for (;;) {
    uint8_t b;
    // A byte read ahead by the translation goes through the same tests as
    // any byte read: a carried '.' still starts a dot line, a carried 0x1A
    // still ends the input, a carried 0x0D still counts.
    if (im.carry_byte != 0) {
      b = im.carry_byte;
      im.carry_byte = 0;
    } else {
      b = read_input_byte(im);
    }
    if (b == '.' && at_start) {
      read_dot_line(im);
      return;
    }
    append_byte(im, b);
    if (im.fatal) return;
    ++length;
    at_start = false;
    if (b == WS_END_OF_FILE) {
      im.end_of_input = true;
      im.para_length = length;
      return;
    }
    if (is_line_feed(b)) {
      if (seen_cr) {
        im.para_length = length;
        return;
      }
    } else if (b == WS_CR) {
      seen_cr = true;
    }
    bool ended = false;
    length += append_plain_run(im, seen_cr, &ended);
    if (im.fatal) return;
    if (ended) {
      im.para_length = length;
      return;
    }
  }
}

void para_rewind(Importer& im) {
  im.cursor_chunk = im.first_chunk;
  im.cursor_offset = 0;
}

void para_append(Importer& im, uint8_t byte) {
  im.para_length = 0;  // no longer what the reader found
  append_byte(im, byte);
}

}  // namespace importer
