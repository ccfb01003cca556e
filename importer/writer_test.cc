/*
 * Checks the output side of the importer against the in-memory disk: bytes go in through the put
 * and write functions, gather in the 2048-byte buffer, and are read back as a file once
 * flush_output has sent the rest. The fixture starts a conversion with "out.doc" open and the
 * console captured, so tests can compare file bytes, write counts and messages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "importer/importer_state.h"
#include "importer/translation_fixture.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace importer {
namespace {

using Bytes = std::vector<uint8_t>;
namespace h = format::header;

// Unlike TranslationFixture, this one leaves the open format alone, so the test of start_document
// sees what that call itself put there.
struct WriterFixture : ::testing::Test {
  Importer im;
  std::string console;

  void SetUp() override {
    platform::reset_memory_disk();
    platform::console_redirect(&console, nullptr);
    start_test_conversion(im);
  }
  void TearDown() override {
    release_work_areas(im);
    platform::console_redirect(nullptr, nullptr);
  }
  size_t writes() const { return platform::memory_disk().calls[size_t(platform::MemoryOp::write)]; }
  // Call this once per output: flush_output keeps output_count, so a second call would write the
  // same buffered bytes again.
  Bytes written() {
    flush_output(im);
    return platform::memory_file_bytes("out.doc");
  }
};

TEST_F(WriterFixture, TheBuiltInHeaderBlockIsWrittenWithItsCheckWord) {
  start_document(im);
  Bytes out = written();
  // Tag and length take 2 bytes, the block 86, and the two empty string records 6 each: a code, a
  // two-byte count and three zeroes.
  ASSERT_EQ(out.size(), 2u + 86u + 12u);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[1], 0x56);
  Bytes expected(header_template, header_template + 86);
  expected[84] = 0x7D;
  expected[85] = 0xFD;
  EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 88), expected);
  EXPECT_EQ(out[2 + h::text_lines], 55);
  // The 84 bytes before the check word add up to 643 (0x0283), and 0xFD7D, stored low byte first,
  // brings that to 0x10000, which is 0 in 16 bits.
  uint16_t sum = 0;
  for (int i = 2; i < 2 + 84; ++i) sum = static_cast<uint16_t>(sum + out[i]);
  EXPECT_EQ(static_cast<uint16_t>(sum + out[86] + (out[87] << 8)), 0);
  EXPECT_TRUE(format::header_check_matches(out.data() + 2));

  // The first paragraph format comes from the block's defaults.
  EXPECT_EQ(im.current_format.right_margin, 65);
  EXPECT_EQ(im.current_format.left_margin, 1);
  EXPECT_EQ(im.current_format.spacing, 0x10);
  EXPECT_EQ(im.current_format.indent, 0);
}

TEST_F(WriterFixture, TextLinesIsWhatThePageLeavesKeptToEightBits) {
  const struct {
    uint8_t page_length, top, bottom, header_margin, footer_margin, expected;
  } cases[] = {
      {66, 0, 5, 2, 2, 55},
      {60, 3, 3, 1, 1, 50},
      {10, 8, 5, 2, 2, 0xF7},  // margins larger than the page: -9
  };
  for (const auto& c : cases) {
    im.header_block[h::page_length] = c.page_length;
    im.header_block[h::top_margin] = c.top;
    im.header_block[h::bottom_margin] = c.bottom;
    im.header_block[h::header_margin] = c.header_margin;
    im.header_block[h::footer_margin] = c.footer_margin;
    // Two lines of header and footer come off as well: 60 - 3 - 3 - 1 - 1 - 2 = 50. The result is
    // one of the summed bytes, so the check word has to be taken after it.
    write_header_record(im);
    EXPECT_EQ(im.header_block[h::text_lines], c.expected);
    EXPECT_TRUE(format::header_check_matches(im.header_block));
  }
}

TEST_F(WriterFixture, StringRecordsCountEveryTerminatingZero) {
  write_string_records(im);
  EXPECT_EQ(written(), (Bytes{0xE1, 3, 0, 0, 0, 0, 0xE2, 3, 0, 0, 0, 0}));

  platform::reset_memory_disk();
  im.output_handle = platform::open_memory_output("out.doc");
  // The flush above left the count at 12, and those old bytes would lead the new output if it were
  // not cleared.
  im.output_count = 0;
  im.header_lines[0] = "Head";
  im.header_used[0] = true;
  im.footer_used[0] = true;  // an empty line still takes its slot
  im.footer_lines[1] = "F";
  im.footer_used[1] = true;
  // Only the strings reach the records, not the used flags: the header counts 5 + 1 + 1 = 7 and
  // the footer 1 + 2 + 1 = 4.
  write_string_records(im);
  EXPECT_EQ(written(), (Bytes{0xE1, 7, 0, 'H', 'e', 'a', 'd', 0, 0, 0,
                              0xE2, 4, 0, 0, 'F', 0, 0}));
}

TEST_F(WriterFixture, OutputGoesOutInWholeBlocks) {
  for (int i = 0; i < 4096; ++i) put_byte(im, static_cast<uint8_t>(i));
  // A full buffer goes out with its last byte, not with the next one, so nothing is left in it
  // here.
  EXPECT_EQ(writes(), 2u);
  EXPECT_EQ(im.output_count, 0);
  flush_output(im);
  EXPECT_EQ(writes(), 2u);  // nothing was left for the final write
  Bytes out = platform::memory_file_bytes("out.doc");
  ASSERT_EQ(out.size(), 4096u);
  EXPECT_EQ(out[2048], 0);
  EXPECT_EQ(out[4095], 0xFF);

  put_word(im, 0x1234);
  EXPECT_EQ(writes(), 2u);
  flush_output(im);
  EXPECT_EQ(writes(), 3u);
  out = platform::memory_file_bytes("out.doc");
  EXPECT_EQ(out.size(), 4098u);
  EXPECT_EQ(out[4096], 0x34);
  EXPECT_EQ(out[4097], 0x12);
  EXPECT_EQ(console, "");
}

TEST_F(WriterFixture, AShortOrFailedWriteIsAWriteFailure) {
  // A full disk stores part of the block and says so in its count.
  platform::memory_disk().space_left = 100;
  // The 2048th byte sends the block; 100 bytes stored is short of the 2048 asked for, which
  // write_all takes as failure, and the output is closed at once.
  for (int i = 0; i < 2048; ++i) put_byte(im, 'x');
  EXPECT_TRUE(im.fatal);
  EXPECT_EQ(console, "Error writing to file\nout.doc\n");
  EXPECT_EQ(im.output_handle, platform::NO_HANDLE);
  EXPECT_EQ(platform::open_memory_handles(), 0u);
  put_byte(im, 'y');  // nothing more happens
  flush_output(im);
  EXPECT_EQ(console, "Error writing to file\nout.doc\n");
}

TEST_F(WriterFixture, AFailedFinalWriteNamesTheFileInQuotes) {
  put_bytes(im, reinterpret_cast<const uint8_t*>("abc"), 3);
  platform::fail_memory_call(platform::MemoryOp::write, 1);
  flush_output(im);
  EXPECT_TRUE(im.fatal);
  EXPECT_EQ(console, "Error writing to file \"out.doc\"\n");
}

// Blocks the file layer held back fail only when the final flush sends them
// out: that is the final write's failure, whether or not the buffer still
// held bytes, and what reached the file stays there.
namespace {
// The flush lambda captures nothing, so its outcome and call count live where both it and the test
// reach them.
int flush_outcome = platform::FLUSH_DONE;
size_t flushes = 0;
}  // namespace

TEST_F(WriterFixture, AHeldBackBlockThatFailsAtTheEndFailsTheFinalWrite) {
  // Only flush is replaced in this copy; writes still land on the in-memory disk, so the full byte
  // count is expected even in the failing rows.
  platform::FileSystem holding = platform::memory_file_system();
  holding.flush = [](platform::Handle) {
    ++flushes;
    return flush_outcome;
  };
  im.fs = &holding;
  const struct {
    int outcome;
    size_t bytes;  // 2048: the buffer is empty at the end
  } cases[] = {{platform::FLUSH_DONE, 2051}, {platform::FLUSH_DONE, 2048},
               {platform::FLUSH_SHORT, 2051}, {platform::FLUSH_SHORT, 2048},
               {platform::FLUSH_FAILED, 2051}, {platform::FLUSH_FAILED, 2048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outcome << " after " << c.bytes << " bytes");
    console.clear();
    // reset_document_state does not clear fatal, and flush_output would return at once if a
    // failing row left it set.
    im.fatal = false;
    reset_document_state(im);
    im.fs->close(im.output_handle);
    im.output_handle = platform::open_memory_output("out.doc");
    flush_outcome = c.outcome;
    flushes = 0;
    for (size_t i = 0; i < c.bytes; ++i) put_byte(im, 'x');
    flush_output(im);
    EXPECT_EQ(flushes, 1u);
    EXPECT_EQ(platform::memory_file_bytes("out.doc").size(), c.bytes);
    EXPECT_EQ(im.fatal, c.outcome != platform::FLUSH_DONE);
    const char* message =
        c.outcome == platform::FLUSH_DONE ? "" : "Error writing to file \"out.doc\"\n";
    EXPECT_EQ(console, message);
    EXPECT_NE(im.output_handle, platform::NO_HANDLE);  // closed by the conversion
  }
  im.fs->close(im.output_handle);
  im.output_handle = platform::NO_HANDLE;
}

TEST_F(WriterFixture, ResetEmptiesTheSlotsAndTheStack) {
  im.header_lines[2] = "old";
  im.header_used[2] = true;
  im.footer_lines[0] = "old";
  im.current_attributes = 0x20;
  im.end_of_input = true;
  put_byte(im, 1);
  platform::put_memory_file("in.ws", {'a'});
  ASSERT_TRUE(push_input(im, "in.ws"));
  reset_document_state(im);
  EXPECT_EQ(im.header_lines[2], "");
  EXPECT_FALSE(im.header_used[2]);
  EXPECT_EQ(im.footer_lines[0], "");
  EXPECT_EQ(im.current_attributes, 0);
  EXPECT_FALSE(im.end_of_input);
  EXPECT_EQ(im.output_count, 0);
  EXPECT_EQ(im.input_depth, -1);
  // The reset leaves the output open; once it is closed here, a count of zero shows that the reset
  // closed the pushed input.
  im.fs->close(im.output_handle);
  im.output_handle = platform::NO_HANDLE;
  EXPECT_EQ(platform::open_memory_handles(), 0u);
}

}  // namespace
}  // namespace importer
