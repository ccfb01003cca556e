// The conversion of one open document file into the open temporary file:
// the header record, the two lines records, the 0xFE and 0xE0 records, the
// body and its end byte, all through the conversion streams.
#pragma once

#include "updater/run_state.h"

namespace updater {

// Expects reset_streams to have run and both handles to be open. Leaves the
// outcome in the result code: 0 converted (the output is complete in the
// temporary file), 1 already current, 3..9 and 13 as the streams and the
// stages report them.
void convert_document(RunState& rs);

}  // namespace updater
