/*
 * Runs the docexport command: the arguments become an Options, the output directory is made ready,
 * and the files are converted one after another in the order given. Each conversion opens its
 * source, reads it into a generator through a callback, and holds the whole output in memory
 * before any of it is written. A Run carries what the files share: the streams, the identities of
 * the inputs, the paths already written and one reader. The inputs are recorded before the first
 * conversion, because every output file is checked against them.
 */
#include "exporter/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "exporter/generators.h"
#include "exporter/output_file.h"
#include "exporter/read_parts.h"
#include "exporter/source_document.h"
#include "platform/printable_name.h"

namespace exporter {

using platform::printable_name;

const char* const USAGE =
    "Usage: docexport [--to odt|fodt|html|text] [-o DIR | --stdout] [--from wordstar]\n"
    "                 [--inserts] [--verbose] FILE...\n"
    "\n"
    "Turns document files (format versions 0 to 10) and WordStar files into\n"
    "OpenDocument text, HTML or plain text, with the layout they print with:\n"
    "page and margins, paragraph formats, bold, underline, tabs, page breaks,\n"
    "headers and footers. Each FILE gives one output beside it (letter.doc ->\n"
    "letter.odt); an input is never changed or overwritten.\n"
    "\n"
    "Options:\n"
    "  --to FORMAT      odt (the default), fodt (flat OpenDocument), html or text\n"
    "  -o DIR           put the outputs in DIR (made if missing) instead of beside\n"
    "                   their inputs\n"
    "  --stdout, -o -   write the one FILE's output to standard output\n"
    "  --from wordstar  read every FILE as a WordStar file (otherwise known by content)\n"
    "  --inserts        read the files that WordStar file-insert commands name\n"
    "                   (otherwise those commands are ignored)\n"
    "  --verbose        list the codes of each file that have no printed form\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "  --               end of options\n"
    "\n"
    "An input that cannot be converted gets one line on standard error; the\n"
    "others are still converted. Exit status: 0 when every input was\n"
    "converted, 1 when any failed, 2 for a command line not understood.\n";

namespace {

struct Options {
  OutputFormat format = OutputFormat::odt;
  std::string directory;  // -o DIR; empty: beside each input
  bool to_stdout = false;
  bool verbose = false;
  SourceOptions source;
  std::vector<std::string> files;
};

using FileId = std::pair<dev_t, ino_t>;

// letter.doc -> letter.odt, beside the input or in the output directory.
std::string output_path(const Options& o, const std::string& input) {
  size_t slash = input.rfind('/');
  std::string dir = slash == std::string::npos ? "" : input.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
  size_t dot = base.rfind('.');
  // Only the last extension goes, so a.b.doc keeps "a.b". A dot in first place is part of the
  // name: ".notes" is not cut down to nothing.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  // The output directory replaces the input's own: with -o out, in/letter.doc becomes
  // out/letter.odt.
  if (!o.directory.empty()) dir = o.directory.back() == '/' ? o.directory : o.directory + "/";
  return dir + base + output_extension(o.format);
}

// Device and inode identify a file however its path is spelled, links included. False means stat
// failed, as it does for an output that does not exist yet.
bool file_id(const std::string& path, FileId& id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

bool write_stdout(std::FILE* out, const std::string& bytes) {
  // The flush is part of the check, since buffered bytes may meet a full disk only when they are
  // pushed out.
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
}

// Holds the options by reference, so they must outlive it.
struct Run {
  const Options& options;
  std::FILE* out;
  std::FILE* err;
  std::set<FileId> inputs;         // never replaced by an output
  std::set<std::string> written;   // outputs of this run, never replaced by a later one
  format::DocumentReader reader;  // one, reused for every input
};

// Returns false in every case, so that a caller can report and give up in one statement.
bool fail(Run& run, const std::string& file, const std::string& why) {
  std::fprintf(run.err, "docexport: %s: %s\n", printable_name(file).c_str(), why.c_str());
  return false;
}

bool export_file(Run& run, const std::string& file) {
  const Options& o = run.options;
  std::string error;
  SourceDocument source;
  if (!open_source(file, o.source, source, error)) return fail(run, file, error);

  TextMapping mapping;
  mapping.space_calls = !keeps_spaces(o.format);
  format::ReadFinding finding;
  bool read_ok = true;
  std::string output;
  bool generated = generate(
      o.format,
      [&](librevenge::RVNGTextInterface& generator) {
        // The result is kept in read_ok as well as returned, so that a reading fault can be told
        // from a generator's failure afterwards.
        read_ok = export_document(document_bytes(source), mapping, generator, finding, run.reader);
        return read_ok;
      },
      output, error);
  // Tested before generated, so that a faulty document is reported by the reader's finding and not
  // by the generator's error.
  if (!read_ok) return fail(run, file, format::finding_line(finding));
  if (!generated) return fail(run, file, error);
  if (o.verbose && mapping.dropped.total() > 0)
    std::fprintf(run.err, "docexport: %s: left out %s\n", printable_name(file).c_str(), mapping.dropped.listing().c_str());

  if (o.to_stdout) {
    if (!write_stdout(run.out, output)) return fail(run, file, "cannot write to standard output");
    return true;
  }
  const std::string path = output_path(o, file);
  FileId id;
  // Converting letter.odt to odt beside itself would give its own path; this catches it, and also
  // an output that is another input of the run.
  if (file_id(path, id) && run.inputs.count(id)) return fail(run, file, "the output " + printable_name(path) + " is an input; not replaced");
  // letter.doc and letter.txt both lead to letter.odt. The first one converted keeps the name and
  // the second fails.
  if (run.written.count(path)) return fail(run, file, "the output " + printable_name(path) + " was written by another input of this run");
  if (!write_file_replacing(platform::posix_file_system(), path, output, error)) return fail(run, file, printable_name(path) + ": " + error);
  run.written.insert(path);
  return true;
}

// Options before the files; "--" ends them. Returns false with a message
// for a command line not understood.
bool parse_arguments(const std::vector<std::string>& args, Options& o, std::string& message, bool& done) {
  bool options_done = false;
  done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a file name here. Files do not end the options: until "--", an option
    // may also follow a file.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(arg);
      continue;
    }
    // Takes the next argument whatever it looks like and moves i past it, so a value starting with
    // "-" is not read again as an option.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help" || arg == "--version") {
      done = true;
      message = arg == "--version" ? "version" : "help";
      // Returns at once: later arguments are not looked at, and no file needs to be named.
      return true;
    } else if (arg == "--to") {
      if (!value(v) || !parse_output_format(v, o.format)) {
        message = "--to takes odt, fodt, html or text";
        return false;
      }
    } else if (arg == "-o") {
      if (!value(v) || v.empty()) {
        message = "-o takes a directory, or - for standard output";
        return false;
      }
      if (v == "-") {
        o.to_stdout = true;
      } else {
        o.directory = v;
      }
    } else if (arg == "--stdout") {
      o.to_stdout = true;
    } else if (arg == "--from") {
      if (!value(v) || v != "wordstar") {
        message = "--from takes wordstar";
        return false;
      }
      o.source.wordstar = true;
    } else if (arg == "--inserts") {
      o.source.read_inserts = true;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else {
      message = "unknown option " + printable_name(arg);
      return false;
    }
  }
  if (o.files.empty()) {
    message = "no file named";
    return false;
  }
  // Checked after the loop because -o, --stdout and the files may come in any order. "-o -" sets
  // only to_stdout and so does not count as a directory.
  if (o.to_stdout && (o.files.size() != 1 || !o.directory.empty())) {
    message = "standard output takes exactly one file and no -o DIR";
    return false;
  }
  return true;
}

}  // namespace

