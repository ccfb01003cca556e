#include "importer/file_insert.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "importer/names.h"
#include "importer/terminal_text.h"
#include "platform/console.h"
#include "platform/printable_name.h"
#include "platform/terminal.h"

namespace importer {

namespace {

// The one entry of the directory of `written` whose name matches its last
// component regardless of letter case.
platform::Handle open_ignoring_case(const platform::FileSystem& fs, const std::string& written,
                                    std::string* name) {
  size_t slash = written.rfind('/');
  std::string dir = slash == std::string::npos ? "" : written.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? written : written.substr(slash + 1);
  if (base.empty()) return platform::NO_HANDLE;
  std::vector<platform::DirectoryEntry> entries;
  if (!fs.list_directory(dir.c_str(), &entries)) return platform::NO_HANDLE;
  const platform::DirectoryEntry* match = nullptr;
  for (const auto& e : entries) {
    if (e.attributes & (platform::ATTR_DIRECTORY | platform::ATTR_VOLUME)) continue;
    if (strcasecmp(e.name.c_str(), base.c_str()) != 0) continue;
    if (match) return platform::NO_HANDLE;  // more than one: none is meant
    match = &e;
  }
  if (!match) return platform::NO_HANDLE;
  std::string found = dir + match->name;
  platform::Handle h = fs.open_read(found.c_str());
  if (h != platform::NO_HANDLE) *name = found;
  return h;
}

}  // namespace

std::string local_insert_name(const std::string& name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  std::string local = drive ? name.substr(2) : name;
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
}

platform::Handle open_insert(const platform::FileSystem& fs, std::string* name) {
  platform::Handle h = fs.open_read(name->c_str());
  if (h != platform::NO_HANDLE) return h;
  const std::string local = local_insert_name(*name);
  if (local != *name) {
    h = fs.open_read(local.c_str());
    if (h != platform::NO_HANDLE) {
      *name = local;
      return h;
    }
  }
  return open_ignoring_case(fs, local, name);
}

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
    // The key is shown when it is a printable character; any other key
    // (Escape, Enter, a cursor key with its whole sequence) shows as nothing.
    const bool printable = key >= 0x20 && key <= 0x7E;
    platform::console_print((printable ? std::string(1, static_cast<char>(key)) : std::string()) + "\n");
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
  platform::console_print(terminal_text(line.c_str()) + "\n");
  return ask_choice("c - continue or i - ignore? ", "ci") == 0;
}

bool ask_other_name(std::string* name, bool from_text) {
  const std::string shown = from_text ? terminal_text(name->c_str()) : platform::printable_name(*name);
  platform::console_print("File \"" + shown + "\" not found\n");
  if (ask_choice("u - use different filename or i - ignore? ", "ui") != 0) return false;
  platform::console_print("Enter filename: ");
  return read_name_line(name);
}

}  // namespace importer
