// Whatever an input is, the version-10 document the export reads: a
// document of version 10 read from its file as the export goes, an older
// one brought to version 10 by the updater's own conversion, a WordStar file
// imported by the importer's own conversion and then updated, both in
// memory. Nothing on disk changes.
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

// Whether the bytes begin a document of version 10, the one the export
// reads as it stands.
bool is_current_document(const uint8_t* data, size_t size);

struct SourceOptions {
  bool wordstar = false;      // --from wordstar: every input is WordStar
  bool read_inserts = false;  // --inserts: read the files that inserts name
};

// An input opened for the export. A version-10 document is read from its
// file by the document reader, which holds only a bounded window of it:
// `head` holds the bytes already read to recognise it, handed out again
// before the rest of the file. Any other input is read whole and converted,
// and `current` holds its version-10 form until the reader has taken the
// last of it (before the generator writes the whole output out, when an
// export needs the most memory).
struct SourceDocument {
  int fd = -1;
  bool streamed = false;
  std::vector<uint8_t> head;
  size_t head_pos = 0;
  std::vector<uint8_t> current;
  size_t current_pos = 0;
  SourceDocument() = default;
  SourceDocument(const SourceDocument&) = delete;
  SourceDocument& operator=(const SourceDocument&) = delete;
  ~SourceDocument();
};

// Opens the file `name` as above; false with a one-line `error` when it
// cannot be read or converted.
bool open_source(const std::string& name, const SourceOptions& options, SourceDocument& source, std::string& error);

// The version-10 document's bytes, from the start, for the reader.
format::ByteSource document_bytes(SourceDocument& source);

// The version-10 form of the input `bytes` named `name`, in `current`
// (which may be `bytes` itself, moved). False with a one-line `error` (the
// reader's finding and offset for a damaged document, as docdump reports
// it) otherwise.
bool current_document(const std::string& name, std::vector<uint8_t>&& bytes, const SourceOptions& options,
                      std::vector<uint8_t>& current, std::string& error);

}  // namespace exporter
