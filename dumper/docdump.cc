#include "dumper/docdump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dumper/dump.h"
#include "dumper/plain_text.h"
#include "format/document_reader.h"

namespace dumper {

namespace {

const char USAGE[] =
    "Usage: docdump [--text] FILE...\n"
    "\n"
    "Shows what a document file (format versions 0 to 10) holds: the format\n"
    "version and check word, the header-block fields, the header and footer\n"
    "lines, the records and the body with every code as a token in braces.\n"
    "\n"
    "Options:\n"
    "      --text     print only the text, paragraphs apart by a blank line\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         end of options; every later argument is a file\n"
    "\n"
    "A file that cannot be read or is damaged gets a message on standard error;\n"
    "the other files are still shown. Exit status: 0 when every file was read\n"
    "whole, 1 when any file failed, 2 for a command line not understood.\n";

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t block[65536];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), block, block + n);
  }
  ::close(fd);
  return true;
}

void write_all(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// One file: its dump or text on `out`, a message on `err` when it fails.
bool show_file(const std::string& path, bool text_only, bool first, std::FILE* out, std::FILE* err) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_whole_file(path, bytes, error)) {
    std::fprintf(err, "docdump: %s: cannot read: %s\n", path.c_str(), error.c_str());
    return false;
  }
  format::Document doc;
  format::ReadFinding finding;
  bool ok = format::read_document(bytes.data(), bytes.size(), doc, finding);
  if (text_only) {
    write_all(out, document_text(doc));
  } else {
    if (!first) write_all(out, "\n");
    write_all(out, "file " + path + "\n");
    write_all(out, dump_document(doc));
  }
  std::fflush(out);
  if (!ok)
    std::fprintf(err, "docdump: %s: %s (code %d) at offset 0x%zx: %s\n", path.c_str(),
                 format::finding_text(finding.code), finding.code, finding.offset, finding.what.c_str());
  return ok;
}

}  // namespace

int run_docdump(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  bool text_only = false;
  bool options_done = false;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_done = true;
      } else if (arg == "--text") {
        text_only = true;
      } else if (arg == "--help" || arg == "-h") {
        std::fputs(USAGE, out);
        return STATUS_OK;
      } else if (arg == "--version") {
        std::fprintf(out, "docdump %s\n", DOCCONV_VERSION);
        return STATUS_OK;
      } else {
        std::fprintf(err, "docdump: unknown option %s\n%s", arg.c_str(), USAGE);
        return STATUS_USAGE;
      }
      continue;
    }
    files.push_back(arg);
  }
  if (files.empty()) {
    std::fputs(USAGE, err);
    return STATUS_USAGE;
  }
  int status = STATUS_OK;
  for (size_t i = 0; i < files.size(); ++i)
    if (!show_file(files[i], text_only, i == 0, out, err)) status = STATUS_FILE_FAILED;
  return status;
}

}  // namespace dumper
