// The run of docexport: its arguments, each input turned into one output
// file (or standard output), a line on standard error for each input that
// fails, and the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace exporter {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FILE_FAILED = 1;  // some input was not converted
constexpr int STATUS_USAGE = 2;        // the command line was not understood

int run_docexport(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

extern const char* const USAGE;

}  // namespace exporter
