#include "importer/file_insert.h"

#include <algorithm>
#include <cstring>

#include "importer/names.h"
#include "platform/console.h"
#include "platform/terminal.h"

namespace importer {

int ask_choice(const std::string& prompt, const char* choices) {
  const size_t count = std::strlen(choices);
  for (;;) {
    // Echo goes off before the prompt shows: a key pressed the moment the
    // prompt appears must not be echoed by the terminal as well.
    platform::keys_begin();
    platform::console_print(prompt);
    int key = platform::console_read_key();
    platform::keys_end();
    if (key < 0) {
      // Nobody is left to answer: take the safe way out, never loop.
      const char* ignore = std::strchr(choices, 'i');
      int index = ignore ? static_cast<int>(ignore - choices) : static_cast<int>(count) - 1;
      platform::console_print(std::string(1, choices[index]) + "\n");
      return index;
    }
    platform::console_print(std::string(1, static_cast<char>(key)) + "\n");
    for (size_t i = 0; i < count; ++i) {
      if (static_cast<unsigned char>(choices[i]) == key) return static_cast<int>(i);
    }
    platform::console_print("\n");
  }
}

bool ask_insert(const Importer& im, const std::string& name) {
  platform::console_print("\nWordstar file insert command encountered:\n");
  // The command is shown from its '.' through the name; what followed the
  // name on the line is not.
  std::string line(im.dot_line, strnlen(im.dot_line, DOT_LINE_SIZE));
  size_t at = name.empty() ? std::string::npos : line.find(name, line.size() > 3 ? 3 : 0);
  if (at != std::string::npos) {
    line.resize(at + name.size());
  } else {
    line.resize(std::min(line.size(), line.find_first_of("\r\n\x8d\x8a")));
  }
  platform::console_print(line + "\n");
  return ask_choice("c - continue or i - ignore? ", "ci") == 0;
}

bool ask_other_name(std::string* name) {
  platform::console_print("File \"" + *name + "\" not found\n");
  if (ask_choice("u - use different filename or i - ignore? ", "ui") != 0) return false;
  platform::console_print("Enter filename: ");
  return read_name_line(name);
}

}  // namespace importer
