/*
 * Turns a named input into a source of version-10 bytes. open_source reads a head of up to 64 KiB
 * and decides from it: a version-10 document keeps its descriptor open and is streamed, the head
 * first, while other input is read to its end and converted in memory by current_document, which
 * imports WordStar text where needed and hands the result to update. document_bytes then picks the
 * read callback that fits. The callback's context is the address of the SourceDocument, so that
 * object must outlive the ByteSource and stay where it is.
 */
#include "exporter/source_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "exporter/read_parts.h"
#include "format/document_reader.h"
#include "importer/import_in_memory.h"
#include "updater/update_in_memory.h"

namespace exporter {

namespace {

// Compared with the raw byte, before bit 7 is cleared, so 0x9A does not end the text.
constexpr uint8_t WORDSTAR_END = 0x1A;
// Enough of a file to tell a version-10 document from the rest.
constexpr size_t HEAD_SIZE = 1 << 16;

// Up to `want` more bytes of `fd` at the end of `bytes`; false with `error`
// when the read fails.
bool read_more(int fd, std::vector<uint8_t>& bytes, size_t want, std::string& error) {
  uint8_t block[1 << 16];
  while (want > 0) {
    ssize_t n = ::read(fd, block, std::min(want, sizeof block));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    // End of file is a success with fewer bytes than asked for; with `want` at SIZE_MAX it is the
    // normal way out of the loop.
    if (n == 0) break;
    bytes.insert(bytes.end(), block, block + n);
    want -= static_cast<size_t>(n);
  }
  return true;
}

// The head first, then the rest of the file.
long read_streamed(void* context, uint8_t* buffer, size_t size) {
  SourceDocument& s = *static_cast<SourceDocument*>(context);
  // One call never mixes head and file: with a head of 65536 bytes and a `size` of 50000, the
  // calls return 50000, then 15536, then file bytes. The descriptor already stands just past the
  // head, so no seek is needed.
  if (s.head_pos < s.head.size()) {
    const size_t n = std::min(size, s.head.size() - s.head_pos);
    std::memcpy(buffer, s.head.data() + s.head_pos, n);
    s.head_pos += n;
    return static_cast<long>(n);
  }
  const format::ByteSource file = format::file_source(s.fd);
  return file.read(file.context, buffer, size);
}

// The importer's last message: why the import failed.
std::string last_message(const std::string& messages) {
  // Trailing line ends and spaces go first, or the last line would come out empty: "a\nb\r\n"
  // gives "b".
  size_t end = messages.find_last_not_of("\r\n ");
  if (end == std::string::npos) return "the WordStar file could not be imported";
  size_t start = messages.find_last_of('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return messages.substr(start, end - start + 1);
}

// Brings a checked document of any version to version 10.
bool update(std::vector<uint8_t>&& bytes, std::vector<uint8_t>& current, std::string& error) {
  format::ReadFinding finding;
  if (!check_document(bytes.data(), bytes.size(), finding)) {
    if (finding.code == format::FINDING_NEWER_VERSION) {
      error = "format version " + std::to_string(bytes[2 + format::header::format_version]) + " is newer than 10";
      return false;
    }
    error = format::finding_line(finding);
    return false;
  }
  if (bytes[2 + format::header::format_version] == format::VERSION_CURRENT) {
    current = std::move(bytes);
    return true;
  }
  std::vector<uint8_t> updated;
  int16_t code = updater::update_in_memory(bytes.data(), bytes.size(), updated);
  if (code != 0) {
    // The reader found no fault, but docupdate refuses the document (a lines
    // record too long for it, a full memory).
    char line[128];
    const char* text = format::finding_text(code);
    std::snprintf(line, sizeof line, "docupdate would refuse this document: %s (code %d)",
                  *text ? text : "it cannot be converted", code);
    error = line;
    return false;
  }
  // clear() alone would keep the capacity; the old form is let go here so that only the updated
  // one stays in memory.
  bytes.clear();
  bytes.shrink_to_fit();
  current = std::move(updated);
  return true;
}

long read_converted(void* context, uint8_t* buffer, size_t size) {
  SourceDocument& s = *static_cast<SourceDocument*>(context);
  const size_t n = std::min(size, s.current.size() - s.current_pos);
  if (n == 0) return 0;
  std::memcpy(buffer, s.current.data() + s.current_pos, n);
  s.current_pos += n;
  // The storage is freed as soon as the last byte is copied out. The position must return to 0
  // with it: the next call then computes 0 - 0 and reports the end, where a stale position would
  // wrap round.
  if (s.current_pos == s.current.size()) {
    s.current = std::vector<uint8_t>();
    s.current_pos = 0;
  }
  return static_cast<long>(n);
}

}  // namespace

SourceDocument::~SourceDocument() {
  if (fd >= 0) ::close(fd);
}

bool open_source(const std::string& name, const SourceOptions& options, SourceDocument& source, std::string& error) {
  source.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  // A failed fstat is not fatal; it only loses the directory check and the size used for the
  // reservation.
  const bool known = ::fstat(source.fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    error = "is a directory";
    return false;
  }
  std::vector<uint8_t>& head = source.head;
  if (!read_more(source.fd, head, HEAD_SIZE, error)) return false;
  // With --from wordstar the test is skipped, so even bytes that look like a version-10 document
  // go to the importer.
  if (!options.wordstar && is_current_document(head.data(), head.size())) {
    source.streamed = true;
    return true;
  }
  // The conversions work on the whole file in memory.
  if (known && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > head.size())
    head.reserve(static_cast<size_t>(st.st_size));
  if (!read_more(source.fd, head, SIZE_MAX, error)) return false;
  ::close(source.fd);
  // Keeps the destructor from closing a descriptor number that may by then belong to another file.
  source.fd = -1;
  return current_document(name, std::move(head), options, source.current, error);
}

format::ByteSource document_bytes(SourceDocument& source) {
  if (source.streamed) return format::ByteSource{.read = read_streamed, .context = &source};
  source.current_pos = 0;
  return format::ByteSource{.read = read_converted, .context = &source};
}

bool is_current_document(const uint8_t* data, size_t size) {
  // The 2 steps over the record's tag and length bytes, since the format's offsets count from the
  // header block.
  const size_t version_at = 2 + format::header::format_version;
  return size > version_at && input_kind(data, size) == InputKind::document && data[version_at] == format::VERSION_CURRENT;
}

InputKind input_kind(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == format::HEADER_RECORD_TAG && data[1] == format::HEADER_BLOCK_SIZE)
    return InputKind::document;
  // Of 10 bytes counted, 9 text bytes pass (90 against 90) and 8 do not (80 against 90). Input
  // that is empty or starts with the end byte counts nothing and is neither.
  size_t text = 0, counted = 0;
  for (size_t i = 0; i < size && data[i] != WORDSTAR_END; ++i, ++counted) {
    const uint8_t b = data[i] & 0x7F;
    if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t') ++text;
  }
  // WordStar's print controls and other control bytes, and the odd zero
  // byte of padding, are few beside the text; a binary file has many.
  if (counted == 0 || text * 10 < counted * 9) return InputKind::neither;
  return InputKind::wordstar;
}

bool current_document(const std::string& name, std::vector<uint8_t>&& bytes, const SourceOptions& options,
                      std::vector<uint8_t>& current, std::string& error) {
  InputKind kind = options.wordstar ? InputKind::wordstar : input_kind(bytes.data(), bytes.size());
  if (kind == InputKind::neither) {
    error = "neither a document file nor a WordStar file";
    return false;
  }
  if (kind == InputKind::document) return update(std::move(bytes), current, error);
  importer::MemoryImport imported = importer::import_in_memory(name, bytes.data(), bytes.size(), options.read_inserts);
  if (!imported.ok) {
    error = last_message(imported.messages);
    return false;
  }
  // The WordStar bytes are released before update, which may hold an old and a new form of the
  // document at once.
  bytes.clear();
  bytes.shrink_to_fit();
  return update(std::move(imported.document), current, error);
}

}  // namespace exporter
