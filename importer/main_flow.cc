#include "importer/main_flow.h"

#include <cstdio>
#include <cstring>

#include "importer/names.h"
#include "platform/console.h"
#include "platform/printable_name.h"

namespace importer {

namespace {

const char USAGE[] =
    "Usage: wsimport [input [output]]\n"
    "\n"
    "Converts a WordStar file into a document file of format version 6.\n"
    "\n"
    "Arguments:\n"
    "  input   the WordStar file; asked for when not given\n"
    "  output  the document file to write; asked for when not given, offering\n"
    "          the input's base name with the extension \"doc\"\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Messages and prompts go to standard error; answers come from standard\n"
    "input. Exit status: 0 after a normal end, 1 after a failure.\n";

// After "Too many arguments": three or more words are mostly a wildcard the
// shell expanded, and wsimport takes one file per run.
const char WILDCARD_HINT[] = "(the shell expanded the wildcard: wsimport converts one file per run)\n";

[[gnu::noinline]] void paragraph_loop(Importer& im) {
  while (convert_unit(im)) {
  }
}

// Closes what a failed conversion left open; the partial output goes, and a
// file that had the output's name keeps every byte.
void abandon_conversion(Importer& im) {
  while (im.input_depth >= 0) pop_input(im);
  if (im.output_handle != platform::NO_HANDLE) {
    im.fs->close(im.output_handle);
    im.output_handle = platform::NO_HANDLE;
  }
}

}  // namespace

bool convert_unit(Importer& im) {
  if (im.fatal) return false;
  read_paragraph(im);
  if (im.fatal) return false;
  if (im.dot_line_ready) {
    do_dot_command(im);
    im.dot_line_ready = false;
    return !im.fatal;
  }
  if (im.first_paragraph) start_document(im);
  analyse_layout(im);
  translate_paragraph(im);
  if (im.end_of_input) {
    // An inserted file has ended: go on in the file that named it.
    if (im.input_depth <= 0) return false;
    pop_input(im);
  }
  return !im.fatal;
}

bool convert_file(Importer& im, const std::string& input_name, const std::string& output_name) {
  if (im.fatal) return false;
  std::memcpy(im.header_block, header_template, sizeof im.header_block);
  reset_document_state(im);
  im.output_name = output_name;
  im.output_handle = platform::NO_HANDLE;

  if (!push_input(im, input_name)) {
    abandon_conversion(im);
    return false;
  }
  // Creating the output over its own input would destroy the text before it
  // is read: refused before anything is created.
  if (im.fs->same_file(im.inputs[0].name.c_str(), output_name.c_str())) {
    platform::console_print("Output file \"" + platform::printable_name(output_name) + "\" is the file to convert\n");
    abandon_conversion(im);
    return false;
  }
  // The output is written beside its name and takes it only once complete.
  im.output_handle = im.fs->create_replacement(output_name.c_str(), nullptr);
  if (im.output_handle == platform::NO_HANDLE) {
    platform::console_print("Cannot open output file \"" + platform::printable_name(output_name) + "\"\n");
    abandon_conversion(im);
    return false;
  }

  im.first_paragraph = true;
  im.dot_line_ready = false;
  im.carry_byte = 0;
  paragraph_loop(im);

  // The last paragraph format is closed, and a zero ends the body.
  put_paragraph_format(im, false);
  put_byte(im, format::BODY_END);
  flush_output(im);
  if (im.fatal) {
    abandon_conversion(im);
    return false;
  }
  pop_input(im);
  platform::Handle out = im.output_handle;
  im.output_handle = platform::NO_HANDLE;
  if (!im.fs->commit_replacement(out, true)) {
    platform::console_print("Error writing to file \"" + platform::printable_name(output_name) + "\"\n");
    im.fatal = true;
    abandon_conversion(im);
    return false;
  }
  platform::console_print("Conversion complete\n");
  return true;
}

int run_importer(const std::vector<std::string>& args, const platform::FileSystem& fs) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("wsimport %s\n", DOCCONV_VERSION);
    return 0;
  }
  if (args.size() >= 3) {
    platform::console_print("Too many arguments\n");
    platform::console_print(WILDCARD_HINT);
    return 1;
  }

  Importer im;
  im.fs = &fs;
  obtain_work_areas(im);
  int status = im.fatal ? 1 : 0;
  size_t given = args.size();
  while (status == 0) {
    std::string input_name, output_name;
    if (given >= 1) {
      input_name = args[0];
    } else {
      platform::console_print("Enter file to convert: ");
      if (!read_name_line(&input_name)) {
        status = 1;
        break;
      }
    }
    if (given >= 2) {
      output_name = args[1];
    } else {
      std::string offered = default_output_name(input_name);
      platform::console_print("Enter output file name [" + platform::printable_name(offered) + "]: ");
      if (!read_name_line(&output_name)) output_name = offered;
    }
    if (!convert_file(im, input_name, output_name)) {
      status = 1;
      break;
    }
    if (!ask_convert_another()) break;
    // Every further pass asks for both names, whatever the command line held.
    given = 0;
  }
  release_work_areas(im);
  return status;
}

}  // namespace importer
