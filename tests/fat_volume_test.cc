// Both programs on a real FAT volume, as documents usually arrive (a floppy
// or disk image, a memory card, an emulator's drive): an image made with
// mkfs.vfat and mounted with fusefat. There a file has no permissions of
// its own, names differing only in letter case are one file, and there are
// no hard links. Skipped where the image cannot be made or mounted.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "fuzz/sample_inputs.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;
using Names = std::vector<std::string>;

// A fresh FAT volume, mounted while the value lives.
struct FatVolume {
  ScratchDir image_dir;
  test_support::Mount mount;
  std::string why;
  std::string file(const std::string& name) const { return mount.point + "/" + name; }
};

bool make_fat_volume(FatVolume& v) {
  const std::string mkfs = test_support::find_program("mkfs.vfat");
  if (mkfs.empty()) {
    v.why = "mkfs.vfat is not installed";
    return false;
  }
  const std::string image = v.image_dir.file("volume.img");
  test_support::RunResult made = test_support::run_program(mkfs, {"-C", image, "8192"}, "");
  if (made.status != 0) {
    v.why = "mkfs.vfat failed: " + made.err;
    return false;
  }
  test_support::mount_fat_image(v.mount, image);
  v.why = v.mount.why;
  return v.mount.mounted;
}

bool is_converted(const Bytes& bytes) {
  format::ReadFinding finding;
  return format::check_updated_document(bytes.data(), bytes.size(), finding);
}

bool is_imported(const Bytes& bytes) {
  format::ReadFinding finding;
  return format::check_imported_document(bytes.data(), bytes.size(), finding);
}

// Documents of mixed letter case.
TEST(FatVolume, DocumentsUpdateThereAndASecondRunFindsThemCurrent) {
  FatVolume v;
  if (!make_fat_volume(v)) GTEST_SKIP() << v.why;
  const std::map<std::string, Bytes> originals = {
      {"LETTER.DOC", samples::sample_document(3, 4)},
      {"memo.doc", samples::sample_document(6, 2)},
      {"Report.Doc", samples::sample_document(9, 6)},
  };
  for (const auto& [name, bytes] : originals) ASSERT_TRUE(test_support::write_file(v.file(name), bytes));

  test_support::RunResult first = test_support::run_program(DOCUPDATE_PATH, {"*.doc"}, v.mount.point);
  EXPECT_EQ(first.out, "LETTER.DOC: Updated.\nReport.Doc: Updated.\nmemo.doc: Updated.\n");
  for (const auto& [name, bytes] : originals) {
    EXPECT_TRUE(is_converted(test_support::read_file(v.file(name)))) << name;
    const std::string backup = name.substr(0, name.find('.')) + ".odc";
    EXPECT_TRUE(test_support::read_file(v.file(backup)) == bytes) << backup << " does not hold the original";
  }
  EXPECT_EQ(test_support::list_dir(v.mount.point).size(), 6u);
  for (const std::string& name : test_support::list_dir(v.mount.point)) {
    EXPECT_EQ(name.find(".$dc"), std::string::npos) << name;
  }

  test_support::RunResult second = test_support::run_program(DOCUPDATE_PATH, {"*.doc"}, v.mount.point);
  EXPECT_EQ(second.out,
            "LETTER.DOC: Already in updated format.\nReport.Doc: Already in updated format.\n"
            "memo.doc: Already in updated format.\n");
}

// An import onto the volume, a second import over it, and the update of
// what it made.
TEST(FatVolume, ImportsLandThere) {
  FatVolume v;
  if (!make_fat_volume(v)) GTEST_SKIP() << v.why;
  const Bytes text = samples::sample_wordstar();
  ASSERT_TRUE(test_support::write_file(v.file("LETTER.WS"), text));
  ASSERT_TRUE(test_support::write_file(v.file("part.ws"), samples::sample_insert()));
  for (int round = 0; round < 2; ++round) {
    test_support::RunResult r =
        test_support::run_program(WSIMPORT_PATH, {"LETTER.WS", "letter.doc"}, v.mount.point, "cn\n");
    EXPECT_EQ(r.status, 0) << "import " << round << ": " << r.err;
    EXPECT_TRUE(is_imported(test_support::read_file(v.file("letter.doc")))) << "import " << round;
    EXPECT_EQ(test_support::list_dir(v.mount.point), (Names{"LETTER.WS", "letter.doc", "part.ws"}))
        << "import " << round;
  }
  EXPECT_TRUE(test_support::read_file(v.file("LETTER.WS")) == text);
  const Bytes imported = test_support::read_file(v.file("letter.doc"));
  EXPECT_EQ(test_support::run_program(DOCUPDATE_PATH, {"letter"}, v.mount.point).out, "letter.doc: Updated.\n");
  EXPECT_TRUE(test_support::read_file(v.file("letter.odc")) == imported);
  EXPECT_EQ(test_support::run_program(DOCUPDATE_PATH, {"letter"}, v.mount.point).out,
            "letter.doc: Already in updated format.\n");
}

}  // namespace
