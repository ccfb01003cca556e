// The header record of an updated document: the old header block checked and
// turned into a version-10 block, field by field.
#pragma once

#include "updater/run_state.h"

namespace updater {

// Expects the old 86-byte block as the current record and an empty staging
// area. Wrong check word: code 8 and nothing written. Otherwise writes the
// 88-byte version-10 header record, keeps a copy of the block in
// new_header and the old date style, page-number position and header
// centring for the lines records, and hands the record on.
void convert_header_block(RunState& rs);

// One margin byte (the old byte at the record position) that must make room
// for the page-number line and the blank line that join the header or the
// footer: two lines come out of the margin first, then out of the text lines
// while more than 5 are left. Returns the lines (0..2) that found no room,
// by which the page must grow.
int shrink_margin_by_two(RunState& rs);

}  // namespace updater
