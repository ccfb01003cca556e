// Whatever an input is, the version-10 document the export reads: a
// document of version 10 as it is, an older one brought to version 10 by
// the updater's own conversion, a WordStar file imported by the importer's
// own conversion and then updated, all in memory. Nothing on disk changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/document_reader.h"

namespace exporter {

enum class InputKind : uint8_t { document, wordstar, neither };

// A document begins with its header record; a WordStar file is text: up to
// its end-of-file byte (or its end), nine bytes in ten or more are, with bit
// 7 cleared, printable or a line end or tab. Anything else is neither.
InputKind input_kind(const uint8_t* data, size_t size);

struct SourceOptions {
  bool wordstar = false;      // --from wordstar: every input is WordStar
  bool read_inserts = false;  // --inserts: read the files that inserts name
};

// The version-10 form of the input `bytes` named `name`, in `current`
// (which may be `bytes` itself, moved). False with a one-line `error` (the
// reader's finding and offset for a damaged document, as docdump reports
// it) otherwise.
bool current_document(const std::string& name, std::vector<uint8_t>&& bytes, const SourceOptions& options,
                      std::vector<uint8_t>& current, std::string& error);

}  // namespace exporter
