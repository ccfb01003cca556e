// State of one WordStar import: the input stack and paragraph buffer (reader
// side), the output buffer, header block and header/footer lines (writer
// side), and the paragraph format and attributes open in the output
// (translation side). One record, passed to every operation.
#pragma once

#include <cstdint>
#include <string>

#include "format/format.h"
#include "platform/file_system.h"

namespace importer {

constexpr size_t CHUNK_SIZE = 2048;
constexpr size_t INPUT_BUFFER_SIZE = 2048;
constexpr size_t OUTPUT_BUFFER_SIZE = 2048;
// Bytes past the end of each paragraph chunk's data and of the output
// buffer that the word-at-a-time loops may read or write (and then
// disregard), so that a word that starts before the end needs no test of
// its own. The chunks' slack is never written: its zero bytes end every
// scan for a byte that is not plain text at the chunk's edge.
constexpr size_t WORD_SLACK = 32;
constexpr size_t DOT_LINE_SIZE = 100;
constexpr int MAX_INPUTS = 8;
constexpr size_t LINE_SLOTS = 3;
constexpr size_t LINE_SLOT_MAX = 132;

// WordStar bytes the reader and the translation look at.
constexpr uint8_t WS_END_OF_FILE = 0x1A;
constexpr uint8_t WS_CR = 0x0D;
constexpr uint8_t WS_LF = 0x0A;
constexpr uint8_t WS_SOFT_LF = 0x8A;  // line feed with the page-end flag
constexpr uint8_t WS_SOFT_CR = 0x8D;
constexpr uint8_t WS_SOFT_SPACE = 0xA0;
constexpr uint8_t WS_SOFT_HYPHEN = 0x1F;

struct ParagraphChunk {
  ParagraphChunk* next = nullptr;
  uint8_t data[CHUNK_SIZE + WORD_SLACK] = {};
};

struct InputFile {
  platform::Handle handle = platform::NO_HANDLE;
  uint16_t position = INPUT_BUFFER_SIZE;  // INPUT_BUFFER_SIZE: buffer used up
  std::string name;
  uint8_t* buffer = nullptr;
  // The block read last: the buffer, or where the file layer holds the bytes
  // when it hands them out in place.
  const uint8_t* block = nullptr;
  uint16_t filled = 0;   // bytes the last block read put into the block
  bool at_end = false;   // past the file's last byte or its 0x1A: only 0x1A follows
  bool block_has_end_byte = false;  // a 0x1A is among the bytes the last block read
};

struct ParagraphLayout {
  int16_t left_margin = 0;
  int16_t right_margin = 0;
  int16_t first_column = 0;
  int16_t line_spacing = 0;
  int16_t ragged = 0;
  int16_t indent = 0;
};

struct Importer {
  const platform::FileSystem* fs = nullptr;

  // A fatal failure has been reported: every operation does nothing more and
  // the main flow ends the program with status 1. Nothing below the main
  // flow exits the process.
  bool fatal = false;

  // Reader side.
  InputFile inputs[MAX_INPUTS];
  int16_t input_depth = -1;
  bool end_of_input = false;
  uint8_t carry_byte = 0;
  char dot_line[DOT_LINE_SIZE] = {};
  bool dot_line_ready = false;
  ParagraphChunk* first_chunk = nullptr;
  ParagraphChunk* cursor_chunk = nullptr;
  uint16_t cursor_offset = 0;
  // Bytes of the paragraph read_paragraph last put into the buffer, its last
  // byte included, so that the analysis and the translation need not search
  // for its end; 0 when the buffer was filled byte by byte with para_append.
  size_t para_length = 0;

  // Writer side.
  uint8_t* output_buffer = nullptr;
  // The block being filled, OUTPUT_BUFFER_SIZE + WORD_SLACK bytes of room:
  // the output buffer, or room the file layer holds for the bytes it
  // writes out.
  uint8_t* output_block = nullptr;
  uint16_t output_count = 0;
  platform::Handle output_handle = platform::NO_HANDLE;
  std::string output_name;
  format::HeaderBlock header_block = {};
  std::string header_lines[LINE_SLOTS];
  bool header_used[LINE_SLOTS] = {};
  std::string footer_lines[LINE_SLOTS];
  bool footer_used[LINE_SLOTS] = {};

