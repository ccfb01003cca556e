// The text of a document as a person reads it: paragraphs apart by a blank
// line, soft returns as line breaks, word spaces as spaces, tabs as tab
// characters, and every attribute and format left out.
#pragma once

#include <string>

#include "format/document_reader.h"

namespace dumper {

std::string document_text(const format::Document& doc);

}  // namespace dumper
