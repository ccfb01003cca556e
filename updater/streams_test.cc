/*
 * Drives the conversion streams over an in-memory disk and checks bytes, positions, result codes
 * and the number of file calls. Input is taken as records, moved or emitted into the staging area,
 * handed on to the write block and written at the end by finish_output, so many write failures
 * surface there and not at the emit. Error cases also check what a failure leaves behind, because
 * later calls must do nothing until reset_streams. Call counts are compared as absolute numbers,
 * so they depend on starting at zero with a new fixture.
 */
#include "updater/streams.h"

#include <gtest/gtest.h>

#include "updater/conversion_fixture.h"

namespace updater {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::MemoryOp;

// The period 251 does not divide the buffer sizes, so bytes one block apart differ: byte 0 is 0,
// but byte 4096 is 80. A record served from the wrong block therefore shows up.
Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

size_t calls(MemoryOp op) { return platform::memory_disk().calls[static_cast<size_t>(op)]; }

TEST(Streams, RecordAcrossABlockEndIsReadAgainWhole) {
  const Bytes file = pattern(2 * READ_BUFFER_SIZE);
  ConversionFixture f(file);
  take_record(f.rs, READ_BUFFER_SIZE - 10);
  EXPECT_EQ(calls(MemoryOp::read), 1u);
  // 20 exceeds the 10 bytes available, so the refill seeks back 10 and reads from file offset
  // 4086, which puts the record at position 0 of the block.
  take_record(f.rs, 20);  // 10 bytes left in the block: read again from them
  ASSERT_EQ(f.result(), 0);
  EXPECT_EQ(calls(MemoryOp::read), 2u);
  EXPECT_EQ(calls(MemoryOp::seek_relative), 1u);
  EXPECT_EQ(f.rs.streams.record, 0u);
  EXPECT_EQ(f.rs.streams.offset, READ_BUFFER_SIZE - 10);
  EXPECT_EQ(f.rs.streams.block_size, 20);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(f.rs.streams.block[i], file[READ_BUFFER_SIZE - 10 + i]) << i;
  }
  // The rest of the new block follows without another read.
  take_record(f.rs, READ_BUFFER_SIZE - 20);
  EXPECT_EQ(calls(MemoryOp::read), 2u);
  EXPECT_EQ(f.rs.streams.block[f.rs.streams.record], file[READ_BUFFER_SIZE + 10]);
}

// The input is three blocks long, so code 7 for the 4097-byte record comes from the buffer's size
// and not from the end of the file.
TEST(Streams, LengthsBeyondTheBuffers) {
  struct Case {
    const char* what;
    void (*step)(RunState&);
    int code;
  } cases[] = {
      {"record of a whole block", [](RunState& rs) { take_record(rs, READ_BUFFER_SIZE); }, 0},
      {"record beyond a block", [](RunState& rs) { take_record(rs, READ_BUFFER_SIZE + 1); }, 7},
      {"copy of a whole staging area",
       [](RunState& rs) {
         take_record(rs, STAGING_SIZE);
         copy_bytes(rs, STAGING_SIZE);
       },
       0},
      {"copy beyond it",
       [](RunState& rs) {
         take_record(rs, STAGING_SIZE + 1);
         copy_bytes(rs, STAGING_SIZE + 1);
       },
       9},
      {"emit beyond it",
       [](RunState& rs) {
         static const uint8_t many[STAGING_SIZE + 1] = {};
         emit_bytes(rs, many, STAGING_SIZE + 1);
       },
       9},
      {"skip beyond it", [](RunState& rs) { skip_output(rs, STAGING_SIZE + 1); }, 9},
      {"copy past the record",
       [](RunState& rs) {
         // The one byte the record has is still moved before code 7 is set, which is why the
         // untouched staging area is checked for code 9 alone.
         take_record(rs, 1);
         copy_bytes(rs, 2);
       },
       7},
  };
  for (const Case& c : cases) {
    ConversionFixture f(pattern(3 * READ_BUFFER_SIZE));
    c.step(f.rs);
    EXPECT_EQ(f.result(), c.code) << c.what;
    if (c.code == 9) {
      EXPECT_EQ(f.rs.streams.staging_free, STAGING_SIZE) << c.what << ": nothing put";
    }
  }
}

