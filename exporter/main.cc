// docexport [options] FILE...: documents and WordStar files as OpenDocument
// text, HTML or plain text.
#include <cstdio>
#include <string>
#include <vector>

#include "exporter/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return exporter::run_docexport(args, stdout, stderr);
}
