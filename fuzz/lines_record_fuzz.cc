// The updater's header-lines and footer-lines conversion on its own. The
// first seven bytes give the old file's version, page-number position,
// header centring, date style, first page number and the header and footer
// option bytes; the rest is the input from the header-lines record's code
// byte on. Properties checked when the conversion succeeds:
// - the output is the two records, each of code, length word and exactly
//   ten zero-terminated lines filling that length;
// - every "%" starts one of the escapes %C (only at a line's start), %R,
//   %D, %P or %%;
// - with the escapes taken out, each set holds the old record's lines with
//   text, in order; the second set is five empty lines unless the option
//   bit asks for alternate sets;
// - the page-number line is in the header set for positions above 5 and in
//   the footer set for 1 to 5.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"
#include "fuzz/property.h"
#include "platform/memory_file_system.h"
#include "updater/lines_record.h"
#include "updater/run_state.h"
#include "updater/work_buffers.h"
#include "updater/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The old record's lines with text, as the conversion reads them: at most
// three, each ended by a zero inside the record; a line that runs past the
// record ends the reading.
std::vector<std::string> old_text_lines(const uint8_t* p, size_t length) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (int i = 0; i < 3 && pos < length; ++i) {
    const void* z = std::memchr(p + pos, 0, length - pos);
    if (z == nullptr) break;
    size_t end = static_cast<const uint8_t*>(z) - p;
    if (end > pos) lines.emplace_back(reinterpret_cast<const char*>(p + pos), end - pos);
    pos = end + 1;
  }
  return lines;
}

// A line with its escapes taken out; false when an escape is not one of
// the five.
bool unescape(const std::string& line, std::string& plain, bool& has_page_number) {
  plain.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      plain += line[i];
      continue;
    }
    if (++i == line.size()) return false;
    switch (line[i]) {
      case '%': plain += '%'; break;
      case 'C': if (i != 1) return false; break;
      case 'P': has_page_number = true; break;
      case 'R': case 'D': break;
      default: return false;
    }
  }
  return true;
}

struct NewRecord {
  std::vector<std::string> lines;
  size_t size = 0;  // bytes of the record, code and length word included
};

NewRecord parse_new_record(const Bytes& out, size_t at, uint8_t code) {
  NewRecord r;
  if (out.size() < at + 3 || out[at] != code) property_failed("no new lines record where it belongs");
  const size_t length = format::get_word(out.data() + at + 1);
  if (out.size() < at + 3 + length) property_failed("the length word runs past the output");
  size_t pos = at + 3;
  const size_t end = pos + length;
  while (pos < end) {
    const void* z = std::memchr(out.data() + pos, 0, end - pos);
    if (z == nullptr) property_failed("a new line without its zero");
    size_t stop = static_cast<const uint8_t*>(z) - out.data();
    r.lines.emplace_back(reinterpret_cast<const char*>(out.data() + pos), stop - pos);
    pos = stop + 1;
  }
  if (r.lines.size() != 10) property_failed("a new lines record without exactly ten lines");
  r.size = 3 + length;
  return r;
}

void check_set(const NewRecord& r, size_t first_line, const std::vector<std::string>& expected,
               bool page_number_here, const char* what) {
  std::vector<std::string> text;
  int page_numbers = 0;
  for (size_t i = first_line; i < first_line + 5; ++i) {
    std::string plain;
    bool has_page_number = false;
    if (!unescape(r.lines[i], plain, has_page_number)) property_failed(std::string(what) + ": a bad escape");
    if (has_page_number) ++page_numbers;
    if (!plain.empty()) text.push_back(plain);
  }
  if (text != expected) property_failed(std::string(what) + ": the lines with text are not the old ones");
  if (page_numbers != (page_number_here ? 1 : 0)) property_failed(std::string(what) + ": page-number line misplaced");
}

void check_empty_set(const NewRecord& r, const char* what) {
  for (size_t i = 5; i < 10; ++i) {
    if (!r.lines[i].empty()) property_failed(std::string(what) + ": the second set is not empty");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t PARAMETERS = 7;
  if (size < PARAMETERS) return 0;
  const int version = data[0] % 10;
  const uint8_t position = data[1];
  const Bytes input(data + PARAMETERS, data + size);

  platform::reset_memory_disk();
  platform::put_memory_file("a.doc", input);
  const platform::FileSystem& fs = platform::memory_file_system();
  updater::RunState rs;
  rs.fs = &fs;
  updater::WorkBuffers buffers;
  buffers.lend_to(rs);
  updater::reset_streams(rs);
  rs.input_handle = fs.open_read("a.doc");
  rs.output_handle = platform::open_memory_output("a.$dc");

  updater::ConversionState& c = rs.conversion;
  c.version = static_cast<uint8_t>(version);
  c.code_shift = format::stores_shifted_codes(version) ? format::CODE_SHIFT_OLD : 0;
  c.code_low = static_cast<uint8_t>(format::CODE_FIRST - c.code_shift);
  c.code_high = static_cast<uint8_t>(0xFF - c.code_shift);
  c.old_page_number_position = position;
  c.old_header_centred = data[2];
  c.old_date_style = data[3];
  c.new_header[format::header::first_page_number] = data[4];
  c.new_header[format::header::header_options] = data[5];
  c.new_header[format::header::footer_options] = data[6];

  updater::take_record(rs, 1);
  updater::convert_lines_record(rs, format::CODE_HEADER_STRINGS);
  updater::convert_lines_record(rs, format::CODE_FOOTER_STRINGS);
  if (rs.result_code == 0) updater::finish_output(rs);
  fs.close(rs.input_handle);
  fs.close(rs.output_handle);

  const int16_t code = rs.result_code;
  if (code != 0 && code != 6 && code != 7 && code != 9) {
    property_failed("unexpected code " + std::to_string(code));
  }
  if (code != 0) return 0;

  // The old records as the conversion met them.
  auto old_lines_at = [&](size_t at) {
    const size_t length = format::get_word(input.data() + at + 1);
    return std::make_pair(old_text_lines(input.data() + at + 3, length), at + 3 + length);
  };
  auto [old_header, footer_at] = old_lines_at(0);
  auto old_footer = old_lines_at(footer_at).first;

  const Bytes out = platform::memory_file_bytes("a.$dc");
  const NewRecord header = parse_new_record(out, 0, format::CODE_HEADER_STRINGS);
  const NewRecord footer = parse_new_record(out, header.size, format::CODE_FOOTER_STRINGS);
  if (header.size + footer.size != out.size()) property_failed("bytes after the two records");

  const bool page_number_in_header = position > 5;
  const bool page_number_in_footer = position >= 1 && position <= 5;
  check_set(header, 0, old_header, page_number_in_header, "header, first set");
  if (data[5] & format::OPTION_ALTERNATE_SETS) {
    check_set(header, 5, old_header, page_number_in_header, "header, second set");
  } else {
    check_empty_set(header, "header");
  }
  check_set(footer, 0, old_footer, page_number_in_footer, "footer, first set");
  if (data[6] & format::OPTION_ALTERNATE_SETS) {
    check_set(footer, 5, old_footer, page_number_in_footer, "footer, second set");
  } else {
    check_empty_set(footer, "footer");
  }
  return 0;
}
