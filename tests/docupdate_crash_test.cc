// docupdate over a folder of documents when the run is killed outright at a
// random moment, when two runs work on the same folder at once, and when
// another program changes a document while it is being converted. Each of
// these loops over real runs of the built program, bounded in time, and
// checks the whole folder afterwards: every document is under its own
// name, old or converted, and every original is under its own name or its
// backup's. The figures (runs tried, documents missing, originals lost)
// are printed; NOTHING_LOST_RUNS and NOTHING_LOST_SECONDS make a longer
// session of it by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/document_reader.h"
#include "fuzz/sample_inputs.h"
#include "tests/support.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;

int setting(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

std::string base_name(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%03zu", i);
  return name;
}

// Documents of every old version, of different lengths.
std::vector<Bytes> varied_documents(size_t count) {
  std::vector<Bytes> all;
  for (size_t i = 0; i < count; ++i) {
    all.push_back(samples::sample_document(static_cast<int>(i % 10), 2 + static_cast<int>(i % 7), true, i % 40));
  }
  return all;
}

// What an older backup holds when a folder has them.
const std::string OLDER_BACKUP = "an older backup";

void write_documents(const std::string& dir, const std::vector<Bytes>& originals, bool older_backups = false) {
  for (size_t i = 0; i < originals.size(); ++i) {
    ASSERT_TRUE(test_support::write_file(dir + "/" + base_name(i) + ".doc", originals[i]));
    if (older_backups) {
      ASSERT_TRUE(test_support::write_file(dir + "/" + base_name(i) + ".odc", OLDER_BACKUP));
    }
  }
}

bool is_converted(const Bytes& bytes) {
  format::ReadFinding finding;
  return format::check_updated_document(bytes.data(), bytes.size(), finding);
}

// What a look at the folder found.
struct FolderFindings {
  int missing = 0;         // documents with no file under their own name
  int originals_lost = 0;  // originals under neither their name nor the backup's
  int not_converted = 0;
  int temporaries = 0;     // .$dc files
  // Hidden links of an original made to replace an older backup, left by a
  // kill before they took the backup's name.
  int hidden_links = 0;
  // Documents with a .$dc file beside them (each a whole converted
  // document, or it is wrong), and those of them not converted.
  std::set<std::string> with_temporary;
  int not_converted_with_temporary = 0;
  std::vector<std::string> wrong;
};

FolderFindings look_at_folder(const std::string& dir, const std::vector<Bytes>& originals) {
  FolderFindings f;
  std::set<std::string> expected;
  for (size_t i = 0; i < originals.size(); ++i) {
    const std::string base = base_name(i), doc = dir + "/" + base + ".doc", backup = dir + "/" + base + ".odc";
    expected.insert(base + ".doc");
    expected.insert(base + ".odc");
    expected.insert(base + ".$dc");
    const std::string hidden = "." + base + ".odc.new";
    if (test_support::file_exists(dir + "/" + hidden)) {
      ++f.hidden_links;
      expected.insert(hidden);
      if (test_support::read_file(dir + "/" + hidden) != originals[i]) f.wrong.push_back(hidden + ": not the original");
    }
    const bool has_doc = test_support::file_exists(doc), has_backup = test_support::file_exists(backup);
    const Bytes now = has_doc ? test_support::read_file(doc) : Bytes{};
    const Bytes kept = has_backup ? test_support::read_file(backup) : Bytes{};
    if (!has_doc) {
      ++f.missing;
      f.wrong.push_back(base + ".doc: no file under its own name");
    } else if (now != originals[i] && !is_converted(now)) {
      f.wrong.push_back(base + ".doc: neither the original nor a converted document");
    }
    if (now != originals[i] && kept != originals[i]) {
      ++f.originals_lost;
      f.wrong.push_back(base + ": the original is under neither name");
    }
    if (!(has_doc && is_converted(now))) ++f.not_converted;
    if (test_support::file_exists(dir + "/" + base + ".$dc")) {
      f.with_temporary.insert(base + ".doc");
      if (!(has_doc && is_converted(now))) ++f.not_converted_with_temporary;
      if (!is_converted(test_support::read_file(dir + "/" + base + ".$dc"))) {
        f.wrong.push_back(base + ".$dc: not a whole converted document");
      }
    }
    if (has_backup && kept != originals[i] && kept != Bytes(OLDER_BACKUP.begin(), OLDER_BACKUP.end())) {
      f.wrong.push_back(base + ".odc: neither the original nor the older backup");
    }
  }
  for (const std::string& name : test_support::list_dir(dir)) {
    if (!expected.count(name)) f.wrong.push_back(name + ": a file no run should leave");
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".$dc") == 0) ++f.temporaries;
  }
  return f;
}

