// The text of a document as a person reads it: paragraphs apart by a blank
// line, soft returns as line breaks, word spaces as spaces, tabs as tab
// characters, and every attribute and format left out.
#pragma once

#include "dumper/output.h"
#include "dumper/update_forecast.h"
#include "format/document_reader.h"

namespace dumper {

// Reads the document from `source` and writes its text to `out` as it reads;
// a document cut short by a fault gives its text up to the fault. Returns
// the reader's finding; `forecast`, when given, learns whether docupdate
// would refuse the document.
format::ReadFinding document_text(format::ByteSource source, Output& out, UpdateForecast* forecast = nullptr);

}  // namespace dumper
