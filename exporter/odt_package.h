// The OpenDocument package: the streams of one document in a zip file, the
// "mimetype" entry first and stored uncompressed so that a reader can
// recognise the package from its first bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace exporter {

struct PackageEntry {
  std::string name;  // "content.xml", "META-INF/manifest.xml", ...
  std::string bytes;
};

constexpr const char* ODT_MEDIA_TYPE = "application/vnd.oasis.opendocument.text";

// The zip file of `entries` after the mimetype entry, in `zip`. Every entry
// carries the same fixed time, so that one document always gives the same
// bytes. False with `error` set when the zip library fails.
bool pack_odt(const std::vector<PackageEntry>& entries, std::string& zip, std::string& error);

}  // namespace exporter