std::string first_of(const std::vector<std::string>& wrong) {
  std::string shown;
  for (size_t i = 0; i < wrong.size() && i < 8; ++i) shown += "\n  " + wrong[i];
  if (wrong.size() > 8) shown += "\n  (" + std::to_string(wrong.size() - 8) + " more)";
  return shown;
}

using test_support::text_of;

// The report lines of a run, by the name they begin with.
std::map<std::string, std::string> reports_by_name(const std::string& log) {
  std::map<std::string, std::string> lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
    at = end + 1;
  }
  return lines;
}

void sleep_seconds(double seconds) {
  timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// A run ended with SIGKILL at a random moment: no handler can run, so only
// the order of the file operations keeps each document under its name. One
// run in three waits for the disk as a run does by default; the others run
// with --no-sync (the same steps without the waits, so more runs per
// second). Every other run meets an older backup of each document. A
// second, whole run afterwards converts the rest; nothing is lost then
// either, and what the kill left in the way is reported with what to do.
TEST(DocupdateCrash, KilledAtRandomMoments) {
  const std::vector<Bytes> originals = varied_documents(300);
  const int most_runs = setting("NOTHING_LOST_RUNS", 30);
  const double budget = setting("NOTHING_LOST_SECONDS", 12);
  const std::vector<std::string> modes[2] = {{"*.doc"}, {"--no-sync", "*.doc"}};

  // How long a whole run takes here (a sanitizer build is slower).
  double whole[2] = {0, 0};
  for (int mode = 0; mode < 2; ++mode) {
    ScratchDir dir;
    write_documents(dir.path, originals);
    const double start = test_support::now_seconds();
    test_support::RunResult r = test_support::run_program(DOCUPDATE_PATH, modes[mode], dir.path, "", 120);
    whole[mode] = test_support::now_seconds() - start;
    ASSERT_EQ(r.status, 0);
    FolderFindings f = look_at_folder(dir.path, originals);
    ASSERT_EQ(f.not_converted, 0) << first_of(f.wrong);
    ASSERT_TRUE(f.wrong.empty()) << first_of(f.wrong);
  }

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  int tried = 0, ended_first = 0, missing = 0, lost = 0, temporaries = 0, lost_later = 0, hidden_links = 0;
  const double end = test_support::now_seconds() + budget;
  for (int turn = 0; tried < most_runs && test_support::now_seconds() < end && !::testing::Test::HasFatalFailure();
       ++turn) {
    const int mode = turn % 3 == 0 ? 0 : 1;
    ScratchDir dir;
    write_documents(dir.path, originals, turn % 2 == 1);
    pid_t pid = test_support::start_program(DOCUPDATE_PATH, modes[mode], dir.path);
    ASSERT_GT(pid, 0);
    sleep_seconds(std::uniform_real_distribution<double>(0.0, whole[mode])(rng));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ++ended_first;
      continue;
    }
    kill(pid, SIGKILL);
    status = test_support::wait_program(pid, 60);
    if (WIFEXITED(status)) {
      // It ended between the look and the kill.
      ++ended_first;
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    ++tried;

    FolderFindings f = look_at_folder(dir.path, originals);
    missing += f.missing;
    lost += f.originals_lost;
    temporaries += f.temporaries;
    EXPECT_TRUE(f.wrong.empty()) << "kill run " << tried << ":" << first_of(f.wrong);

    // A .$dc file the kill left may be the only converted copy: the next
    // run leaves it, and its document unconverted, and says so.
    test_support::RunResult again = test_support::run_program(DOCUPDATE_PATH, modes[1], dir.path, "", 120);
    EXPECT_EQ(again.status, 0);
    FolderFindings after = look_at_folder(dir.path, originals);
    lost_later += after.originals_lost;
    EXPECT_EQ(after.with_temporary, f.with_temporary) << "the run after kill run " << tried;
    EXPECT_EQ(after.not_converted, after.not_converted_with_temporary)
        << "the run after kill run " << tried << ":" << first_of(after.wrong);
    const auto reports = reports_by_name(again.out);
    for (const std::string& name : f.with_temporary) {
      const auto report = reports.find(name);
      if (report != reports.end() && report->second != "Updated.") {
        EXPECT_EQ(report->second, "Error creating file.") << name;
        const std::string base = name.substr(0, name.size() - 4);
        EXPECT_NE(again.out.find(name + ": Error creating file.\n(" + base + ".$dc is left from an earlier run: " +
                                 "move it away to update " + name + ")\n"),
                  std::string::npos)
            << again.out;
      }
    }
    hidden_links += f.hidden_links;
    EXPECT_EQ(after.hidden_links, 0) << "the run after kill run " << tried;
    EXPECT_TRUE(after.wrong.empty()) << "the run after kill run " << tried << ":" << first_of(after.wrong);
  }
  std::printf("kill runs tried: %d (%d more ended before their kill; a whole run takes %.3f s, %.3f s with --no-sync; seed %u)\n"
              "documents missing: %d, originals lost: %d (after the next run: %d), temporary files left: %d, "
              "hidden backup links left: %d\n",
              tried, ended_first, whole[0], whole[1], seed, missing, lost, lost_later, temporaries, hidden_links);
  EXPECT_GE(tried, 5);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(lost_later, 0);
}

// The report of a document that changed while it was converted.
const std::string CHANGED_MEANWHILE = "Changed by another program while it was converted, left as it is.";

// What a run that leaves a document to the other run may say of it.
const std::set<std::string> SKIPPED = {
    "Already in updated format.",
    "In use by another program, left as it is.",
    CHANGED_MEANWHILE,
};

// Two runs started together over one folder, again and again: each
// document is converted by one of them, the other says why it left it, and
// the backup holds the original.
TEST(DocupdateCrash, TwoRunsAtOnceOverOneFolder) {
  const std::vector<Bytes> originals = varied_documents(200);
  const int most_pairs = setting("NOTHING_LOST_RUNS", 12);
  const double budget = setting("NOTHING_LOST_SECONDS", 8);
  int pairs = 0, lost = 0, twice = 0, skipped_in_use = 0;
  std::map<std::string, int> other_reports;
  const double end = test_support::now_seconds() + budget;
  while (pairs < most_pairs && test_support::now_seconds() < end && !::testing::Test::HasFatalFailure()) {
    ScratchDir dir, logs;
    write_documents(dir.path, originals);
    pid_t first = test_support::start_program(DOCUPDATE_PATH, {"*.doc"}, dir.path, logs.file("a"));
    pid_t second = test_support::start_program(DOCUPDATE_PATH, {"*.doc"}, dir.path, logs.file("b"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    bool late = false;
    const int first_status = test_support::wait_program(first, 60, &late);
    const int second_status = test_support::wait_program(second, 60, &late);
    ASSERT_FALSE(late);
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
    EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0);
    ++pairs;

    FolderFindings f = look_at_folder(dir.path, originals);
    lost += f.originals_lost;
    EXPECT_TRUE(f.wrong.empty()) << "pair " << pairs << ":" << first_of(f.wrong);
    EXPECT_EQ(f.not_converted, 0) << "pair " << pairs;
    const auto a = reports_by_name(text_of(logs.file("a")));
    const auto b = reports_by_name(text_of(logs.file("b")));
    for (size_t i = 0; i < originals.size(); ++i) {
      const std::string name = base_name(i) + ".doc";
      const auto in_a = a.find(name), in_b = b.find(name);
      if (in_a == a.end() || in_b == b.end()) {
        ADD_FAILURE() << "pair " << pairs << ": " << name << " not reported by both";
        continue;
      }
      const bool a_updated = in_a->second == "Updated.", b_updated = in_b->second == "Updated.";
      if (a_updated && b_updated) ++twice;
      EXPECT_TRUE(a_updated != b_updated) << "pair " << pairs << ": " << name << ": \"" << in_a->second
                                          << "\" and \"" << in_b->second << "\"";
      const std::string& other = a_updated ? in_b->second : in_a->second;
      ++other_reports[other];
      if (other == "In use by another program, left as it is.") ++skipped_in_use;
      EXPECT_TRUE(SKIPPED.count(other)) << "pair " << pairs << ": " << name << ": \"" << other << "\"";
    }
  }
  std::printf("concurrent pairs tried: %d, originals lost: %d, documents converted twice: %d\n", pairs, lost, twice);
  for (const auto& [text, count] : other_reports) std::printf("  left by the other run: %5d \"%s\"\n", count, text.c_str());
  EXPECT_GE(pairs, 3);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
}

// Another program changes a document while it converts: it renames a new
// file over the document's name, or writes new bytes into the document
// itself. The run must replace neither (what it read is no longer what is
// there) and say so; a document nobody touches converts as ever.
TEST(DocupdateCrash, ADocumentChangedWhileItConvertsIsNotReplaced) {
  const struct {
    const char* name;
    const char* option;
  } cases[] = {
      {"renamed.doc", "--replace-while"},
      {"rewritten.doc", "--rewrite-while"},
  };
  ScratchDir dir;
  const Bytes original = samples::sample_document(4, 5);
  // An old document last changed long ago, as most are: its time alone
  // tells a rewrite of the same length.
  auto write_old = [&](const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(test_support::write_file(dir.file(name), bytes));
    const timespec long_ago[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), long_ago, 0), 0);
  };
  Bytes changed = original;
  changed[changed.size() / 2] ^= 0x20;  // a letter's case: the same length
  std::vector<std::string> args;
  for (const auto& c : cases) {
    write_old(c.name, original);
    write_old(std::string(c.name) + ".new", changed);
    args.push_back(c.option);
    args.push_back(c.name);
  }
  write_old("untouched.doc", original);
  args.push_back("--");
  args.push_back("*.doc");

  test_support::RunResult r = test_support::run_program(DOCUPDATE_FAULTS_PATH, args, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto reports = reports_by_name(r.out);
  for (const auto& c : cases) {
    EXPECT_TRUE(test_support::read_file(dir.file(c.name)) == changed) << c.name << " does not hold what the other program put there";
    EXPECT_NE(reports.count(c.name), 0u) << c.name << " not reported:\n" << r.out;
    EXPECT_EQ(reports.count(c.name) ? reports.at(c.name) : "", CHANGED_MEANWHILE) << c.name;
  }
  EXPECT_EQ(reports.count("untouched.doc") ? reports.at("untouched.doc") : "", "Updated.");
  EXPECT_TRUE(test_support::read_file(dir.file("untouched.odc")) == original);
  EXPECT_TRUE(is_converted(test_support::read_file(dir.file("untouched.doc"))));
  EXPECT_EQ(test_support::list_dir(dir.path),
            (std::vector<std::string>{"renamed.doc", "rewritten.doc", "untouched.doc", "untouched.odc"}));
}

}  // namespace
