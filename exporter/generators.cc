#include "exporter/generators.h"

#include <librevenge-generators/librevenge-generators.h>
#include <libodfgen/libodfgen.hxx>

#include <vector>

#include "exporter/odt_package.h"
#include "exporter/xml_writer.h"

namespace exporter {

namespace {

bool generate_odt(const std::function<bool(librevenge::RVNGTextInterface&)>& feed, std::string& bytes,
                  std::string& error) {
  // The streams of the package, each written by its own handler when the
  // generator ends the document.
  struct Stream {
    const char* name;
    OdfStreamType type;
  };
  static const Stream streams[] = {
      {"content.xml", ODF_CONTENT_XML},
      {"styles.xml", ODF_STYLES_XML},
      {"meta.xml", ODF_META_XML},
      {"settings.xml", ODF_SETTINGS_XML},
      {"META-INF/manifest.xml", ODF_MANIFEST_XML},
  };
  std::vector<PackageEntry> entries(std::size(streams));
  {
    // The generator's copy of the document is gone before the package is
    // made: only the streams' text and the package are held at once.
    std::vector<XmlWriter> writers;
    writers.reserve(std::size(streams));
    std::string date_styles;
    // The content stream, most of a long document's output, is compressed
    // as the generator writes it: its text is never held whole.
    DeflatingEntry content(entries[0]);
    std::string content_waiting;  // its text not yet compressed
    OdtGenerator generator;
    for (size_t i = 0; i < std::size(streams); ++i) {
      entries[i].name = streams[i].name;
      writers.emplace_back(streams[i].type == ODF_CONTENT_XML ? content_waiting : entries[i].bytes);
      if (streams[i].type == ODF_CONTENT_XML) {
        writers.back().date_styles_out = &date_styles;
        writers.back().deflating = &content;
      }
      if (streams[i].type == ODF_STYLES_XML) writers.back().date_styles_in = &date_styles;
      generator.addDocumentHandler(&writers.back(), streams[i].type);
    }
    if (!feed(generator)) {
      error = "the document could not be read";
      return false;
    }
    if (!deflate_finish(content)) {
      error = "cannot compress the document";
      return false;
    }
  }
  return pack_odt(entries, bytes, error);
}

}  // namespace

bool parse_output_format(const std::string& name, OutputFormat& format) {
  if (name == "odt") format = OutputFormat::odt;
  else if (name == "fodt") format = OutputFormat::fodt;
  else if (name == "html") format = OutputFormat::html;
  else if (name == "text") format = OutputFormat::text;
  else return false;
  return true;
}

bool keeps_spaces(OutputFormat format) { return format != OutputFormat::html; }

const char* output_extension(OutputFormat format) {
  switch (format) {
    case OutputFormat::odt: return ".odt";
    case OutputFormat::fodt: return ".fodt";
    case OutputFormat::html: return ".html";
    case OutputFormat::text: return ".txt";
  }
  return "";
}

bool generate(OutputFormat format, const std::function<bool(librevenge::RVNGTextInterface&)>& feed,
              std::string& bytes, std::string& error) {
  bytes.clear();
  switch (format) {
    case OutputFormat::odt:
      return generate_odt(feed, bytes, error);
    case OutputFormat::fodt: {
      XmlWriter writer(bytes);
      OdtGenerator generator;
      generator.addDocumentHandler(&writer, ODF_FLAT_XML);
      if (feed(generator)) return true;
      break;
    }
    case OutputFormat::html:
    case OutputFormat::text: {
      librevenge::RVNGString document;
      bool ok;
      if (format == OutputFormat::html) {
        librevenge::RVNGHTMLTextGenerator generator(document);
        ok = feed(generator);
      } else {
        librevenge::RVNGTextTextGenerator generator(document);
        ok = feed(generator);
      }
      if (ok) {
        bytes.assign(document.cstr(), document.size());
        return true;
      }
      break;
    }
  }
  error = "the document could not be read";
  return false;
}

}  // namespace exporter
