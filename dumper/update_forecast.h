// Whether docupdate would take a document that reads well: up to version 9
// it rebuilds the header and footer lines in version 10's form, and a record
// whose new form does not fit its 2048-byte staging area is refused with code
// 9 ("Invalid size parameter"), although nothing in the file is damaged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/document_reader.h"

namespace dumper {

constexpr size_t VERSION10_LINES_LIMIT = 2048;

struct UpdateForecast {
  bool refused = false;
  const char* record = "";     // "header" or "footer"
  size_t size = 0;             // bytes of its version-10 form, code and length word included
  size_t record_offset = 0;    // where the old lines start (what docupdate's "Offset" names)
  bool done = false;           // docupdate would stop before the next record
};

// Follows the parts of a reading; call it for every part in order.
void forecast_part(UpdateForecast& forecast, const format::DocumentReader& reader, const format::Part& part);

// The size of the version-10 form of an old lines record (code 0xE1 or
// 0xE2) of a document with the given old header block.
size_t version10_lines_size(const uint8_t* old_header, uint8_t code, const format::LinesRecord& lines);

}  // namespace dumper
