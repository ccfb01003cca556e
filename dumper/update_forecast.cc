#include "dumper/update_forecast.h"

#include <cstdio>
#include <string>

namespace dumper {

namespace {

namespace header = format::header;

// The page-number line: its alignment escape ("%R", "%C" or none), "%P"
// and the line's end.
size_t page_number_line_size(uint8_t position, uint8_t first_page_number, int first) {
  const int p = first_page_number % 2;
  size_t alignment = 0;
  switch (position) {
    case 2: case 6: case 3: case 8: alignment = 2; break;
    case 4: case 9: alignment = p == first ? 0 : 2; break;
    case 5: case 10: alignment = p == first ? 2 : 0; break;
    default: break;
  }
  return alignment + 3;
}

// One old line: "%C" in front when centred, every "%" doubled, "%R%D" behind
// when dated (only a line with text gets them), then its end.
size_t line_size(const format::LinesRecord& lines, size_t i, bool centred, bool dated) {
  if (i >= lines.strings_found || lines.lines[i].empty()) return 1;
  const std::string& line = lines.lines[i];
  size_t size = line.size() + 1 + (centred ? 2 : 0) + (dated ? 4 : 0);
  for (char c : line) size += c == '%';
  return size;
}

}  // namespace

size_t version10_lines_size(const uint8_t* old, uint8_t code, const format::LinesRecord& lines) {
  const int version = old[header::format_version];
  const uint8_t position = old[header::page_number_position];
  const uint8_t first_page = old[header::first_page_number];
  // The options bits of the new block: copied from version 3 on, and set for
  // the alternating page-number positions.
  const bool header_record = code == format::CODE_HEADER_STRINGS;
  const size_t options_at = header_record ? header::header_options : header::footer_options;
  uint8_t options = version >= 3 ? old[options_at] : 0;
  if (header_record ? (position == 9 || position == 10) : (position == 4 || position == 5))
    options |= format::OPTION_ALTERNATE_SETS;
  const bool two_sets = (options & format::OPTION_ALTERNATE_SETS) != 0;

  size_t size = 3;  // the code and the length word
  for (int first = 1; first >= (two_sets ? 0 : 1); --first) {
    if (header_record) {
      const bool centred = old[header::header_centred] != 0;
      if (position > 5) size += page_number_line_size(position, first_page, first) + 1;
      size += line_size(lines, 0, centred, old[header::date_style] != 0);
      size += line_size(lines, 1, centred, false) + line_size(lines, 2, centred, false);
      if (position <= 5) size += 2;
    } else {
      for (size_t i = 0; i < 3; ++i) size += line_size(lines, i, false, false);
      // The page number goes under the last line with text, after an empty
      // line; the empty lines after that line move below it.
      size += position >= 1 && position <= 5 ? 1 + page_number_line_size(position, first_page, first) : 2;
    }
  }
  if (!two_sets) size += 5;  // the second set: five empty lines
  return size;
}

void forecast_part(UpdateForecast& f, const format::DocumentReader& reader, const format::Part& part) {
  if (f.done) return;
  switch (part.kind) {
    case format::PartKind::header_block:
      // Version 10 and later are not converted; a wrong check word stops
      // docupdate first.
      f.done = reader.version >= format::VERSION_CURRENT || !reader.check_word_matches;
      break;
    case format::PartKind::header_lines:
    case format::PartKind::footer_lines: {
      const format::LinesRecord& lines = *part.lines;
      // A record cut short is a fault of its own, met first.
      if (reader.finding.code != format::FINDING_NONE && reader.finding.offset >= lines.offset) {
        f.done = true;
        break;
      }
      const bool header_lines = part.kind == format::PartKind::header_lines;
      const size_t size = version10_lines_size(
          reader.header.data(), header_lines ? format::CODE_HEADER_STRINGS : format::CODE_FOOTER_STRINGS, lines);
      if (size > VERSION10_LINES_LIMIT) {
        f.refused = f.done = true;
        f.code = format::FINDING_SIZE;
        f.record_offset = lines.offset + 3;
        f.why = std::string("its ") + (header_lines ? "header" : "footer") + " lines take " + std::to_string(size) +
                " bytes in version 10, more than " + std::to_string(VERSION10_LINES_LIMIT);
      }
      // Only versions 0 and 1 have text bytes docupdate refuses.
      if (!header_lines && !format::stores_shifted_codes(reader.version)) f.done = true;
      break;
    }
    case format::PartKind::text:
    case format::PartKind::run:
      for (size_t i = 0; i < part.size; ++i) {
        const uint8_t b = part.bytes[i];
        if (b >= format::CODE_FIRST && format::stored_code(b, reader.version) == 0) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "0x%02X", b);
          f.refused = f.done = true;
          f.code = format::FINDING_UNKNOWN_CODE;
          f.record_offset = part.offset + i;
          f.why = std::string("text byte ") + hex + " of version " + std::to_string(reader.version) +
                  " would be read as a code in version 10";
          break;
        }
      }
      break;
    case format::PartKind::end:
      f.done = true;
      break;
    default:
      break;
  }
}

}  // namespace dumper
