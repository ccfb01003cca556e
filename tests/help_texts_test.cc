// The three programs' help: one style, and -h for --help.
#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

// Runs each program with --help and with -h in an empty directory of its own; since both outputs
// must be equal, the layout checks on the long form's text hold for -h too.
TEST(HelpTexts, OneStyleAndTheShortOption) {
  const struct {
    const char* program;
    const char* usage;
  } programs[] = {
      {DOCUPDATE_PATH, "Usage: docupdate [--no-sync] [template [backup-extension]]\n\n"},
      {WSIMPORT_PATH, "Usage: wsimport [input [output]]\n\n"},
      {DOCDUMP_PATH, "Usage: docdump [--text] FILE...\n\n"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    test_support::ScratchDir dir;
    test_support::RunResult long_form = test_support::run_program(p.program, {"--help"}, dir.path);
    test_support::RunResult short_form = test_support::run_program(p.program, {"-h"}, dir.path);
    EXPECT_EQ(long_form.status, 0);
    EXPECT_EQ(short_form.status, 0);
    EXPECT_EQ(short_form.out, long_form.out);
    // rfind from position 0 can match only there, so the help must begin with the usage line and
    // its blank line.
    EXPECT_EQ(long_form.out.rfind(p.usage, 0), 0u) << long_form.out;
    EXPECT_NE(long_form.out.find("\nOptions:\n"), std::string::npos) << long_form.out;
    EXPECT_NE(long_form.out.find("\n  -h, --help     show this help and exit\n"), std::string::npos);
    EXPECT_NE(long_form.out.find("\n      --version  show the version and exit\n"), std::string::npos);
    EXPECT_EQ(long_form.err, "");
    // Asking for help must leave no file behind in the directory both runs worked in.
    EXPECT_TRUE(test_support::list_dir(dir.path).empty());
  }
}

}  // namespace