TEST(Streams, EndOfInputAndFailedReads) {
  {
    ConversionFixture f({0x80});
    take_record(f.rs, 2);
    EXPECT_EQ(f.result(), RESULT_UNEXPECTED_END);
    // Offset and length are set before the read, so after a failure they describe the record that
    // could not be had.
    EXPECT_EQ(f.rs.streams.offset, 0);
    EXPECT_EQ(f.rs.streams.block_size, 2);
  }
  {
    ConversionFixture f(pattern(100));
    platform::fail_memory_call(MemoryOp::read, 2);
    take_record(f.rs, 10);
    // The first read got all 100 bytes and 90 are untaken, so this take needs the second read, the
    // one set to fail.
    take_record(f.rs, 100);  // needs a refill, which fails
    EXPECT_EQ(f.result(), RESULT_READ_ERROR);
    EXPECT_EQ(f.rs.streams.offset, 10);
    EXPECT_EQ(f.rs.streams.block_size, 100);
    take_record(f.rs, 1);  // nothing more happens
    EXPECT_EQ(f.rs.streams.offset, 10);
  }
}

TEST(Streams, OffsetCountsModulo65536) {
  const size_t k = 5;
  ConversionFixture f(pattern(65536 + k + 50));
  // Sixteen blocks end at 65536. The last of them starts at 61440, and adding its 4096 wraps the
  // 16-bit offset to 0 for the next record.
  for (int i = 0; i < 16; ++i) take_record(f.rs, READ_BUFFER_SIZE);
  take_record(f.rs, k);
  EXPECT_EQ(f.rs.streams.offset, 0);
  take_record(f.rs, 100);  // only 50 bytes are left
  EXPECT_EQ(f.result(), RESULT_UNEXPECTED_END);
  EXPECT_EQ(f.rs.streams.offset, k);
  EXPECT_EQ(f.rs.streams.block_size, 100);
}

TEST(Streams, SkippedOutputIsZerosAndHandOnsStayInOrder) {
  ConversionFixture f({});
  const uint8_t marks[3] = {0xAA, 0xBB, 0xCC};
  emit_bytes(f.rs, marks, 3);
  flush_staging(f.rs);
  // The skipped positions overlap those that held the marks before the hand-on. They read as zeros
  // because flush_staging clears the bytes it has passed on.
  skip_output(f.rs, 5);
  emit_byte(f.rs, 0x01);
  finish_output(f.rs);
  ASSERT_EQ(f.result(), 0);
  EXPECT_EQ(f.output(), Bytes({0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0, 0x01}));
}

TEST(Streams, WriteBufferGoesOutInWholeHandOns) {
  ConversionFixture f({});
  // Two units fill 4000 of the write buffer's 4096 bytes. The third needs 2000 and finds 96 free,
  // so the 4000 are written first and no unit is split between writes.
  for (int unit = 0; unit < 3; ++unit) {
    for (int i = 0; i < 2000; ++i) emit_byte(f.rs, static_cast<uint8_t>(unit + 1));
    flush_staging(f.rs);
  }
  // The third unit did not fit beside the first two: those went out alone.
  EXPECT_EQ(calls(MemoryOp::write), 1u);
  EXPECT_EQ(f.output().size(), 4000u);
  finish_output(f.rs);
  Bytes out = f.output();
  ASSERT_EQ(out.size(), 6000u);
  EXPECT_EQ(out[3999], 2);
  EXPECT_EQ(out[4000], 3);
}

