// Conversion ahead against conversion in turn: for every input, whatever
// the segments' size and the number of workers, the same document and the
// same messages.
#include "importer/segments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "importer/main_flow.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"
#include "tests/support.h"

namespace importer {
namespace {

struct Outcome {
  bool completed = false;
  std::vector<uint8_t> document;
  std::string console;
  size_t taken = 0;
  size_t redone = 0;
};

Outcome convert(const std::string& text, size_t segment_bytes, int workers, const std::string& answers = "",
                const platform::FileSystem& fs = platform::memory_file_system(), size_t failing_write = 0,
                int conversions = 1) {
  platform::reset_memory_disk();
  platform::put_memory_file("in.ws", {text.begin(), text.end()});
  platform::put_memory_file("part.ws", {text.begin(), text.begin() + std::min<size_t>(text.size(), 3000)});
  if (failing_write > 0) platform::fail_memory_call(platform::MemoryOp::write, failing_write);
  Outcome run;
  platform::console_redirect(&run.console, &answers);
  Importer im;
  im.fs = &fs;
  im.segment_bytes = segment_bytes;
  im.segment_workers = workers;
  obtain_work_areas(im);
  for (int i = 0; i < conversions; ++i) run.completed = convert_file(im, "in.ws", "out.doc");
  run.taken = im.segments_taken;
  run.redone = im.segments_redone;
  release_work_areas(im);
  platform::console_redirect(nullptr, nullptr);
  run.document = platform::memory_file_bytes("out.doc");
  EXPECT_EQ(platform::open_memory_handles(), 0u);
  return run;
}

// WordStar text of the kinds the translation knows: justified and ragged
// paragraphs with soft line ends and soft spaces, indents, spaced
// paragraphs with their blank lines, print controls (some left open across
// paragraphs), soft hyphens, tabs, letters with bit 7, overprint returns,
// and dot lines between paragraphs and after soft line ends.
struct TextShape {
  bool open_attributes = true;  // print controls left open
  bool dot_lines = true;        // .CP and .PA, which change no state
  bool header_changes = false;  // .PL and .HE, which change the header block
};

std::string wordstar_text(uint32_t seed, size_t paragraphs, TextShape shape) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {"the", "report", "of", "quarterly", "budget", "a", "shipment", "keyboard", "letter",
                         "and", "customer", "understanding", "is", "to", "we", "1760", "region,"};
  const char controls[] = {0x02, 0x13, 0x14, 0x16, 0x18};
  std::string t;
  for (size_t p = 0; p < paragraphs; ++p) {
    if (shape.dot_lines && pick(8) == 0) t += pick(2) ? ".CP 5\r\n" : ".PA\r\n";
    if (shape.header_changes && pick(40) == 0) {
      t += pick(2) ? ".PL 5" + std::to_string(pick(10)) + "\r\n" : ".HE Page #\r\n";
    }
    const int lines = 1 + pick(7);
    const int indent = pick(4) == 0 ? 1 + pick(4) : 0;
    const int spacing = pick(6) == 0 ? 2 : 1;
    for (int l = 0; l < lines; ++l) {
      t.append(static_cast<size_t>(l == 0 ? indent * 2 : indent), '\xa0');
      const int count = 3 + pick(9);
      for (int w = 0; w < count; ++w) {
        std::string word = words[pick(17)];
        if (pick(15) == 0) word.insert(word.size() / 2, 1, '\x1f');
        if (pick(9) == 0) word.back() = static_cast<char>(word.back() | 0x80);
        if (pick(12) == 0) {
          const char c = controls[pick(5)];
          word = c + word;
          if (!shape.open_attributes || pick(3) != 0) word += c;
        }
        t += word;
        if (w + 1 < count) {
          const int gap = pick(10);
          t += gap == 0 ? "\t" : gap < 3 ? "\xa0 " : gap == 3 ? "\xa0\xa0 " : " ";
        }
      }
      if (pick(40) == 0) t += "\rover";
      if (l + 1 < lines) {
        t += pick(5) == 0 ? " \x8d\n" : "\x8d\n";
        for (int s = 1; s < spacing; ++s) t += "\x8d\n";
        if (shape.dot_lines && pick(30) == 0) t += ".CP 2\r\n";
      }
    }
    t += "\r\n";
    for (int s = 1; s < spacing; ++s) t += "\r\n";
  }
  return t;
}

void expect_same(const Outcome& ahead, const Outcome& in_turn) {
  EXPECT_EQ(ahead.completed, in_turn.completed);
  EXPECT_EQ(ahead.console, in_turn.console);
  ASSERT_EQ(ahead.document.size(), in_turn.document.size());
  EXPECT_TRUE(ahead.document == in_turn.document);
}

TEST(Cuts, AByteAfterAHardReturnStartsASegmentUnlessTheParagraphBeforeReadsIt) {
  const struct {
    std::string bytes;
    bool cut;
  } cases[] = {
      {"x\r\nA", true},   {"x\r\n.", true},     {"x\r\n\xa0", true}, {"x\r\n\x8d", true},
      {"x\r\n\xe1", true}, {"x\r\n\r", false},  {"x\r\n\n", false},  {"x\r\n\x8a", false},
      {"x\r\n\x1a", false}, {std::string("x\r\n\0", 4), false}, {"x\x8d\nA", false},
      {"x\n\nA", false},  {"x\r\x8a" "A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(is_cut(reinterpret_cast<const uint8_t*>(c.bytes.data()), 3), c.cut);
  }
  EXPECT_FALSE(is_cut(reinterpret_cast<const uint8_t*>("\nA"), 1));
}

TEST(ConversionAhead, GivesTheDocumentOfTheConversionInTurn) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::string text = wordstar_text(seed, 900, {}) + "\x1a";
    const Outcome in_turn = convert(text, 0, 0);
    ASSERT_TRUE(in_turn.completed);
    for (size_t bytes : {97u, 300u, 4096u}) {
      for (int workers : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", segments of " << bytes << ", " << workers
                                        << " workers");
        const Outcome ahead = convert(text, bytes, workers);
        expect_same(ahead, in_turn);
        EXPECT_GT(ahead.taken, text.size() / bytes / 2);
      }
    }
  }
}

