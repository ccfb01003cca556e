#include "importer/names.h"

#include <limits.h>

#include <strings.h>

#include "platform/console.h"

namespace importer {

namespace {

constexpr int ESCAPE = 0x1B;
#ifdef PATH_MAX
constexpr size_t NAME_LINE_MAX = PATH_MAX;
#else
constexpr size_t NAME_LINE_MAX = 4096;
#endif

}  // namespace

bool read_name_line(std::string* name) {
  std::string typed;
  bool too_long = false;
  for (;;) {
    int c = platform::console_read_byte();
    if (c < 0 || c == ESCAPE) return false;
    if (c == '\n') break;
    if (typed.size() < NAME_LINE_MAX) {
      typed.push_back(static_cast<char>(c));
    } else {
      too_long = true;  // still read to the end of the line
    }
  }
  if (typed.empty() || too_long) return false;
  *name = typed;
  return true;
}

std::string default_output_name(const std::string& input_name) {
  size_t slash = input_name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = input_name.find('.', base);
  if (dot == std::string::npos) return input_name + ".doc";
  std::string out = input_name.substr(0, dot + 1);
  if (strcasecmp(input_name.c_str() + dot + 1, "doc") != 0) out += "doc";
  return out;
}

}  // namespace importer
