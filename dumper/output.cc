/*
 * Moves gathered text to its file in one write, if there is one.
 */
#include "dumper/output.h"

namespace dumper {

void flush_output(Output& out) {
  if (out.file == nullptr || out.text.empty()) return;
  std::fwrite(out.text.data(), 1, out.text.size(), out.file);
  out.text.clear();
}

}  // namespace dumper
