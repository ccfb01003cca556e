#include "importer/segments.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/console.h"

namespace importer {

namespace {

// Importer and CarriedState name the carried values alike.
template <typename From, typename To>
void copy_carried(const From& from, To& to) {
  to.first_paragraph = from.first_paragraph;
  to.current_format = from.current_format;
  to.current_attributes = from.current_attributes;
  to.layout = from.layout;
  std::memcpy(to.header_block, from.header_block, sizeof to.header_block);
  for (size_t i = 0; i < LINE_SLOTS; ++i) {
    to.header_lines[i] = from.header_lines[i];
    to.header_used[i] = from.header_used[i];
    to.footer_lines[i] = from.footer_lines[i];
    to.footer_used[i] = from.footer_used[i];
  }
}

}  // namespace

CarriedState carried_state(const Importer& im) {
  CarriedState s;
  copy_carried(im, s);
  return s;
}

void adopt_state(Importer& im, const CarriedState& s) { copy_carried(s, im); }

bool same_state(const CarriedState& a, const CarriedState& b) {
  const format::ParagraphFormat& fa = a.current_format;
  const format::ParagraphFormat& fb = b.current_format;
  const ParagraphLayout& la = a.layout;
  const ParagraphLayout& lb = b.layout;
  if (a.first_paragraph != b.first_paragraph || a.current_attributes != b.current_attributes ||
      fa.right_margin != fb.right_margin || fa.left_margin != fb.left_margin || fa.spacing != fb.spacing ||
      fa.indent != fb.indent || la.left_margin != lb.left_margin || la.right_margin != lb.right_margin ||
      la.first_column != lb.first_column || la.line_spacing != lb.line_spacing || la.ragged != lb.ragged ||
      la.indent != lb.indent || std::memcmp(a.header_block, b.header_block, sizeof a.header_block) != 0) {
    return false;
  }
  for (size_t i = 0; i < LINE_SLOTS; ++i) {
    if (a.header_lines[i] != b.header_lines[i] || a.header_used[i] != b.header_used[i] ||
        a.footer_lines[i] != b.footer_lines[i] || a.footer_used[i] != b.footer_used[i]) {
      return false;
    }
  }
  return true;
}

bool is_cut(const uint8_t* bytes, size_t at) {
  const uint8_t b = bytes[at];
  return at >= 2 && bytes[at - 2] == WS_CR && bytes[at - 1] == WS_LF && b != 0 && b != WS_CR && b != WS_LF &&
         b != WS_SOFT_LF && b != WS_END_OF_FILE;
}

namespace {

// Segments are cut near fixed offsets of the input, every segment_bytes
// from where the conversion ahead began (the first one shorter): each
// begins at the first cut at or after its offset and ends where the next
// begins, so that a worker finds both ends of its segment in the file by
// itself.
//
// The stretch converted before a segment to settle the state at its start:
// from the last cut at least LEAD_BYTES before it, looked for within
// LEAD_REACH bytes.
constexpr size_t LEAD_BYTES = 1024;
constexpr size_t LEAD_REACH = 8192;
// How much a worker reads past a segment's nominal end at first, and at a
// time after that, to find the cut there; a segment's input holds at most
// MAX_SEGMENT_INPUT bytes (a longer paragraph is left to the conversion in
// turn).
constexpr size_t END_REACH = 8192;
constexpr size_t MAX_SEGMENT_INPUT = 1u << 20;
constexpr int MAX_WORKERS = 6;
// Segments handed out beyond those being converted, so that a worker that
// finishes finds the next one waiting.
constexpr int SPARE_SEGMENTS = 2;
// Conversion ahead begins once this many segments' worth of the input has
// been converted in turn: a small input never starts a thread.
constexpr uint64_t AHEAD_AFTER_SEGMENTS = 2;

// Bytes that grow as they are written, released by their owner; a failed
// growth leaves them as they were.
struct Bytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

bool reserve(Bytes& b, size_t capacity) {
  if (capacity <= b.capacity) return true;
  size_t grown = std::max(capacity, b.capacity + b.capacity / 2);
  auto* data = static_cast<uint8_t*>(std::realloc(b.data, grown));
  if (!data) return false;
  b.data = data;
  b.capacity = grown;
  return true;
}

bool append(Bytes& b, const uint8_t* bytes, size_t count) {
  if (!reserve(b, b.size + count)) return false;
  if (count > 0) std::memcpy(b.data + b.size, bytes, count);
  b.size += count;
  return true;
}

void release(Bytes& b) {
  std::free(b.data);
  b = Bytes();
}

struct Message {
  size_t at;  // output bytes written before it
  std::string text;
};

// The main input as every segment of one conversion ahead reads it.
struct AheadInput {
  const platform::FileSystem* fs = nullptr;  // for read_at
  platform::Handle handle = platform::NO_HANDLE;
  uint64_t start = 0;  // where the conversion ahead began: a unit's first byte
};

struct Segment {
  // Handed out.
  const AheadInput* source = nullptr;
  uint64_t nominal = 0;      // the segment begins at the first cut from here
  size_t nominal_size = 0;   // and ends at the first cut from nominal + nominal_size
  CarriedState guess;        // the state at the lead's first byte

