// Real WordStar files, when their folder is present: every one imports with
// status 0 into a document as the importer writes it, and that document
// updates to version 10.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "format/document_reader.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::RunResult;
using test_support::ScratchDir;

TEST(WordStarCorpus, EveryFileImportsAndUpdates) {
  const std::string corpus = WORDSTAR_CORPUS_DIR;
  struct stat st;
  if (stat(corpus.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    GTEST_SKIP() << "no WordStar files at " << corpus;
  }
  size_t files = 0;
  for (const std::string& name : test_support::list_dir(corpus)) {
    if (name.find(".tsv") != std::string::npos) continue;
    const std::string path = corpus + "/" + name;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    SCOPED_TRACE(name);
    ++files;
    ScratchDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("in.ws"), test_support::read_file(path)));
    // 'i' answers every insert question (and, not being y or n, leaves the
    // last question to the end of the answers).
    RunResult r = test_support::run_program(WSIMPORT_PATH, {"in.ws", "out.doc"}, dir.path,
                                            std::string(32, 'i'));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes doc = test_support::read_file(dir.file("out.doc"));
    format::ReadFinding finding;
    EXPECT_TRUE(format::check_imported_document(doc.data(), doc.size(), finding))
        << finding.what << " at " << finding.offset;

    RunResult up = test_support::run_program(DOCUPDATE_PATH, {"out.doc"}, dir.path);
    EXPECT_EQ(up.status, 0);
    EXPECT_NE((up.out + up.err).find("Updated."), std::string::npos) << up.out << up.err;
    Bytes updated = test_support::read_file(dir.file("out.doc"));
    EXPECT_TRUE(format::check_updated_document(updated.data(), updated.size(), finding))
        << finding.what << " at " << finding.offset;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
