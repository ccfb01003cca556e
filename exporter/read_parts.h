// The document reader's parts handed to the mapping as the reader hands
// them out: the header block and the two lines records first, then the
// body's text runs and codes in reading order, then the end. Nothing of the
// document is kept here; the reader holds a bounded window of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <librevenge/librevenge.h>

#include "exporter/text_mapping.h"
#include "format/document_reader.h"

namespace exporter {

// Reads the version-10 document from `source` and makes the mapping's calls
// on `out`. False with `finding` set when the reader meets a fault (or the
// document is not of version 10); the calls made so far are then ended
// properly all the same (endDocument), so the generator is left whole.
bool export_document(format::ByteSource source, TextMapping& m, librevenge::RVNGTextInterface& out,
                     format::ReadFinding& finding);
// The same with a reader of the caller's, kept from one document to the
// next (its window is made once).
bool export_document(format::ByteSource source, TextMapping& m, librevenge::RVNGTextInterface& out,
                     format::ReadFinding& finding, format::DocumentReader& reader);
bool export_document(const uint8_t* data, size_t size, TextMapping& m, librevenge::RVNGTextInterface& out,
                     format::ReadFinding& finding);

// Only the reader's verdict on a document of any version.
bool check_document(const uint8_t* data, size_t size, format::ReadFinding& finding);

}  // namespace exporter
