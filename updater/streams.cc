#include "updater/streams.h"

#include <algorithm>
#include <cstring>

namespace updater {

namespace {

void fail(RunState& rs, ResultCode code) { rs.result_code = code; }

// Makes room for `needed` more bytes in the staging area. A held unit (one
// that is patched before it is handed on) cannot be handed on in pieces: it
// fails with code 9 instead.
bool make_room(RunState& rs, size_t needed) {
  ConversionStreams& s = rs.streams;
  if (needed <= s.staging_free) return true;
  if (s.hold_staging) {
    fail(rs, RESULT_INVALID_SIZE);
    return false;
  }
  flush_staging(rs);
  return rs.result_code == 0;
}

void put(RunState& rs, uint8_t b) {
  ConversionStreams& s = rs.streams;
  if (!make_room(rs, 1)) return;
  s.staging[s.staging_position++] = b;
  --s.staging_free;
  s.staging_used = std::max(s.staging_used, s.staging_position);
}

// put_bytes when the bytes do not all fit: as many moves as the staging
// area's room allows, each full area handed on (or failing, for a held unit)
// exactly where byte by byte output would do it.
[[gnu::noinline]] size_t put_bytes_in_pieces(RunState& rs, const uint8_t* p, size_t n) {
  ConversionStreams& s = rs.streams;
  size_t done = 0;
  while (done < n) {
    if (!make_room(rs, 1)) break;
    const size_t chunk = std::min<size_t>(n - done, s.staging_free);
    std::memcpy(s.staging + s.staging_position, p + done, chunk);
    s.staging_position += chunk;
    s.staging_free = static_cast<uint16_t>(s.staging_free - chunk);
    done += chunk;
  }
  s.staging_used = std::max(s.staging_used, s.staging_position);
  return done;
}

// n bytes into the staging area. Returns the bytes stored.
size_t put_bytes(RunState& rs, const uint8_t* p, size_t n) {
  ConversionStreams& s = rs.streams;
  if (n > s.staging_free) return put_bytes_in_pieces(rs, p, n);
  // The common case: room for all of them, no hand-on on the way.
  std::memcpy(s.staging + s.staging_position, p, n);
  s.staging_position += n;
  s.staging_free = static_cast<uint16_t>(s.staging_free - n);
  s.staging_used = std::max(s.staging_used, s.staging_position);
  return n;
}

}  // namespace

void write_out(RunState& rs) {
  ConversionStreams& s = rs.streams;
  size_t count = WRITE_BUFFER_SIZE - s.write_free;
  long written = rs.fs->write(rs.output_handle, s.write_block, count);
  if (written < 0) {
    fail(rs, RESULT_WRITE_ERROR);
  } else if (static_cast<size_t>(written) < count) {
    fail(rs, RESULT_DISK_FULL);
  }
  s.write_position = 0;
  s.write_free = WRITE_BUFFER_SIZE;
  // The next block is built where the file layer will hold it, if it can
  // say where: then it is not copied there.
  s.write_block = s.write_buffer;
  if (rs.fs->write_room != nullptr) rs.fs->write_room(rs.output_handle, WRITE_BUFFER_SIZE, &s.write_block);
}

namespace detail {

// take_record when the read buffer does not hold the record (or after a
// failure): the same steps, with the refill.
void take_record_refill(RunState& rs, uint16_t n) {
  if (rs.result_code != 0) return;
  ConversionStreams& s = rs.streams;
  // Records are taken one after another from the file's start, so the
  // offset of this one is the previous one's plus its length.
  s.offset = static_cast<uint16_t>(s.offset + s.block_size);
  s.block_size = n;
  if (n > static_cast<uint16_t>(s.available)) {
    // Read the untaken bytes again at the start of a fresh block, so that the
    // record lies whole in the buffer.
    if (s.available > 0 && !rs.fs->seek_relative(rs.input_handle, -static_cast<long>(s.available))) {
      fail(rs, RESULT_READ_ERROR);
    }
    s.read_position = 0;
    s.record = 0;
    s.record_end = 0;
    s.available = 0;
    if (rs.result_code != 0) return;
    // Where the file layer can hand the bytes out where it holds them, they
    // are not copied into the read buffer.
    s.block = s.read_buffer;
    long got = rs.fs->read_in_place != nullptr
                   ? rs.fs->read_in_place(rs.input_handle, READ_BUFFER_SIZE, &s.block)
                   : rs.fs->read(rs.input_handle, s.block, READ_BUFFER_SIZE);
    if (got < 0) {
      fail(rs, RESULT_READ_ERROR);
      return;
    }
    if (got > static_cast<long>(READ_BUFFER_SIZE)) got = READ_BUFFER_SIZE;
    s.available = static_cast<int16_t>(got);
    // A record longer than the buffer can never be had either.
    if (got < n) {
      fail(rs, RESULT_UNEXPECTED_END);
      return;
    }
  }
  s.record = s.read_position;
  s.record_end = s.record + n;
  s.read_position += n;
  s.available = static_cast<int16_t>(s.available - n);
}

// copy_byte when the inline one finds a failure, a used-up record or a full
// staging area.
void copy_byte_checked(RunState& rs) {
  if (rs.result_code != 0) return;
  ConversionStreams& s = rs.streams;
  // Never read past what was taken: that would be bytes of another record.
  if (s.record >= s.record_end) {
    fail(rs, RESULT_UNEXPECTED_END);
    return;
  }
  put(rs, s.block[s.record]);
  ++s.record;
}

}  // namespace detail

void reset_streams(RunState& rs) {
  rs.result_code = 0;
  ConversionStreams& s = rs.streams;
  if (s.read_buffer != nullptr) std::memset(s.read_buffer, 0, READ_BUFFER_SIZE);
  s.block = s.read_buffer;
  if (s.write_buffer != nullptr) std::memset(s.write_buffer, 0, WRITE_BUFFER_SIZE);
  s.write_block = s.write_buffer;
  if (s.staging != nullptr) std::memset(s.staging, 0, STAGING_SIZE);
  s.record = 0;
  s.record_end = 0;
  s.read_position = 0;
  s.available = 0;
  s.write_position = 0;
  s.write_free = WRITE_BUFFER_SIZE;
  s.staging_position = 0;
  s.staging_free = STAGING_SIZE;
  s.staging_used = 0;
  s.hold_staging = false;
  s.last_record = 0;
  s.offset = 0;
  s.block_size = 0;
  rs.conversion = ConversionState{};
}

uint16_t take_word(RunState& rs) {
  take_record(rs, 2);
  if (rs.result_code != 0) return 0;
  return format::get_word(rs.streams.block + rs.streams.record);
}

void copy_bytes(RunState& rs, uint16_t n) {
  if (rs.result_code != 0) return;
  if (n > LARGEST_COUNT) {
    fail(rs, RESULT_INVALID_SIZE);
    return;
  }
  ConversionStreams& s = rs.streams;
  // Never past what was taken: those would be bytes of another record. The
  // bytes the record still has go first, as single copies would move them.
  const size_t left = s.record < s.record_end ? s.record_end - s.record : 0;
  const size_t wanted = std::min<size_t>(n, left);
  const size_t copied = put_bytes(rs, s.block + s.record, wanted);
  s.record += copied;
  if (rs.result_code == 0 && wanted < n) fail(rs, RESULT_UNEXPECTED_END);
}

void emit_byte(RunState& rs, uint8_t b) {
  if (rs.result_code != 0) return;
  put(rs, b);
}

void emit_bytes(RunState& rs, const uint8_t* p, uint16_t n) {
  if (rs.result_code != 0) return;
  if (n > LARGEST_COUNT) {
    fail(rs, RESULT_INVALID_SIZE);
    return;
  }
  put_bytes(rs, p, n);
}

void skip_output(RunState& rs, uint16_t n) {
  if (rs.result_code != 0) return;
  if (n > LARGEST_COUNT) {
    fail(rs, RESULT_INVALID_SIZE);
    return;
  }
  if (!make_room(rs, n)) return;
  ConversionStreams& s = rs.streams;
  s.staging_position += n;
  s.staging_free = static_cast<uint16_t>(s.staging_free - n);
  s.staging_used = std::max(s.staging_used, s.staging_position);
}

void flush_staging(RunState& rs) {
  if (rs.result_code != 0) return;
  ConversionStreams& s = rs.streams;
  size_t held = STAGING_SIZE - s.staging_free;
  if (held > s.write_free) {
    write_out(rs);
    if (rs.result_code != 0) return;
  }
  std::memcpy(s.write_block + s.write_position, s.staging, held);
  s.write_position += held;
  s.write_free = static_cast<uint16_t>(s.write_free - held);
  // Bytes placed ahead and never handed on are cleared too.
  std::memset(s.staging, 0, std::min(std::max(s.staging_used, held), STAGING_SIZE));
  s.staging_position = 0;
  s.staging_free = STAGING_SIZE;
  s.staging_used = 0;
}

void finish_output(RunState& rs) {
  if (rs.result_code != 0) return;
  if (rs.streams.staging_free < STAGING_SIZE) flush_staging(rs);
  if (rs.result_code != 0) return;
  if (rs.streams.write_free < WRITE_BUFFER_SIZE) write_out(rs);
  if (rs.result_code != 0 || rs.fs->flush == nullptr) return;
  // The file layer may still hold written bytes: their failure is this
  // file's, and must be known before the file is installed.
  const int flushed = rs.fs->flush(rs.output_handle);
  if (flushed == platform::FLUSH_SHORT) {
    fail(rs, RESULT_DISK_FULL);
  } else if (flushed != platform::FLUSH_DONE) {
    fail(rs, RESULT_WRITE_ERROR);
  }
}

}  // namespace updater