  // Translation side.
  bool first_paragraph = true;
  format::ParagraphFormat current_format;
  uint8_t current_attributes = 0;
  ParagraphLayout layout;
};

// The importer's built-in header block (format version 6).
extern const format::HeaderBlock header_template;

// Work areas of a whole run: the output buffer and the first paragraph chunk.
// Obtaining them reports "Not enough memory" and sets `fatal` on failure;
// releasing closes whatever is still open and gives back every chunk.
void obtain_work_areas(Importer& im);
void release_work_areas(Importer& im);

// One unit of the input converted: a dot line carried out, or a paragraph
// measured and translated (and an inserted file that ends with it left).
// False when the conversion ends with it: the main input has ended, or a
// failure was reported.
bool convert_unit(Importer& im);

// Reader (input stack, byte reader, paragraph reader, paragraph buffer).
bool push_input(Importer& im, const std::string& name);
void pop_input(Importer& im);
uint8_t read_input_byte(Importer& im);
void read_paragraph(Importer& im);
void para_rewind(Importer& im);
void para_append(Importer& im, uint8_t byte);

// The cursor's moves are inline: the analysis and the translation make
// them for nearly every byte. Reading past the end of the chain (which the
// paragraph's own last byte never lets happen) gives the end-of-file byte,
// never memory outside it.
inline uint8_t para_next(Importer& im) {
  if (!im.cursor_chunk) return WS_END_OF_FILE;
  uint8_t b = im.cursor_chunk->data[im.cursor_offset];
  if (++im.cursor_offset >= CHUNK_SIZE) {
    im.cursor_chunk = im.cursor_chunk->next;
    im.cursor_offset = 0;
  }
  return b;
}

inline uint8_t para_current(const Importer& im) {
  if (!im.cursor_chunk) return WS_END_OF_FILE;
  return im.cursor_chunk->data[im.cursor_offset];
}

inline uint8_t para_peek(const Importer& im) {
  if (!im.cursor_chunk) return WS_END_OF_FILE;
  if (static_cast<size_t>(im.cursor_offset) + 1 < CHUNK_SIZE) return im.cursor_chunk->data[im.cursor_offset + 1];
  return im.cursor_chunk->next ? im.cursor_chunk->next->data[0] : WS_END_OF_FILE;
}

// Writer.
// The output buffer is written out as a whole 2048-byte block as soon as it
// is full; a failed write is reported and fatal, and nothing more is put.
void write_output_block(Importer& im);
inline void put_byte(Importer& im, uint8_t byte) {
  if (im.fatal) return;
  im.output_block[im.output_count++] = byte;
  if (im.output_count >= OUTPUT_BUFFER_SIZE) write_output_block(im);
}
// A caller that fills the buffer itself (at most its free room, after
// output_count) counts what it wrote with output_written, which writes
// the block out when it is full, as put_byte does.
inline void output_written(Importer& im, size_t count) {
  im.output_count = static_cast<uint16_t>(im.output_count + count);
  if (im.output_count >= OUTPUT_BUFFER_SIZE) write_output_block(im);
}
void put_bytes(Importer& im, const uint8_t* bytes, size_t count);
void put_word(Importer& im, uint16_t value);
void flush_output(Importer& im);
void write_header_record(Importer& im);
void write_string_records(Importer& im);
void start_document(Importer& im);
void reset_document_state(Importer& im);

// Layout analysis and translation.
void analyse_layout(Importer& im);
void translate_paragraph(Importer& im);
void put_paragraph_format(Importer& im, bool opening);
void put_attributes(Importer& im);
void toggle_attributes(Importer& im, uint8_t bits);
// The attributes after a print control that toggles `bits`.
uint8_t toggled(uint8_t attributes, uint8_t bits);
uint8_t print_control_bits(uint8_t byte);
bool is_tab_stop(const Importer& im, int column);

// Dot commands.
void do_dot_command(Importer& im);
int16_t parse_number(const char* text);

}  // namespace importer