TEST(ConversionAhead, AttributesLeftOpenArePutRightWithoutConvertingAgain) {
  const std::string text = wordstar_text(7, 600, {.open_attributes = true, .dot_lines = false});
  const Outcome in_turn = convert(text, 0, 0);
  const Outcome ahead = convert(text, 256, 3);
  expect_same(ahead, in_turn);
  EXPECT_GT(ahead.taken, 100u);
  EXPECT_EQ(ahead.redone, 0u);
}

TEST(ConversionAhead, ASegmentThatBeganUnderAnotherHeaderIsConvertedAgain) {
  const std::string text = wordstar_text(11, 900, {.header_changes = true});
  const Outcome in_turn = convert(text, 0, 0);
  // The guesses of the segments in hand reach further back than their leads.
  const Outcome ahead = convert(text, 600, 3);
  expect_same(ahead, in_turn);
  EXPECT_GT(ahead.redone, 0u);
}

// What a worker cannot do, or must not look past, is left to the
// conversion in turn from the segment where it stands.
TEST(ConversionAhead, AnInsertOrAnEndByteEndsIt) {
  const std::string before = wordstar_text(5, 300, {});
  const std::string after = wordstar_text(6, 300, {});
  const struct {
    const char* what;
    std::string text;
    std::string answers;
  } cases[] = {
      {"a file inserted", before + ".FI part.ws\r\n" + after, "c"},
      {"an insert ignored", before + ".FI part.ws\r\n" + after, "i"},
      {"an insert after a soft line end", before + "text\x8d\n.FI part.ws\r\n" + after, "c"},
      {"the end-of-file byte", before + "\x1a" + after, ""},
      {"no end-of-file byte, no last line end", before + "the end", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome in_turn = convert(c.text, 0, 0, c.answers);
    const Outcome ahead = convert(c.text, 300, 2, c.answers);
    expect_same(ahead, in_turn);
    EXPECT_GT(ahead.taken, 10u);
  }
}

// A second conversion in the same run (after "Convert another?") starts
// afresh, ahead as the first; a paragraph longer than a segment may hold
// leaves the rest to the conversion in turn.
TEST(ConversionAhead, ASecondConversionAndAParagraphTooLongForASegment) {
  const std::string text = wordstar_text(15, 700, {});
  std::string long_paragraph(text);
  for (int i = 0; i < 200000; ++i) long_paragraph += "word\xa0 ";
  long_paragraph += "\r\n" + text;
  const platform::FileSystem& disk = platform::memory_file_system();
  for (const std::string* t : {&text, static_cast<const std::string*>(&long_paragraph)}) {
    const Outcome in_turn = convert(*t, 0, 0, "", disk, 0, 2);
    ASSERT_TRUE(in_turn.completed);
    const Outcome ahead = convert(*t, 512, 3, "", disk, 0, 2);
    expect_same(ahead, in_turn);
    EXPECT_GT(ahead.taken, 40u);
  }
}

// A failed write stops the conversion after the messages printed before it
// and before those after it, wherever the segments fall.
TEST(ConversionAhead, AFailedWriteFallsBetweenTheSameMessages) {
  const std::string text = wordstar_text(13, 900, {});
  for (size_t failing : {21u, 40u, 63u, 77u}) {
    SCOPED_TRACE(testing::Message() << "write " << failing << " fails");
    const Outcome in_turn = convert(text, 0, 0, "", platform::memory_file_system(), failing);
    ASSERT_FALSE(in_turn.completed);
    // Segments that hold several messages each.
    const Outcome ahead = convert(text, 4096, 3, "", platform::memory_file_system(), failing);
    expect_same(ahead, in_turn);
    EXPECT_GT(ahead.taken, 0u);
  }
}

// Reads at an offset that fail (a pipe, a failing disk) leave the input to
// the conversion in turn from where they fail: at once, or after a few.
std::atomic<int> reads_at_left{0};
long failing_read_at(platform::Handle h, uint8_t* buffer, size_t count, uint64_t offset) {
  if (reads_at_left.fetch_sub(1) <= 0) return -1;
  return platform::memory_file_system().read_at(h, buffer, count, offset);
}

TEST(ConversionAhead, ReadsAtAnOffsetThatFailLeaveTheRestToTheConversionInTurn) {
  platform::FileSystem fs = platform::memory_file_system();
  fs.read_at = failing_read_at;
  const std::string text = wordstar_text(9, 600, {});
  const Outcome in_turn = convert(text, 0, 0);
  for (int reads : {0, 1, 12}) {
    SCOPED_TRACE(testing::Message() << reads << " reads at an offset succeed");
    reads_at_left = reads;
    const Outcome ahead = convert(text, 256, 2, "", fs);
    expect_same(ahead, in_turn);
    if (reads < 2) {
      EXPECT_EQ(ahead.taken, 0u);
    }
  }
}

// On the disk, through the file layer's batches and its reads at an
// offset, with the program's own segment size.
TEST(ConversionAhead, OnTheDiskTheDocumentIsTheSame) {
  test_support::ScratchDir dir;
  std::string text;
  for (uint32_t seed = 20; text.size() < 3u << 20; ++seed) text += wordstar_text(seed, 2000, {});
  ASSERT_TRUE(test_support::write_file(dir.file("in.ws"), text + "last line\r\n\x1a rest"));
  std::vector<uint8_t> documents[2];
  std::string consoles[2];
  size_t taken = 0;
  for (int ahead = 0; ahead < 2; ++ahead) {
    platform::console_redirect(&consoles[ahead], nullptr);
    Importer im;
    im.fs = &platform::posix_file_system();
    im.segment_bytes = ahead ? SEGMENT_BYTES : 0;
    im.segment_workers = 3;
    obtain_work_areas(im);
    EXPECT_TRUE(convert_file(im, dir.file("in.ws"), dir.file("out.doc")));
    taken = im.segments_taken;
    release_work_areas(im);
    platform::console_redirect(nullptr, nullptr);
    documents[ahead] = test_support::read_file(dir.file("out.doc"));
  }
  EXPECT_EQ(consoles[1], consoles[0]);
  EXPECT_TRUE(documents[1] == documents[0]);
  EXPECT_GT(taken, (3u << 20) / SEGMENT_BYTES - 4);
}

TEST(ConversionAhead, RealWordStarFilesGiveTheSameDocuments) {
  const std::string corpus = WORDSTAR_CORPUS_DIR;
  struct stat st;
  if (stat(corpus.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) GTEST_SKIP() << "no WordStar files at " << corpus;
  size_t taken = 0;
  for (const std::string& name : test_support::list_dir(corpus)) {
    SCOPED_TRACE(name);
    std::ifstream file(corpus + "/" + name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const Outcome in_turn = convert(text, 0, 0);
    const Outcome ahead = convert(text, 128, 3);
    expect_same(ahead, in_turn);
    taken += ahead.taken;
  }
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace importer
