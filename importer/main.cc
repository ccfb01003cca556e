// wsimport [input [output]]: converts WordStar files into document files.
#include <string>
#include <vector>

#include "importer/main_flow.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return importer::run_importer(args, platform::posix_file_system());
}