int run_docexport(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options o;
  std::string message;
  bool done = false;
  if (!parse_arguments(args, o, message, done)) {
    std::fprintf(err, "docexport: %s\n%s", message.c_str(), USAGE);
    return STATUS_USAGE;
  }
  if (done) {
    if (message == "version") {
      std::fprintf(out, "docexport %s\n", DOCCONV_VERSION);
    } else {
      std::fputs(USAGE, out);
    }
    return STATUS_OK;
  }
  if (!o.directory.empty()) {
    // An output directory that is not there yet is made (its parent must be).
    struct stat st;
    // mkdir is tried only when the path does not exist; the process's umask narrows the mode 0777.
    if (::stat(o.directory.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(o.directory.c_str(), 0777) != 0) {
      std::fprintf(err, "docexport: %s: cannot make the directory: %s\n", printable_name(o.directory).c_str(), std::strerror(errno));
      return STATUS_USAGE;
    }
    // Asked again because st was not filled if the directory has just been made. This also stops
    // at a plain file of that name.
    if (::stat(o.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(err, "docexport: %s: not a directory\n", printable_name(o.directory).c_str());
      return STATUS_USAGE;
    }
  }
  Run run{o, out, err, {}, {}, {}};
  // All inputs are entered before any is converted, so the first file's output cannot replace the
  // last input. An input that stat cannot find has no identity to enter.
  for (const std::string& file : o.files) {
    FileId id;
    if (file_id(file, id)) run.inputs.insert(id);
  }
  // One failure settles the status; later successes do not reset it.
  int status = STATUS_OK;
  for (const std::string& file : o.files)
    if (!export_file(run, file)) status = STATUS_FILE_FAILED;
  return status;
}

}  // namespace exporter
