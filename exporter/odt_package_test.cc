// The package read back by the zip library: an entry deflated as it was
// made carries the CRC and sizes the reader checks, whatever pieces it was
// handed over in, beside entries the library compresses itself.
#include "exporter/odt_package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace exporter {
namespace {

// Each entry's name and bytes, in the archive's order; empty when the
// archive fails its consistency check or an entry does not read back whole
// (the library compares the CRC once an entry's last byte is read).
std::vector<std::pair<std::string, std::string>> unpack(const std::string& archive) {
  std::vector<std::pair<std::string, std::string>> out;
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &ze);
  zip_t* za = src ? zip_open_from_source(src, ZIP_CHECKCONS | ZIP_RDONLY, &ze) : nullptr;
  zip_error_fini(&ze);
  if (!za) {
    if (src) zip_source_free(src);
    return {};
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_file_t* f = zip_stat_index(za, i, 0, &st) == 0 ? zip_fopen_index(za, i, 0) : nullptr;
    if (!f) break;
    std::string bytes(st.size, '\0');
    zip_int64_t n = zip_fread(f, bytes.data(), bytes.size());
    char more;
    const bool whole = n == static_cast<zip_int64_t>(st.size) && zip_fread(f, &more, 1) == 0;
    zip_fclose(f);
    if (!whole) break;
    out.emplace_back(st.name, bytes);
  }
  const bool all = out.size() == static_cast<size_t>(zip_get_num_entries(za, 0));
  zip_discard(za);
  return all ? out : decltype(out){};
}

TEST(OdtPackage, AnEntryDeflatedInPiecesReadsBackWithItsCrc) {
  // Several times the compressor's output room, in uneven pieces, and text
  // that does not compress to nothing.
  std::string content;
  for (int i = 0; content.size() < (3u << 20); ++i) content += "<text:p>line " + std::to_string(i * 7919) + "</text:p>";
  std::vector<PackageEntry> entries(2);
  entries[0].name = "content.xml";
  {
    DeflatingEntry d(entries[0]);
    for (size_t at = 0, piece = 1; at < content.size(); at += piece, piece = piece * 3 % 100003 + 1)
      ASSERT_TRUE(deflate_more(d, content.data() + at, std::min(piece, content.size() - at)));
    ASSERT_TRUE(deflate_finish(d));
  }
  EXPECT_LT(entries[0].bytes.size(), content.size() / 2);
  entries[1] = {"styles.xml", "<office:document-styles/>"};

  std::string archive, error;
  ASSERT_TRUE(pack_odt(entries, archive, error)) << error;
  const auto unpacked = unpack(archive);
  ASSERT_EQ(unpacked.size(), 3u);
  EXPECT_EQ(unpacked[0], std::make_pair(std::string("mimetype"), std::string(ODT_MEDIA_TYPE)));
  EXPECT_EQ(unpacked[1].first, "content.xml");
  EXPECT_TRUE(unpacked[1].second == content);
  EXPECT_EQ(unpacked[2], std::make_pair(entries[1].name, entries[1].bytes));

  // An entry finished without any bytes is an empty entry.
  std::vector<PackageEntry> empty(1);
  empty[0].name = "content.xml";
  {
    DeflatingEntry d(empty[0]);
    ASSERT_TRUE(deflate_finish(d));
  }
  ASSERT_TRUE(pack_odt(empty, archive, error)) << error;
  const auto unpacked_empty = unpack(archive);
  ASSERT_EQ(unpacked_empty.size(), 2u);
  EXPECT_EQ(unpacked_empty[1], std::make_pair(std::string("content.xml"), std::string()));
}

}  // namespace
}  // namespace exporter
