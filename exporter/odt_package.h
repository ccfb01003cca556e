// The OpenDocument package: the streams of one document in a zip file, the
// "mimetype" entry first and stored uncompressed so that a reader can
// recognise the package from its first bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace exporter {

struct PackageEntry {
  std::string name;  // "content.xml", "META-INF/manifest.xml", ...
  std::string bytes;
  // Bytes already deflated as the zip entry holds them (raw deflate data),
  // with the CRC-32 and the size of what they inflate to.
  bool deflated = false;
  uint32_t crc = 0;
  uint64_t size = 0;
};

// An entry deflated while its bytes are made, so that a long document's
// content is never held whole, only its compressed form.
struct DeflatingEntry {
  PackageEntry& entry;
  z_stream z{};
  bool started = false;
  bool failed = false;
  explicit DeflatingEntry(PackageEntry& e) : entry(e) {}
  DeflatingEntry(const DeflatingEntry&) = delete;
  DeflatingEntry& operator=(const DeflatingEntry&) = delete;
  ~DeflatingEntry();
};
// More bytes of the entry; false once the compressor failed.
bool deflate_more(DeflatingEntry& d, const char* bytes, size_t size);
// The last of them: the entry is then complete.
bool deflate_finish(DeflatingEntry& d);

constexpr const char* ODT_MEDIA_TYPE = "application/vnd.oasis.opendocument.text";

// The zip file of `entries` after the mimetype entry, in `zip`. Every entry
// carries the same fixed time, so that one document always gives the same
// bytes. False with `error` set when the zip library fails.
bool pack_odt(const std::vector<PackageEntry>& entries, std::string& zip, std::string& error);

}  // namespace exporter
