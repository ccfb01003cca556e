/*
 * Builds old documents in memory, converts them and compares the header-lines and footer-lines
 * records that come out with expected bytes. convert_lines makes a document from a version,
 * header-block changes and plain lines, and records_of converts it and cuts both records out of
 * the output. Tests of damaged records or failure diagnostics patch the built bytes, or call
 * convert_bytes themselves to see the last record and the raw output.
 */
#include "updater/lines_record.h"

#include <gtest/gtest.h>

#include "tests/document_builder.h"
#include "updater/conversion_fixture.h"

namespace updater {
namespace {

using test_support::Bytes;
using test_support::new_lines_record;
using test_support::OldDocument;
using Lines = std::vector<std::string>;
using Changes = std::vector<std::pair<size_t, uint8_t>>;

constexpr uint8_t E1 = format::CODE_HEADER_STRINGS;
constexpr uint8_t E2 = format::CODE_FOOTER_STRINGS;

// Both records stay empty when result is not 0, so a test must check result before it compares
// them.
struct NewRecords {
  int result = 0;
  Bytes header, footer;
};

// The two new lines records of a converted document.
NewRecords records_of(const Bytes& document) {
  Converted c = convert_bytes(document);
  NewRecords r{c.result, {}, {}};
  // A failed conversion may have no output at all, so nothing is read from it.
  if (c.result != 0) return r;
  // The footer record is found only through the header record's length word, so a wrong length
  // there spoils both comparisons.
  size_t at = format::HEADER_RECORD_SIZE;
  for (Bytes* record : {&r.header, &r.footer}) {
    // The length word does not count the code byte or itself, hence the 3: a length of 10 means a
    // record of 13 bytes.
    size_t size = 3 + format::get_word(&c.output[at + 1]);
    record->assign(c.output.begin() + at, c.output.begin() + at + size);
    at += size;
  }
  return r;
}

// Each block change is a header-block offset and the byte to put there. The lines become the old
// records as given, so an empty list makes a record of length 0.
NewRecords convert_lines(int version, const Changes& block_changes, const Lines& header,
                         const Lines& footer) {
  OldDocument d;
  d.version = version;
  d.block = test_support::old_header_block(version, block_changes);
  d.header_lines = header;
  d.footer_lines = footer;
  return records_of(test_support::build_document(d));
}

TEST(LinesRecord, HeaderAndFooterSets) {
  namespace h = format::header;
  // The footer cases show how convert_footer_set moves empty lines. For "T" and two empty lines it
  // takes back the two zeros, writes a blank line and the page number, then puts the two zeros
  // behind them: five lines again.
  struct Case {
    const char* what;
    Changes block;  // of a version-6 block
    // Fewer than three lines make a shorter old record; convert_line writes an empty line for each
    // one it no longer finds.
    Lines old_header, old_footer;
    // Entries 0 to 4 are the first set, 5 to 9 the second. Footer position 4 with first page
    // number 1 gives parity 1: the set converted with first = 1 matches and gets "%P" at entry 1,
    // the set with first = 0 gets "%R%P" at entry 6.
    Lines new_header, new_footer;  // ten lines each; missing ones are empty
  } cases[] = {
      {"nothing at all", {}, {"", "", ""}, {"", "", ""}, {}, {}},
      {"records of length 0", {}, {}, {}, {}, {}},
      {"page number in the centred, dated header",
       {{h::page_number_position, 8}, {h::header_centred, 1}, {h::date_style, 1}},
       {"T", "", ""}, {"", "", ""},
       {"%C%P", "", "%CT%R%D", "", ""}, {}},
      {"no date on an empty first line", {{h::date_style, 1}}, {"", "B", ""}, {"", "", ""},
       {"", "B"}, {}},
      {"centring on every header line with text", {{h::header_centred, 1}}, {"A", "", "C"}, {},
       {"%CA", "", "%CC"}, {}},
      {"footer text, centred page number", {{h::page_number_position, 3}}, {}, {"T", "", ""},
       {}, {"T", "", "%C%P", "", ""}},
      {"empty footer, page number", {{h::page_number_position, 1}}, {}, {"", "", ""},
       {}, {"", "%P", "", "", ""}},
      {"page number under the last footer line", {{h::page_number_position, 2}}, {},
       {"T1", "", "T2"}, {}, {"T1", "", "T2", "", "%R%P"}},
      {"percent signs doubled", {}, {"a%b", "%%", ""}, {"100%"},
       {"a%%b", "%%%%"}, {"100%%"}},
      {"header right", {{h::page_number_position, 6}}, {"T"}, {}, {"%R%P", "", "T"}, {}},
      {"header left", {{h::page_number_position, 7}}, {}, {}, {"%P"}, {}},
      {"position above 10 is header left", {{h::page_number_position, 200}}, {}, {}, {"%P"}, {}},
      {"footer alternating, odd first page", {{h::page_number_position, 4}, {h::first_page_number, 1}},
       {}, {}, {}, {"", "%P", "", "", "", "", "%R%P"}},
      {"footer alternating, even first page", {{h::page_number_position, 4}, {h::first_page_number, 2}},
       {}, {}, {}, {"", "%R%P", "", "", "", "", "%P"}},
      {"footer alternating, second pattern", {{h::page_number_position, 5}, {h::first_page_number, 1}},
       {}, {"F"}, {}, {"F", "", "%R%P", "", "", "F", "", "%P"}},
      {"header alternating", {{h::page_number_position, 9}, {h::first_page_number, 3}},
       {"T"}, {}, {"%P", "", "T", "", "", "%R%P", "", "T"}, {}},
      {"header alternating, second pattern", {{h::page_number_position, 10}, {h::first_page_number, 3}},
       {"T"}, {}, {"%R%P", "", "T", "", "", "%P", "", "T"}, {}},
      {"alternate sets the old block asked for", {{h::header_options, 0x10}}, {"A", "B", "C"},
       {}, {"A", "B", "C", "", "", "A", "B", "C"}, {}},
      {"a fourth old line is dropped", {}, {"1", "2", "3", "4"}, {}, {"1", "2", "3"}, {}},
  };
  for (const Case& c : cases) {
    NewRecords r = convert_lines(6, c.block, c.old_header, c.old_footer);
    // A wrong result ends the whole test here, so later cases do not run.
    ASSERT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.header, new_lines_record(E1, c.new_header)) << c.what;
    EXPECT_EQ(r.footer, new_lines_record(E2, c.new_footer)) << c.what;
  }
}

TEST(LinesRecord, ThreeEmptyLinesGiveTheShortestRecord) {
  NewRecords r = convert_lines(6, {}, {"", "", ""}, {});
  // Spelled out byte by byte, so the layout is also checked without new_lines_record: the code,
  // the length 10 with its low byte first, then ten line ends. The second set is only skipped over
  // in the staging area, so those five bytes must come out as zeros.
  Bytes expected = {0xE1, 0x0A, 0x00};
  expected.resize(13, 0);
  EXPECT_EQ(r.header, expected);
}

TEST(LinesRecord, LineRunningPastTheRecordEndsTheLines) {
  OldDocument d;
  d.header_lines = {};
  Bytes document = test_support::build_document(d);
  // The header-lines record: "A", then "BC" without its zero, then nothing.
  const Bytes bad = {E1, 4, 0, 'A', 0, 'B', 'C'};
  // Takes out the 3-byte record of length 0 that the builder wrote, so that the bad one stands in
  // its place and the footer record follows directly.
  document.erase(document.begin() + format::HEADER_RECORD_SIZE,
                 document.begin() + format::HEADER_RECORD_SIZE + 3);
  document.insert(document.begin() + format::HEADER_RECORD_SIZE, bad.begin(), bad.end());
  NewRecords r = records_of(document);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.header, new_lines_record(E1, {"A"}));
}

