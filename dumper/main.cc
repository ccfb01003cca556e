/*
 * Hands the arguments, without the program's name, to run_docdump.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "dumper/docdump.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return dumper::run_docdump(args, stdout, stderr);
}
