// The document writer: the 2048-byte output buffer, the header record, the
// header-lines and footer-lines records, and the reset at the start of each
// conversion.
#include <algorithm>
#include <cstring>

#include "importer/importer_state.h"
#include "platform/console.h"
#include "platform/printable_name.h"

namespace importer {

namespace h = format::header;

// Version 6, the display attributes, tab stops at columns 9, 17, ..., 57,
// margins 1 and 65, single spacing, a 66-line page with the page number
// centred in the footer. Byte 51 and the check word are recomputed whenever
// the block is written.
const format::HeaderBlock header_template = {
    0x02, 0x06, 0x00, 0x0B, 0x4F, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10,
    0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4F, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x41, 0x00, 0x01, 0x37, 0x00, 0x00, 0x02, 0x02, 0x03, 0x01, 0x07, 0x08, 0x00, 0x05, 0x50, 0x42,
    0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

// A write that stores fewer bytes than asked (a full disk) fails like one
// that reports failure.
bool write_all(Importer& im, const uint8_t* bytes, size_t count) {
  if (im.output_handle == platform::NO_HANDLE) return false;
  long written = im.fs->write(im.output_handle, bytes, count);
  return written >= 0 && static_cast<size_t>(written) == count;
}

void close_output(Importer& im) {
  if (im.output_handle == platform::NO_HANDLE) return;
  im.fs->close(im.output_handle);
  im.output_handle = platform::NO_HANDLE;
}

void put_line_record(Importer& im, uint8_t code, const std::string* slots) {
  size_t lengths[LINE_SLOTS];
  uint16_t total = 0;
  for (size_t i = 0; i < LINE_SLOTS; ++i) {
    // A slot never holds more than its 132 characters, nor a zero byte,
    // which would end its string early.
    lengths[i] = strnlen(slots[i].c_str(), std::min(slots[i].size(), LINE_SLOT_MAX));
    total = static_cast<uint16_t>(total + lengths[i] + 1);
  }
  put_byte(im, code);
  put_word(im, total);
  for (size_t i = 0; i < LINE_SLOTS; ++i) {
    put_bytes(im, reinterpret_cast<const uint8_t*>(slots[i].data()),
              static_cast<uint16_t>(lengths[i]));
    put_byte(im, 0);
  }
}

}  // namespace

void write_output_block(Importer& im) {
  if (im.fatal) return;
  if (!write_all(im, im.output_block, OUTPUT_BUFFER_SIZE)) {
    platform::console_print("Error writing to file\n" + platform::printable_name(im.output_name) + "\n");
    close_output(im);
    im.fatal = true;
    return;
  }
  im.output_count = 0;
  // The next block is filled where the file layer will hold it, if it can
  // say where: then it is not copied there.
  im.output_block = im.output_buffer;
  if (im.fs->write_room != nullptr) {
    im.fs->write_room(im.output_handle, OUTPUT_BUFFER_SIZE + WORD_SLACK, &im.output_block);
  }
}

void put_bytes_in_blocks(Importer& im, const uint8_t* bytes, size_t count) {
  while (count > 0 && !im.fatal) {
    size_t n = std::min(count, OUTPUT_BUFFER_SIZE - im.output_count);
    std::memcpy(im.output_block + im.output_count, bytes, n);
    bytes += n;
    count -= n;
    output_written(im, n);
  }
}

void put_word(Importer& im, uint16_t value) {
  put_byte(im, static_cast<uint8_t>(value & 0xFF));
  put_byte(im, static_cast<uint8_t>(value >> 8));
}

// The file layer may still hold earlier blocks back: they go out here too,
// even when the buffer is empty, and their failure is the final write's.
void flush_output(Importer& im) {
  if (im.fatal) return;
  bool written = im.output_count == 0 || write_all(im, im.output_block, im.output_count);
  if (written && im.output_handle != platform::NO_HANDLE && im.fs->flush != nullptr) {
    written = im.fs->flush(im.output_handle) == platform::FLUSH_DONE;
  }
  if (!written) {
    platform::console_print("Error writing to file \"" + platform::printable_name(im.output_name) + "\"\n");
    im.fatal = true;
  }
}

void write_header_record(Importer& im) {
  if (im.fatal) return;
  uint8_t* b = im.header_block;
  // Lines of text on a page: what the page length leaves after the margins,
  // the header and footer margins and the two lines of header and footer.
  // Margins larger than the page keep the low 8 bits of the negative result.
  int text_lines = b[h::page_length] - b[h::top_margin] - b[h::bottom_margin] -
                   b[h::header_margin] - b[h::footer_margin] - 2;
  b[h::text_lines] = static_cast<uint8_t>(text_lines & 0xFF);
  format::put_word(b + h::check_word, format::header_check_word(b, format::VERSION_IMPORTED));
  put_byte(im, format::HEADER_RECORD_TAG);
  put_byte(im, format::HEADER_BLOCK_SIZE);
  put_bytes(im, b, format::HEADER_BLOCK_SIZE);
}

void write_string_records(Importer& im) {
  if (im.fatal) return;
  put_line_record(im, format::CODE_HEADER_STRINGS, im.header_lines);
  put_line_record(im, format::CODE_FOOTER_STRINGS, im.footer_lines);
}

void start_document(Importer& im) {
  if (im.fatal) return;
  write_header_record(im);
  write_string_records(im);
  im.current_format = starting_format(im);
}

void reset_document_state(Importer& im) {
  take_tab_stops(im);
  im.current_attributes = 0;
  // An input left open by an earlier conversion is closed, never leaked.
  while (im.input_depth >= 0) pop_input(im);
  im.input_depth = -1;
  im.end_of_input = false;
  im.output_count = 0;
  im.output_block = im.output_buffer;
  for (size_t i = 0; i < LINE_SLOTS; ++i) {
    im.header_lines[i].clear();
    im.header_used[i] = false;
    im.footer_lines[i].clear();
    im.footer_used[i] = false;
  }
}

}  // namespace importer
