// The output formats, each made by a generator from the mapping's librevenge
// calls: OpenDocument text packed (.odt) or flat (.fodt) by libodfgen, HTML
// and plain text by librevenge's own generators.
#pragma once

#include <functional>
#include <string>

#include <librevenge/librevenge.h>

namespace exporter {

enum class OutputFormat : uint8_t { odt, fodt, html, text };

// "odt", "fodt", "html", "text"; false for any other name.
bool parse_output_format(const std::string& name, OutputFormat& format);
// The extension of an output file, with its dot: ".odt", ".fodt", ".html", ".txt".
const char* output_extension(OutputFormat format);

// Whether every space of the text reaches the format's output as it is:
// plain text, and OpenDocument, whose writer writes the spaces its readers
// would fold as space elements. HTML's generator writes them plainly, and a
// browser folds them.
bool keeps_spaces(OutputFormat format);

// Runs `feed` on the format's generator, which makes every call from
// setDocumentMetaData through endDocument; `bytes` then holds the output.
// False with `error` set when the feed or the packing fails.
bool generate(OutputFormat format, const std::function<bool(librevenge::RVNGTextInterface&)>& feed,
              std::string& bytes, std::string& error);

}  // namespace exporter
