// The run of docdump: its arguments, each file read and dumped (or its
// text printed) on standard output, a message on standard error for each file
// that cannot be read or is damaged.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dumper {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FILE_FAILED = 1;  // some file could not be read or is damaged
constexpr int STATUS_USAGE = 2;        // the command line was not understood

// Runs docdump on the arguments after the program name; returns the exit
// status.
int run_docdump(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace dumper
