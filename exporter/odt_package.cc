#include "exporter/odt_package.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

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

// Compressed bytes taken from the compressor at a time.
constexpr size_t DEFLATE_ROOM = 1 << 16;

bool deflate_step(DeflatingEntry& d, int flush) {
  Bytef room[DEFLATE_ROOM];
  for (;;) {
    d.z.next_out = room;
    d.z.avail_out = static_cast<uInt>(DEFLATE_ROOM);
    const int r = deflate(&d.z, flush);
    d.entry.bytes.append(reinterpret_cast<const char*>(room), DEFLATE_ROOM - d.z.avail_out);
    if (r == Z_STREAM_END) return true;
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
    // Done with this input once the compressor left room unused.
    if (d.z.avail_out != 0 && d.z.avail_in == 0 && flush == Z_NO_FLUSH) return true;
  }
}

// An entry already deflated, handed to the zip library as it is: the
// library takes the data as stored when the source says how it was
// compressed, with its CRC and both sizes.
struct DeflatedSource {
  const PackageEntry* entry = nullptr;
  size_t pos = 0;
  zip_error_t error;
  DeflatedSource() { zip_error_init(&error); }
  DeflatedSource(const DeflatedSource&) = delete;
  DeflatedSource& operator=(const DeflatedSource&) = delete;
  ~DeflatedSource() { zip_error_fini(&error); }
};

zip_int64_t deflated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  DeflatedSource& s = *static_cast<DeflatedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const size_t n = std::min<size_t>(length, s.entry->bytes.size() - s.pos);
      std::memcpy(data, s.entry->bytes.data() + s.pos, n);
      s.pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) return -1;
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      st->size = s.entry->size;
      st->comp_size = s.entry->bytes.size();
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = s.entry->crc;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

bool add_entry(zip_t* za, const PackageEntry& e, bool stored, DeflatedSource* deflated, std::string& error) {
  const std::string& name = e.name;
  const std::string& bytes = e.bytes;
  zip_source_t* src = deflated ? zip_source_function(za, deflated_source, deflated)
                               : zip_source_buffer(za, bytes.data(), bytes.size(), 0);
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
  if ((!deflated &&
       zip_set_file_compression(za, i, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : DEFLATE_LEVEL) != 0) ||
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

DeflatingEntry::~DeflatingEntry() {
  if (started) deflateEnd(&z);
}

namespace {

bool start_deflating(DeflatingEntry& d) {
  if (d.started) return true;
  // Raw deflate data, as a zip entry stores it.
  if (deflateInit2(&d.z, DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  d.started = true;
  d.entry.deflated = true;
  d.entry.bytes.clear();
  d.entry.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  d.entry.size = 0;
  return true;
}

}  // namespace

bool deflate_more(DeflatingEntry& d, const char* bytes, size_t size) {
  if (d.failed || !start_deflating(d)) {
    d.failed = true;
    return false;
  }
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    d.entry.crc = static_cast<uint32_t>(crc32(d.entry.crc, reinterpret_cast<const Bytef*>(bytes), n));
    d.entry.size += n;
    d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    d.z.avail_in = n;
    if (!deflate_step(d, Z_NO_FLUSH)) {
      d.failed = true;
      return false;
    }
    bytes += n;
    size -= n;
  }
  return true;
}

bool deflate_finish(DeflatingEntry& d) {
  if (d.failed || !start_deflating(d)) return false;
  d.z.next_in = nullptr;
  d.z.avail_in = 0;
  const bool done = deflate_step(d, Z_FINISH);
  deflateEnd(&d.z);
  d.started = false;
  d.failed = !done;
  return done;
}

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
  static const PackageEntry media_type{"mimetype", ODT_MEDIA_TYPE};
  bool ok = add_entry(za, media_type, true, nullptr, error);
  // The zip library reads the deflated entries' sources when it closes.
  std::vector<DeflatedSource> sources(entries.size());
  for (size_t i = 0; i < entries.size() && ok; ++i) {
    const PackageEntry& e = entries[i];
    sources[i].entry = &e;
    ok = add_entry(za, e, false, e.deflated ? &sources[i] : nullptr, error);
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
