#include "dumper/docdump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dumper/dump.h"
#include "dumper/plain_text.h"
#include "dumper/output.h"
#include "format/document_reader.h"
#include "platform/printable_name.h"

namespace dumper {

using platform::printable_name;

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
    "whole, 1 when any file failed or the output could not be written, 2 for a\n"
    "command line not understood.\n";

void report_finding(std::FILE* err, const std::string& path, const format::ReadFinding& f) {
  std::fprintf(err, "docdump: %s: %s\n", printable_name(path).c_str(), format::finding_line(f).c_str());
}

// A document that reads well but that docupdate would not convert. Lines
// that do not fit are a whole record, with no one faulty byte.
void report_refusal(std::FILE* err, const std::string& path, const UpdateForecast& f) {
  char lines_at[96];
  std::snprintf(lines_at, sizeof lines_at, "at record offset 0x%zx (as docupdate reports it)", f.record_offset % 65536);
  const std::string shown = printable_name(path);
  std::fprintf(err, "docdump: %s: docupdate would refuse this document: %s (code %d) %s: %s\n", shown.c_str(),
               format::finding_text(f.code), f.code,
               f.code == format::FINDING_SIZE ? lines_at : format::finding_place(f.record_offset, f.record_offset).c_str(),
               f.why.c_str());
}

// Whether all that went to `out` is written; says so on `err` when not.
bool written(std::FILE* out, std::FILE* err) {
  std::fflush(out);
  if (!std::ferror(out)) return true;
  std::fprintf(err, "docdump: cannot write the output: %s\n", std::strerror(errno));
  return false;
}

// One file: its dump or text on `out` as it is read, a message on `err` when
// it fails.
bool show_file(const std::string& path, bool text_only, bool first, std::FILE* out, std::FILE* err) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(err, "docdump: %s: cannot read: %s\n", printable_name(path).c_str(), std::strerror(errno));
    return false;
  }
  Output output;
  output.file = out;
  format::ReadFinding finding;
  UpdateForecast forecast;
  if (text_only) {
    finding = document_text(format::file_source(fd), output, &forecast);
  } else {
    const std::string heading = std::string(first ? "" : "\n") + "file " + printable_name(path) + "\n";
    finding = dump_document(format::file_source(fd), output, heading, &forecast);
  }
  ::close(fd);
  flush_output(output);
  // A full disk: what was shown is incomplete, and no file after it can be.
  if (!written(out, err)) return false;
  if (finding.code == format::FINDING_READ_ERROR) {
    std::fprintf(err, "docdump: %s: cannot read: %s\n", printable_name(path).c_str(), std::strerror(finding.error));
    return false;
  }
  if (finding.code != format::FINDING_NONE) report_finding(err, path, finding);
  // Not a fault of the file: the exit status does not change.
  if (forecast.refused) report_refusal(err, path, forecast);
  return finding.code == format::FINDING_NONE;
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
        return written(out, err) ? STATUS_OK : STATUS_FILE_FAILED;
      } else if (arg == "--version") {
        std::fprintf(out, "docdump %s\n", DOCCONV_VERSION);
        return written(out, err) ? STATUS_OK : STATUS_FILE_FAILED;
      } else {
        // The argument may hold control bytes that a terminal would obey.
        std::fprintf(err, "docdump: unknown option %s\n%s", printable_name(arg).c_str(), USAGE);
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
  for (size_t i = 0; i < files.size(); ++i) {
    if (!show_file(files[i], text_only, i == 0, out, err)) status = STATUS_FILE_FAILED;
    if (std::ferror(out)) return STATUS_FILE_FAILED;  // the other files could not be shown either
  }
  return status;
}

}  // namespace dumper
