// Whether docupdate would take a document that reads well. Nothing in such a
// file is damaged, yet docupdate refuses it
// - with code 9 ("Invalid size parameter") when, up to version 9, a header or
//   footer lines record rebuilt in version 10's form would not fit its
//   2048-byte staging area;
// - with code 6 ("Unknown code") when a text byte of version 0 or 1 lies in
//   0xE0..0xFF, where version 10 would read it as a code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/document_reader.h"

namespace dumper {

constexpr size_t VERSION10_LINES_LIMIT = 2048;

struct UpdateForecast {
  bool refused = false;
  int code = 0;               // docupdate's result code
  size_t record_offset = 0;   // what docupdate's "Offset" names: the old lines, or the text byte
  std::string why;            // one plain sentence
  bool done = false;          // nothing later changes the outcome
};

// Follows the parts of a reading; call it for every part in order.
void forecast_part(UpdateForecast& forecast, const format::DocumentReader& reader, const format::Part& part);

// The size of the version-10 form of an old lines record (code 0xE1 or
// 0xE2) of a document with the given old header block.
size_t version10_lines_size(const uint8_t* old_header, uint8_t code, const format::LinesRecord& lines);

}  // namespace dumper
