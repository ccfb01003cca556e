// The readable dump of a document file: version and check word, the named
// header-block fields, the header and footer lines, the placed records, and
// the body with every code as a token in braces.
#pragma once

#include <string>

#include "dumper/output.h"
#include "dumper/update_forecast.h"
#include "format/document_reader.h"

namespace dumper {

// Reads the document from `source` and writes its dump to `out` part by part
// as the reader hands them out: a document cut short by a fault is dumped up
// to the fault. `title` goes in front of the dump unless the source cannot be
// read at all. Returns the reader's finding; `forecast`, when given, learns
// whether docupdate would refuse the document.
format::ReadFinding dump_document(format::ByteSource source, Output& out, const std::string& title = "",
                                  UpdateForecast* forecast = nullptr);

// One code of the body as a token, e.g. "{tab 17}" or
// "{format-begin right=65 left=5 spacing=1 ragged=0 indent=0}".
std::string code_token(const format::Part& code, int version);

}  // namespace dumper
