// Conversion ahead: the body of a large main input is cut into segments
// that worker threads convert while the program takes their results in
// order, byte for byte what the conversion of one paragraph after another
// gives.
//
// A paragraph or dot line always ends at a carriage return with a line feed
// right after it, whatever came before, so the next paragraph or dot line
// starts right after such a pair (a cut) and a segment can begin at any cut.
// What a paragraph becomes also depends on what the paragraphs before it
// left (CarriedState). A worker starts from a guess of it: the state the
// last segment taken ended with, carried through a stretch of text before
// the segment (its lead), which settles the paragraph format. A segment is
// taken only when the worker's state at its first byte is the state the
// conversion has there; when only the attributes differ, the attribute bytes
// of its print controls are put right, and otherwise it is converted again
// from that state. What a worker cannot do ahead (a file insert, a failure)
// ends the conversion ahead, and the rest of the input is converted in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "importer/importer_state.h"

namespace importer {

// What one paragraph leaves for the next.
struct CarriedState {
  bool first_paragraph = true;
  format::ParagraphFormat current_format;
  uint8_t current_attributes = 0;
  ParagraphLayout layout;
  format::HeaderBlock header_block = {};
  std::string header_lines[LINE_SLOTS];
  bool header_used[LINE_SLOTS] = {};
  std::string footer_lines[LINE_SLOTS];
  bool footer_used[LINE_SLOTS] = {};
};

CarriedState carried_state(const Importer& im);
void adopt_state(Importer& im, const CarriedState& state);
bool same_state(const CarriedState& a, const CarriedState& b);

// Whether a segment may begin at offset `at` of `bytes`: after a carriage
// return and its line feed. Not at a byte that the spaced paragraph before
// would read on past (a carriage return: a blank line), that would end the
// input (0x1A), or that it could not carry back to the reader (a zero byte);
// nor at a line feed.
bool is_cut(const uint8_t* bytes, size_t at);

// Between two units of the main input: once its conversion in turn has
// gone far enough into a large input, converts as much of the rest as it
// can ahead, on as many workers as can be started. The output, the messages
// and `im`'s carried state are then as after converting that much in turn,
// and the input stands at the first byte not converted, for the
// conversion in turn to go on. True when it was time for it (whatever it
// could convert): it is not tried again in this conversion.
bool convert_ahead(Importer& im);

}  // namespace importer
