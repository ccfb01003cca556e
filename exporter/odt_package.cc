#include "exporter/odt_package.h"

#include <zip.h>

#include <cstring>
#include <ctime>

namespace exporter {

namespace {

// zlib's own default level. The zip library's default is the highest,
// which takes more than twice the time for 1-2% fewer bytes (on the XML of
// a 60 MiB document: 6.1 s for 20.7 MB against 2.7 s for 21.0 MB).
constexpr zip_uint32_t DEFLATE_LEVEL = 6;

// 1 January 1990, noon, local time: any fixed time within the zip format's
// range would do.
time_t fixed_time() {
  std::tm t{};
  t.tm_year = 90;
  t.tm_mday = 1;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

bool add_entry(zip_t* za, const std::string& name, const std::string& bytes, bool stored, std::string& error) {
  zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
  if (!src) {
    error = zip_strerror(za);
    return false;
  }
  zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    error = zip_strerror(za);
    return false;
  }
  const zip_uint64_t i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(za, i, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : DEFLATE_LEVEL) != 0 ||
      zip_file_set_mtime(za, i, fixed_time(), 0) != 0) {
    error = zip_strerror(za);
    return false;
  }
  return true;
}

// The finished archive's bytes out of the buffer source it was written to.
bool read_source(zip_source_t* src, std::string& out, std::string& error) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(src) != 0) {
    error = "cannot read the packed document back";
    return false;
  }
  out.resize(st.size);
  zip_int64_t n = out.empty() ? 0 : zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
    error = "cannot read the packed document back";
    return false;
  }
  return true;
}

}  // namespace

bool pack_odt(const std::vector<PackageEntry>& entries, std::string& zip, std::string& error) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (!src) {
    error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
  if (!za) {
    error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    zip_source_free(src);
    return false;
  }
  zip_error_fini(&ze);
  // The archive's source outlives zip_close, which writes into it.
  zip_source_keep(src);
  static const std::string media_type = ODT_MEDIA_TYPE;
  bool ok = add_entry(za, "mimetype", media_type, true, error);
  for (const PackageEntry& e : entries) {
    if (!ok) break;
    ok = add_entry(za, e.name, e.bytes, false, error);
  }
  if (!ok) {
    zip_discard(za);
    zip_source_free(src);
    return false;
  }
  if (zip_close(za) != 0) {
    error = zip_strerror(za);
    zip_discard(za);
    zip_source_free(src);
    return false;
  }
  ok = read_source(src, zip, error);
  zip_source_free(src);
  return ok;
}

}  // namespace exporter
