// The application our users open the exports with: LibreOffice, headless,
// converts our ODT (and only our ODT) to text, HTML and PDF. Its text holds
// the words docdump --text shows for the same document, a bold and an
// underlined word come back bold and underlined, two page breaks make
// three pages, and the header's date prints in the form its date style
// names. The corpus's WordStar files, when present, are imported by
// wsimport and exported by docexport; LibreOffice sees only the ODT.
// Skipped with a message where LibreOffice cannot start. One soffice run
// converts all files to one format, to keep the test short.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/document_builder.h"
#include "tests/export_fixtures.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::RunResult;
using test_support::ScratchDir;
using Names = std::vector<std::string>;
namespace fx = export_fixtures;

constexpr int SOFFICE_SECONDS = 240;

using test_support::text_of;

// soffice with a profile and a home of its own in the scratch directory:
// the machine's user (root on CI, without a HOME) is never touched.
RunResult soffice(const ScratchDir& dir, const std::string& format, const std::string& out_dir,
                  const Names& files) {
  Names args = {"-k", "10", std::to_string(SOFFICE_SECONDS), "/usr/bin/env", "HOME=" + dir.file("home"),
                "soffice", "-env:UserInstallation=file://" + dir.file("profile"), "--headless", "--norestore",
                "--convert-to", format, "--outdir", out_dir};
  args.insert(args.end(), files.begin(), files.end());
  return test_support::run_program("/usr/bin/timeout", args, dir.path, "", SOFFICE_SECONDS + 20);
}

std::string base_of(const std::string& name) { return name.substr(0, name.rfind('.')); }

TEST(LibreOffice, OpensOurOdtWithItsWordsAttributesAndPages) {
  ScratchDir dir;
  for (const char* sub : {"home", "doc", "odt", "txt", "html", "pdf"}) mkdir(dir.file(sub).c_str(), 0755);
  ASSERT_TRUE(test_support::write_file(dir.file("doc/letter.doc"), fx::build_current({{{format::header::first_page_number, 5},
                                                                                        {format::header::date_style, 3}},
                                                                                       {"%CLetter%R%D"},
                                                                                       {"", "Page %P"},
                                                                                       fx::three_page_body()})));
  ASSERT_TRUE(test_support::write_file(dir.file("doc/old-letter.doc"),
                                       test_support::read_file(std::string(SAMPLES_DIR) + "/old-letter.doc")));
  // Runs of spaces and a paragraph that begins with spaces, as a table
  // lined up with spaces has them.
  ASSERT_TRUE(test_support::write_file(dir.file("doc/spaces.doc"),
                                       fx::build_current({{}, {}, {}, fx::cat_words("  Name    Amount")})));
  // The corpus's WordStar files, imported by our own importer.
  const std::string corpus = WORDSTAR_CORPUS_DIR;
  size_t imported = 0;
  if (DIR* d = opendir(corpus.c_str())) {
    Names names;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
      std::string out = dir.file("doc/corpus-" + std::to_string(imported) + ".doc");
      RunResult r = test_support::run_program(WSIMPORT_PATH, {corpus + "/" + name, out}, dir.path);
      if (r.status == 0) ++imported;
    }
  }
  Names docs = test_support::list_dir(dir.file("doc"));
  Names doc_paths;
  for (const std::string& d : docs) doc_paths.push_back("doc/" + d);
  Names args = {"-o", "odt"};
  args.insert(args.end(), doc_paths.begin(), doc_paths.end());
  RunResult r = test_support::run_program(DOCEXPORT_PATH, args, dir.path, "", 120);
  ASSERT_EQ(r.status, 0) << r.err;

  Names odts;
  for (const std::string& d : docs) odts.push_back("odt/" + base_of(d) + ".odt");
  if (access("/usr/bin/timeout", X_OK) != 0) GTEST_SKIP() << "no timeout(1) to bound LibreOffice";
  if (access("/usr/bin/soffice", X_OK) != 0 && !std::getenv("DOCCONV_REQUIRE_OFFICE"))
    GTEST_SKIP() << "LibreOffice (soffice) not installed";
  r = soffice(dir, "txt:Text", "txt", odts);
  if (test_support::list_dir(dir.file("txt")).empty()) {
    // CI (.ci/run) asks for the round trip to run.
    if (std::getenv("DOCCONV_REQUIRE_OFFICE")) FAIL() << "LibreOffice did not start: " << r.err;
    GTEST_SKIP() << "LibreOffice cannot start here (status " << r.status << "): " << r.err;
  }

  // The words, in order, of docdump --text; soft hyphens and the kind of
  // white space aside (LibreOffice reflows soft returns as the export does).
  for (const std::string& d : docs) {
    SCOPED_TRACE(d);
    RunResult dump = test_support::run_program(DOCDUMP_PATH, {"--text", "doc/" + d}, dir.path);
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::string office = text_of(dir.file("txt/" + base_of(d) + ".txt"));
    if (office.rfind("\xEF\xBB\xBF", 0) == 0) office.erase(0, 3);
    // Our fixtures are compared word for word, the corpus with line breaks
    // aside (export_fixtures.h says why).
    EXPECT_EQ(fx::word_difference(office, dump.out, d.rfind("corpus-", 0) == 0), "");
  }
  if (imported == 0) std::printf("corpus not present at %s: fixtures only\n", corpus.c_str());
  // Every space kept, as docdump --text shows them.
  std::string spaces = text_of(dir.file("txt/spaces.txt"));
  if (spaces.rfind("\xEF\xBB\xBF", 0) == 0) spaces.erase(0, 3);
  EXPECT_EQ(spaces.substr(0, spaces.find('\n')), "  Name    Amount");

  r = soffice(dir, "html", "html", {"odt/letter.odt"});
  std::string html = text_of(dir.file("html/letter.html"));
  ASSERT_FALSE(html.empty()) << r.err;
  EXPECT_TRUE(std::regex_search(html, std::regex("<b>(\\s|<[^>]*>)*heavyweight"))) << html;
  EXPECT_TRUE(std::regex_search(html, std::regex("<u>(\\s|<[^>]*>)*lined"))) << html;
  EXPECT_FALSE(std::regex_search(html, std::regex("<[bu]>(\\s|<[^>]*>)*(Dear|below)"))) << html;

  r = soffice(dir, "pdf", "pdf", {"odt/letter.odt"});
  ASSERT_TRUE(test_support::file_exists(dir.file("pdf/letter.pdf"))) << r.err;
  if (access("/usr/bin/pdfinfo", X_OK) != 0) GTEST_SKIP() << "pdfinfo (poppler-utils) not installed";
  RunResult info = test_support::run_program("/usr/bin/pdfinfo", {"pdf/letter.pdf"}, dir.path);
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\nPages: +3\n"))) << info.out;
  // The footer's page number, counted from the document's first page number.
  RunResult text = test_support::run_program("/usr/bin/pdftotext", {"pdf/letter.pdf", "-"}, dir.path);
  EXPECT_NE(text.out.find("Page 5"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Page 7"), std::string::npos) << text.out;
  // The header's date in the form its date style names: written out (in
  // LibreOffice's own language, English here), today's or, past midnight,
  // yesterday's.
  bool dated = false;
  for (std::time_t t : {std::time(nullptr), std::time(nullptr) - 86400}) {
    char date[64];
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(date, sizeof date, "%B %-d, %Y", &local);
    dated = dated || text.out.find(date) != std::string::npos;
  }
  EXPECT_TRUE(dated) << text.out;
}

}  // namespace