TEST(LinesRecord, ShiftedCodesOfVersionsZeroAndOne) {
  // The stored code byte differs in these versions, and code_shift brings it back; the new records
  // must carry the plain codes.
  for (int version : {0, 1}) {
    NewRecords r = convert_lines(version, {}, {"H"}, {"F"});
    ASSERT_EQ(r.result, 0) << version;
    EXPECT_EQ(r.header, new_lines_record(E1, {"H"}));
    EXPECT_EQ(r.footer, new_lines_record(E2, {"F"}));
  }
  struct Case {
    const char* what;
    int version;
    size_t at;  // 0: header record, 1: footer record
    // Expected back unchanged in last_record, which is set before the shift is added.
    uint8_t stored;
  } cases[] = {
      {"unshifted code in version 1", 1, 0, 0xE1},
      {"footer where the header must be", 6, 0, 0xE2},
      {"header where the footer must be", 6, 1, 0xE1},
      {"text where the header must be", 2, 0, 'x'},
  };
  for (const Case& c : cases) {
    OldDocument d;
    d.version = c.version;
    d.header_lines = {};
    d.footer_lines = {};
    Bytes document = test_support::build_document(d);
    // An empty record is 3 bytes, a code and a length word, so at = 1 lands on the footer's code.
    document[format::HEADER_RECORD_SIZE + 3 * c.at] = c.stored;  // records of length 0
    Converted r = convert_bytes(document);
    EXPECT_EQ(r.result, RESULT_UNKNOWN_CODE) << c.what;
    EXPECT_EQ(r.last_record, c.stored) << c.what;
    // Holds for the bad footer code as well, where the header record had already been converted.
    EXPECT_TRUE(r.output.empty()) << c.what;
  }
}

TEST(LinesRecord, ConvertedRecordMustFitTheStagingArea) {
  // One line of n percent signs and a letter becomes 2n + 2 bytes; the
  // record then holds 3 + (2n + 2) + 4 + 5 bytes: 2048 for n = 1017.
  struct Case {
    // With 1018 the record would need 2050 bytes, 2 more than fit, because each percent sign is
    // doubled.
    size_t percents;
    int result;
  } cases[] = {{1017, 0}, {1018, RESULT_INVALID_SIZE}};
  for (const Case& c : cases) {
    OldDocument d;
    d.header_lines = {std::string(c.percents, '%') + "x"};
    Converted r = convert_bytes(test_support::build_document(d));
    EXPECT_EQ(r.result, c.result) << c.percents;
    if (c.result == 0) {
      // The largest record fills the staging area to its last byte; its length word leaves out the
      // 3 bytes in front.
      EXPECT_EQ(format::get_word(&r.output[format::HEADER_RECORD_SIZE + 1]), STAGING_SIZE - 3);
    } else {
      EXPECT_TRUE(r.output.empty());
    }
  }
}

}  // namespace
}  // namespace updater
