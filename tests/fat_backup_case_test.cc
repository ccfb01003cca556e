// docupdate on a FAT volume where the document already has an older backup,
// under its backup name or under one that differs from it only in letter
// case (there both names are one file): it goes, as any older backup does,
// and the old document takes its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "format/document_reader.h"
#include "fuzz/sample_inputs.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;

bool is_converted(const Bytes& bytes) {
  format::ReadFinding finding;
  return format::check_updated_document(bytes.data(), bytes.size(), finding);
}

TEST(FatVolume, AnOlderBackupIsReplaced) {
  const std::string mkfs = test_support::find_program("mkfs.vfat");
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.vfat is not installed";
  ScratchDir image_dir;
  const std::string image = image_dir.file("volume.img");
  ASSERT_EQ(test_support::run_program(mkfs, {"-C", image, "8192"}, "").status, 0);
  test_support::Mount mount;
  test_support::mount_fat_image(mount, image);
  if (!mount.mounted) GTEST_SKIP() << mount.why;
  const Bytes original = samples::sample_document(9, 6);
  for (const char* older : {"Report.odc", "report.ODC"}) {
    SCOPED_TRACE(older);
    ASSERT_TRUE(test_support::write_file(mount.point + "/Report.Doc", original));
    ASSERT_TRUE(test_support::write_file(mount.point + "/" + older, "an older backup"));
    EXPECT_EQ(test_support::run_program(DOCUPDATE_PATH, {"*.doc"}, mount.point).out, "Report.Doc: Updated.\n");
    EXPECT_TRUE(is_converted(test_support::read_file(mount.point + "/Report.Doc")));
    EXPECT_TRUE(test_support::read_file(mount.point + "/Report.odc") == original);
    EXPECT_EQ(test_support::list_dir(mount.point).size(), 2u);
    EXPECT_EQ(test_support::run_program(DOCUPDATE_PATH, {"*.doc"}, mount.point).out,
              "Report.Doc: Already in updated format.\n");
    for (const std::string& name : test_support::list_dir(mount.point)) {
      ASSERT_EQ(unlink((mount.point + "/" + name).c_str()), 0) << name;
    }
  }
}

}  // namespace