  // Read: the main input from file offset `file_offset` on, the lead from
  // input offset `lead`, the segment from `start` to `end`, and the byte
  // at `end`.
  Bytes input;
  uint64_t file_offset = 0;
  size_t lead = 0;
  size_t start = 0;
  size_t end = 0;
  // Its ends were not found: the input ends first, a read failed, or a
  // paragraph is too long. The conversion ahead ends before it.
  bool not_found = false;

  // Converted.
  bool failed = false;
  CarriedState at_start;
  CarriedState at_end;
  Bytes output;
  size_t output_start = 0;  // where the segment's own output begins
  std::vector<Message> messages;
  std::vector<AttributeToggle> toggles;
  // Taken with its attribute bytes toggled again from these attributes.
  bool retoggle = false;
  uint8_t retoggle_from = 0;

  size_t read_position = 0;  // the converting importer's, in the input
  bool done = false;
  Segment* next_waiting = nullptr;
};

// Reads `count` more bytes of the main input into the segment; false when
// none came (the end, or a failed read).
bool read_more(Segment& s, size_t count) {
  if (s.input.size + count > MAX_SEGMENT_INPUT || !reserve(s.input, s.input.size + count)) return false;
  const AheadInput& file = *s.source;
  long n = file.fs->read_at(file.handle, s.input.data + s.input.size, count, s.file_offset + s.input.size);
  if (n <= 0) return false;
  s.input.size += static_cast<size_t>(n);
  return true;
}

// The first cut at or after input offset `from`, reading on as far as it
// takes; false when the input ends first (or cannot be read).
bool cut_from(Segment& s, size_t from, size_t* cut) {
  for (size_t c = from;; ++c) {
    // The byte at a cut is part of it.
    while (c >= s.input.size) {
      if (!read_more(s, END_REACH)) return false;
    }
    if (is_cut(s.input.data, c)) {
      *cut = c;
      return true;
    }
  }
}

// Finds the segment's ends in the main input and reads it with its lead.
bool load_segment(Segment& s) {
  const uint64_t ahead_start = s.source->start;
  const uint64_t from = s.nominal - ahead_start > LEAD_REACH ? s.nominal - LEAD_REACH : ahead_start;
  s.file_offset = from;
  s.input.size = 0;
  const size_t to_nominal = static_cast<size_t>(s.nominal - from);
  if (!read_more(s, to_nominal + s.nominal_size + END_REACH)) return false;
  if (s.nominal == ahead_start) {
    s.start = 0;  // where the conversion in turn stopped: a unit's start
  } else if (!cut_from(s, to_nominal, &s.start)) {
    return false;
  }
  if (!cut_from(s, std::max(s.start, to_nominal + s.nominal_size), &s.end)) return false;
  // The lead begins at a cut, or where the conversion ahead began; without
  // one, the segment begins unled.
  s.lead = s.start;
  const size_t latest = s.start >= LEAD_BYTES ? s.start - LEAD_BYTES : 0;
  for (size_t c = latest + 1; c-- > 0;) {
    if (is_cut(s.input.data, c) || (c == 0 && from == ahead_start)) {
      s.lead = c;
      break;
    }
  }
  return true;
}

// The file layer of an importer that converts a segment: its main input is
// the segment's bytes, its output the segment's output, and nothing else
// opens. The calls reach the segment of the calling thread.
constexpr platform::Handle SEGMENT_INPUT = 1;
constexpr platform::Handle SEGMENT_OUTPUT = 2;

struct SegmentRun {
  Segment* segment = nullptr;
  const Importer* importer = nullptr;
};
thread_local SegmentRun current_run;

long segment_read_in_place(platform::Handle h, size_t count, uint8_t** bytes) {
  Segment* s = current_run.segment;
  if (h != SEGMENT_INPUT || !s) return -1;
  const size_t n = std::min(count, s->input.size - s->read_position);
  // The conversion never wants bytes beyond the byte at the segment's end;
  // if it does, the segment is not what its cuts promised.
  if (n == 0) s->failed = true;
  *bytes = s->input.data + s->read_position;
  s->read_position += n;
  return static_cast<long>(n);
}

long segment_read(platform::Handle h, uint8_t* buffer, size_t count) {
  uint8_t* at = nullptr;
  long n = segment_read_in_place(h, count, &at);
  if (n > 0) std::memcpy(buffer, at, static_cast<size_t>(n));
  return n;
}

long segment_write(platform::Handle h, const uint8_t* buffer, size_t count) {
  Segment* s = current_run.segment;
  if (h != SEGMENT_OUTPUT || !s || !append(s->output, buffer, count)) return -1;
  return static_cast<long>(count);
}

platform::Handle no_create(const char*, const char*) { return platform::NO_HANDLE; }
platform::Handle no_open(const char*) { return platform::NO_HANDLE; }
bool no_seek(platform::Handle, long) { return false; }
bool close_nothing(platform::Handle) { return true; }
bool no_remove(const char*) { return false; }
bool no_two_paths(const char*, const char*) { return false; }
bool no_permissions(platform::Handle, platform::Handle) { return false; }
bool no_directory(const char*, std::vector<platform::DirectoryEntry>*) { return false; }

const platform::FileSystem& segment_file_system() {
  static const platform::FileSystem fs = {
      no_create,      no_open,      no_open,       no_open,   segment_read,
      segment_write,  no_seek,      close_nothing, no_remove, no_two_paths,
      no_permissions, no_two_paths, no_directory,  nullptr,   nullptr,
      segment_read_in_place, nullptr, nullptr,
  };
  return fs;
}

// A message printed while a segment converts waits with the output bytes
// written before it.
void take_message(void*, const std::string& text) {
  Segment* s = current_run.segment;
  s->messages.push_back({output_offset(*current_run.importer), text});
}

// Where in the segment's input the next unit begins: at the byte carried
// back by a translation, or at the next one of the block.
size_t next_unit_offset(const Importer& im, const Segment& s) {
  const InputFile& in = im.inputs[0];
  return s.read_position - in.filled + in.position - (im.carry_byte != 0 ? 1 : 0);
}

// An importer of a worker, set up once and used for one segment after
// another.
bool set_up_worker(Importer& im) {
  im.fs = &segment_file_system();
  im.segment_bytes = 0;
  obtain_work_areas(im);
  if (im.fatal) return false;
  im.inputs[0].buffer = new (std::nothrow) uint8_t[INPUT_BUFFER_SIZE];
  return im.inputs[0].buffer != nullptr;
}

void tear_down_worker(Importer& im) {
  delete[] im.inputs[0].buffer;
  im.inputs[0].buffer = nullptr;
  im.input_depth = -1;
  im.toggle_log = nullptr;
  release_work_areas(im);
}

// Converts segment `s` from input offset `from` (its lead or its start) in
// the state `state`, unit after unit, up to the segment's end.
void run_segment(Importer& im, Segment& s, size_t from, const CarriedState& state) {
  current_run = {&s, &im};
  platform::console_take_prints(take_message, nullptr);
  s.failed = false;
  s.retoggle = false;
  s.output.size = 0;
  s.messages.clear();
  s.toggles.clear();
  s.read_position = from;

  im.fatal = false;
  im.ahead = true;
  adopt_state(im, state);
  InputFile& in = im.inputs[0];
  in.handle = SEGMENT_INPUT;
  forget_block(in);
  im.input_depth = 0;
  im.end_of_input = false;
  im.carry_byte = 0;
  im.dot_line_ready = false;
  im.output_handle = SEGMENT_OUTPUT;
  im.output_block = im.output_buffer;
  im.output_count = 0;
  im.output_flushed = 0;
  im.toggle_log = &s.toggles;

  bool in_segment = false;
  bool whole = false;
  for (;;) {
    const size_t next = next_unit_offset(im, s);
    if (!in_segment && next >= s.start) {
      if (next != s.start) break;
      in_segment = true;
      s.at_start = carried_state(im);
      s.output_start = output_offset(im);
      // What the lead printed and toggled belongs to the segment before.
      s.messages.clear();
      s.toggles.clear();
    }
    if (in_segment && next >= s.end) {
      whole = next == s.end && !s.failed && append(s.output, im.output_block, im.output_count);
      break;
    }
    if (!convert_unit(im) || im.input_depth != 0 || s.failed) break;
  }
  if (whole) {
    s.at_end = carried_state(im);
  } else {
    s.failed = true;
  }
  im.input_depth = -1;
  im.toggle_log = nullptr;
  current_run = {};
  platform::console_take_prints(nullptr, nullptr);
}

// The workers and the segments waiting for them.
struct Pool {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t waiting = PTHREAD_COND_INITIALIZER;   // a segment waits, or the pool ends
  pthread_cond_t finished = PTHREAD_COND_INITIALIZER;  // a segment is done
  Segment* first = nullptr;
  Segment* last = nullptr;
  bool ending = false;
};

void work_on(Importer& im, bool ready, Segment& s) {
  s.failed = true;
  s.not_found = false;
  if (!ready) return;
  if (!load_segment(s)) {
    s.not_found = true;
    return;
  }
  // A segment with no cut of its own is empty: nothing to convert.
  s.failed = false;
  if (s.start == s.end) return;
  s.failed = !reserve(s.output, s.nominal_size + s.nominal_size / 4);
  if (!s.failed) run_segment(im, s, s.lead, s.guess);
}

void* work(void* arg) {
  Pool& pool = *static_cast<Pool*>(arg);
  Importer im;
  const bool ready = set_up_worker(im);
  for (;;) {
    pthread_mutex_lock(&pool.lock);
    while (!pool.first && !pool.ending) pthread_cond_wait(&pool.waiting, &pool.lock);
    Segment* s = pool.first;
    if (!s) {
      pthread_mutex_unlock(&pool.lock);
      break;
    }
    pool.first = s->next_waiting;
    if (!pool.first) pool.last = nullptr;
    pthread_mutex_unlock(&pool.lock);

    work_on(im, ready, *s);

    pthread_mutex_lock(&pool.lock);
    s->done = true;
    pthread_cond_broadcast(&pool.finished);
    pthread_mutex_unlock(&pool.lock);
  }
  tear_down_worker(im);
  return nullptr;
}

void hand_out(Pool& pool, Segment* s) {
  pthread_mutex_lock(&pool.lock);
  s->done = false;
  s->next_waiting = nullptr;
  if (pool.last) {
    pool.last->next_waiting = s;
  } else {
    pool.first = s;
  }
  pool.last = s;
  pthread_cond_signal(&pool.waiting);
  pthread_mutex_unlock(&pool.lock);
}

void wait_for(Pool& pool, const Segment& s) {
  pthread_mutex_lock(&pool.lock);
  while (!s.done) pthread_cond_wait(&pool.finished, &pool.lock);
  pthread_mutex_unlock(&pool.lock);
}

int worker_count(const Importer& im) {
  if (im.segment_workers > 0) return std::min(im.segment_workers, MAX_WORKERS);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
  // The program's own thread takes the results and writes them out.
  return static_cast<int>(std::clamp<long>(cpus - 1, 0, MAX_WORKERS));
}

// Starts up to `count` workers with every signal held off in them (the
// program's own thread keeps its signals); returns how many started.
int start_workers(Pool& pool, pthread_t* threads, int count) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int started = 0;
  while (started < count && pthread_create(&threads[started], nullptr, work, &pool) == 0) ++started;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

void stop_workers(Pool& pool, pthread_t* threads, int count) {
  pthread_mutex_lock(&pool.lock);
  pool.ending = true;
  // Segments not yet begun are not wanted any more.
  pool.first = pool.last = nullptr;
  pthread_cond_broadcast(&pool.waiting);
  pthread_mutex_unlock(&pool.lock);
  for (int i = 0; i < count; ++i) pthread_join(threads[i], nullptr);
}

// The attributes open at a segment's start reach its output only through
// the attribute bytes of its print controls (and the state it ends with):
// a segment that began under other attributes, and is otherwise as it
// should be, is taken with those bytes toggled again from the true ones
// (as its output goes out, while its bytes are at hand).
bool take_other_attributes(Segment& s, const CarriedState& now) {
  CarriedState other = s.at_start;
  other.current_attributes = now.current_attributes;
  if (now.first_paragraph || !same_state(other, now)) return false;
  uint8_t attributes = now.current_attributes;
  size_t after = s.output_start;
  for (const AttributeToggle& t : s.toggles) {
    // Every attribute byte lies in the segment's own output, in order; a
    // log that says otherwise is not trusted with the bytes.
    if (t.at < after || t.at >= s.output.size) return false;
    after = t.at + 1;
    attributes = toggled(attributes, t.bits);
  }
  s.at_end.current_attributes = attributes;
  s.retoggle = true;
  s.retoggle_from = now.current_attributes;
  return true;
}

void append_text(void* to, const std::string& text) { *static_cast<std::string*>(to) += text; }

// Puts a segment's output and messages out in the order the conversion in
// turn would have: each message after the bytes written before it, and a
// failure to write those among them. What the segment prints reaches the
// console in one write at its end.
void take_segment(Importer& im, Segment& s) {
  std::string printed;
  platform::console_take_prints(append_text, &printed);
  size_t toggle = 0;
  uint8_t attributes = s.retoggle_from;
  // A stretch goes out a few KiB at a time, each right after its attribute
  // bytes are put right.
  auto put_out = [&](size_t from, size_t to) {
    while (from < to && !im.fatal) {
      const size_t end = std::min(to, from + 16384);
      for (; s.retoggle && toggle < s.toggles.size() && s.toggles[toggle].at < end; ++toggle) {
        attributes = toggled(attributes, s.toggles[toggle].bits);
        s.output.data[s.toggles[toggle].at] = attributes;
      }
      put_bytes(im, s.output.data + from, end - from);
      from = end;
    }
  };
  size_t at = s.output_start;
  for (const Message& m : s.messages) {
    put_out(at, m.at);
    at = m.at;
    if (im.fatal) break;
    platform::console_print(m.text);
  }
  put_out(at, s.output.size);
  platform::console_take_prints(nullptr, nullptr);
  if (!printed.empty()) platform::console_print(printed);
}

}  // namespace

bool convert_ahead(Importer& im) {
  if (im.fatal || im.segment_bytes == 0 || im.input_depth != 0 || im.ahead || !im.fs->read_at) return false;
  const InputFile& main_input = im.inputs[0];
  // Not before the input has shown itself larger than a few segments, and
  // only between two units that carry nothing over; never once its end is
  // in sight.
  if (main_input.file_offset < AHEAD_AFTER_SEGMENTS * im.segment_bytes || im.carry_byte != 0 ||
      im.end_of_input || im.dot_line_ready || main_input.at_end || main_input.block_has_end_byte) {
    return false;
  }
  const int wanted = worker_count(im);
  if (wanted == 0) return true;

  const uint64_t ahead_start = main_input.file_offset - (main_input.filled - main_input.position);
  // A file that cannot be read at an offset (a pipe) is converted in turn.
  uint8_t probe;
  if (im.fs->read_at(main_input.handle, &probe, 1, ahead_start) != 1) return true;
  const size_t slots = static_cast<size_t>(wanted) + SPARE_SEGMENTS;
  std::vector<Segment> segments(slots);
  Pool pool;
  pthread_t threads[MAX_WORKERS];
  const int workers = start_workers(pool, threads, wanted);
  Importer again;  // converts a segment whose guess proved wrong once more
  bool again_ready = false;
  const AheadInput source = {im.fs, main_input.handle, ahead_start};
  uint64_t converted = ahead_start;  // the first byte not converted
  size_t taken = 0, handed = 0;      // segments, counted

  while (workers > 0 && !im.fatal) {
    while (handed - taken < slots) {
      Segment& s = segments[handed % slots];
      s.source = &source;
      // The first segment is short, so that its output comes soon.
      const size_t first = im.segment_bytes / 8;
      s.nominal = ahead_start + (handed == 0 ? 0 : first + (handed - 1) * im.segment_bytes);
      s.nominal_size = handed == 0 ? first : im.segment_bytes;
      // The state the last segment taken ended with: exact for the next
      // one, a guess that their leads correct for the others.
      s.guess = carried_state(im);
      hand_out(pool, &s);
      ++handed;
    }
    Segment& s = segments[taken % slots];
    wait_for(pool, s);
    // Each segment begins where the one before ended (the same cut, found
    // by two workers in the same bytes), unless the file changed between
    // their reads.
    if (s.not_found || s.file_offset + s.start != converted) break;
    if (!s.failed && s.start != s.end) {
      const CarriedState now = carried_state(im);
      if (!same_state(s.at_start, now) && !take_other_attributes(s, now)) {
        if (!again_ready) again_ready = set_up_worker(again);
        if (again_ready) {
          run_segment(again, s, s.start, now);
          ++im.segments_redone;
        } else {
          s.failed = true;
        }
      }
    }
    if (s.failed) break;
    if (s.start != s.end) {
      take_segment(im, s);
      adopt_state(im, s.at_end);
    }
    converted = s.file_offset + s.end;
    ++taken;
    ++im.segments_taken;
  }
  stop_workers(pool, threads, workers);
  if (again_ready) tear_down_worker(again);
  for (Segment& s : segments) {
    release(s.input);
    release(s.output);
  }
  // The reader's own block is as it was when nothing was taken.
  if (!im.fatal && taken > 0) reposition_input(im, converted);
  return true;
}

}  // namespace importer
