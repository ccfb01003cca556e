// The importer's dot-command interpreter on its own, fed whole 100-byte
// command lines as the reader never makes them (no line end, zeros inside,
// every byte value). The first byte: bit 0 set answers every insert question
// with "continue" (the file exists, so it is pushed), and its upper bits give
// how many of the commands come before the first paragraph. The rest is cut
// into command lines at line feeds (each cut to the 100-byte area, a '.' put
// in front). Properties checked:
// - the header lines and footer lines stay within their three slots of 132
//   characters;
// - the document written around the commands (the header record, the lines
//   records, one paragraph, the commands after it, one more paragraph) is a
//   well-formed version-6 document, and its header block holds the text-line
//   count derived from its page fields.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "fuzz/property.h"
#include "importer/importer_state.h"
#include "importer/translation.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace {

using Bytes = std::vector<uint8_t>;

void run_command(importer::Importer& im, const std::string& line) {
  std::memset(im.dot_line, 0, sizeof im.dot_line);
  im.dot_line[0] = '.';
  std::memcpy(im.dot_line + 1, line.data(), std::min(line.size(), importer::DOT_LINE_SIZE - 1));
  importer::do_dot_command(im);
  for (size_t i = 0; i < importer::LINE_SLOTS; ++i) {
    if (im.header_lines[i].size() > importer::LINE_SLOT_MAX || im.footer_lines[i].size() > importer::LINE_SLOT_MAX) {
      property_failed("a header or footer line longer than its slot");
    }
  }
}

void paragraph(importer::Importer& im, const char* text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  if (!importer::pass_paragraph(im, bytes, bytes + std::strlen(text))) property_failed("a whole paragraph was not read");
  if (im.first_paragraph) importer::start_document(im);
  importer::analyse_layout(im);
  importer::translate_paragraph(im);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool continue_inserts = (data[0] & 1) != 0;
  const size_t before_first = data[0] >> 1;
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 1; i < size; ++i) {
    line += static_cast<char>(data[i]);
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);

  platform::reset_memory_disk();
  const Bytes inserted = {'x', '\r', '\n', 0x1A};
  platform::put_memory_file("in.ws", inserted);
  std::string console;
  const std::string answers = continue_inserts ? std::string(16, 'c') : std::string();
  platform::console_redirect(&console, &answers);

  importer::Importer im;
  im.fs = &platform::memory_file_system();
  importer::obtain_work_areas(im);
  std::memcpy(im.header_block, importer::header_template, sizeof im.header_block);
  importer::reset_document_state(im);
  importer::push_input(im, "in.ws");
  im.output_name = "out.doc";
  im.output_handle = platform::open_memory_output("out.doc");
  im.first_paragraph = true;

  size_t i = 0;
  for (; i < lines.size() && i < before_first; ++i) run_command(im, lines[i]);
  paragraph(im, "First paragraph\r\n");
  for (; i < lines.size(); ++i) run_command(im, lines[i]);
  paragraph(im, "Last paragraph\r\n");
  importer::put_paragraph_format(im, false);
  importer::put_byte(im, format::BODY_END);
  importer::flush_output(im);
  const bool fatal = im.fatal;
  importer::release_work_areas(im);
  platform::console_redirect(nullptr, nullptr);
  if (fatal) property_failed("a fatal failure: " + console);

  const Bytes out = platform::memory_file_bytes("out.doc");
  format::ReadFinding finding;
  if (!format::check_imported_document(out.data(), out.size(), finding)) {
    property_failed("the document is not well formed (" + std::to_string(finding.code) + " at " +
                    std::to_string(finding.offset) + "): " + finding.what);
  }
  namespace h = format::header;
  const uint8_t* b = out.data() + 2;  // the header block, after the header record's two bytes
  const uint8_t lines_of_text = static_cast<uint8_t>(b[h::page_length] - b[h::top_margin] - b[h::bottom_margin] -
                                                     b[h::header_margin] - b[h::footer_margin] - 2);
  if (b[h::text_lines] != lines_of_text) property_failed("the text-line count does not follow the page fields");
  return 0;
}