TEST(Streams, StagingFullHandsOnByItself) {
  ConversionFixture f({});
  // The loop emits 2049 bytes: the last finds no room, triggers the hand-on and becomes the first
  // byte of the emptied area.
  for (size_t i = 0; i <= STAGING_SIZE; ++i) emit_byte(f.rs, 7);
  EXPECT_EQ(f.rs.streams.staging_free, STAGING_SIZE - 1);
  finish_output(f.rs);
  EXPECT_EQ(f.output(), Bytes(STAGING_SIZE + 1, 7));
}

TEST(Streams, WriteFailures) {
  struct Case {
    const char* what;
    long space_left;  // -1: the write itself fails
    int code;
  } cases[] = {{"failed write", -1, RESULT_WRITE_ERROR}, {"full disk", 10, RESULT_DISK_FULL}};
  for (const Case& c : cases) {
    ConversionFixture f({});
    if (c.space_left < 0) {
      platform::fail_memory_call(MemoryOp::write, 1);
    } else {
      platform::memory_disk().space_left = c.space_left;
    }
    // Twenty bytes fit in staging, so the first write happens in finish_output; with room for 10,
    // it comes up short.
    for (int i = 0; i < 20; ++i) emit_byte(f.rs, 1);
    finish_output(f.rs);
    EXPECT_EQ(f.result(), c.code) << c.what;
    // Once failed, nothing more reaches the file.
    emit_byte(f.rs, 2);
    flush_staging(f.rs);
    finish_output(f.rs);
    EXPECT_EQ(calls(MemoryOp::write), 1u) << c.what;
  }
}

// A file layer that holds written bytes back reports their failure only when
// told to write them out: the conversion's end must ask, and map the answer.
int held_back_outcome = platform::FLUSH_DONE;

TEST(Streams, FailureOfHeldBackBytesIsTheFilesFailure) {
  const std::pair<int, int> cases[] = {{platform::FLUSH_DONE, 0},
                                       {platform::FLUSH_FAILED, RESULT_WRITE_ERROR},
                                       {platform::FLUSH_SHORT, RESULT_DISK_FULL}};
  for (const auto& [outcome, code] : cases) {
    ConversionFixture f({});
    platform::FileSystem holding = platform::memory_file_system();
    held_back_outcome = outcome;
    // Just the flush is replaced, so the write itself succeeds and the code can come from nowhere
    // else. The lambda captures nothing and reads its answer from the variable above.
    holding.flush = [](platform::Handle) { return held_back_outcome; };
    f.rs.fs = &holding;
    emit_byte(f.rs, 1);
    finish_output(f.rs);
    EXPECT_EQ(f.result(), code) << outcome;
  }
}

TEST(Streams, ResetClearsEverything) {
  ConversionFixture f(pattern(10));
  take_record(f.rs, 4);
  emit_byte(f.rs, 9);
  f.rs.streams.last_record = 0xE1;
  f.rs.conversion.format_open = true;
  f.rs.conversion.saved_format[0] = 1;
  // A failure is pending on purpose: reset_streams has to work where the other operations would
  // return at once.
  f.rs.result_code = RESULT_UNKNOWN_CODE;
  reset_streams(f.rs);
  EXPECT_EQ(f.result(), 0);
  EXPECT_EQ(f.rs.streams.last_record, 0);
  EXPECT_EQ(f.rs.streams.offset, 0);
  EXPECT_EQ(f.rs.streams.block_size, 0);
  EXPECT_EQ(f.rs.streams.available, 0);
  EXPECT_EQ(f.rs.streams.staging_free, STAGING_SIZE);
  EXPECT_EQ(f.buffers.read, Bytes(READ_BUFFER_SIZE, 0));
  EXPECT_EQ(f.rs.streams.block, f.buffers.read.data());  // the read buffer again
  EXPECT_EQ(f.buffers.staging, Bytes(STAGING_SIZE, 0));
  EXPECT_FALSE(f.rs.conversion.format_open);
  EXPECT_EQ(f.rs.conversion.saved_format[0], 65);
}

}  // namespace
}  // namespace updater
