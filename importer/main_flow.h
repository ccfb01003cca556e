// The importer's run: the command line, the name prompts, one conversion per
// pass and the question whether to convert another file.
#pragma once

#include <string>
#include <vector>

#include "importer/importer_state.h"
#include "platform/file_system.h"

namespace importer {

// One conversion of `input_name` into `output_name`, on work areas that
// obtain_work_areas has given `im`. Prints "Conversion complete" and
// returns true after a normal end; false after a failure that has been
// reported (the output, if it was created, stays as far as it was written).
bool convert_file(Importer& im, const std::string& input_name, const std::string& output_name);

// The whole program: `args` are the words after the program name. Returns
// the exit status: 0 after a normal end, 1 after a failure.
int run_importer(const std::vector<std::string>& args, const platform::FileSystem& fs);

}  // namespace importer
