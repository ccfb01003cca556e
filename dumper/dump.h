// The readable dump of a document file: version and check word, the named
// header-block fields, the header and footer lines, the placed records, and
// the body with every code as a token in braces.
#pragma once

#include <string>

#include "format/document_reader.h"

namespace dumper {

// Everything the reader found, as far as it got: a document cut short by a
// fault is dumped up to the fault.
std::string dump_document(const format::Document& doc);

// One code of the body as a token, e.g. "{tab 17}" or
// "{format-begin right=65 left=5 spacing=1 ragged=0 indent=0}".
std::string code_token(const format::BodyItem& item, int version);

}  // namespace dumper
