#include "updater/templates.h"

#include <new>

#include "platform/directory_search.h"

namespace updater {

bool apply_default_extension(RunState& state, std::string& destination, const std::string& text) {
  if (text.size() > TEMPLATE_LIMIT) {
    state.result_code = RESULT_TEMPLATE_TOO_LONG;
    return false;
  }
  destination = text.find('.') == std::string::npos ? text + DEFAULT_EXTENSION : text;
  return true;
}

bool split_directory(RunState& state, const std::string& template_text,
                     std::string& directory_part) {
  directory_part.clear();
  size_t slash = template_text.rfind('/');
  if (slash == std::string::npos) return true;
  if (slash + 1 > DIRECTORY_PART_LIMIT) {
    state.result_code = RESULT_PATH_TOO_LONG;
    return false;
  }
  directory_part = template_text.substr(0, slash + 1);
  return true;
}

bool collect_matching_files(RunState& state, const std::string& template_text) {
  // The run needs the whole list or a clear stop: out of memory ends it with
  // code 12 before any file is touched.
  try {
    std::vector<platform::DirectoryEntry> found;
    if (!platform::find_matching_entries(*state.fs, template_text, &found)) return false;
    // Only entries that are exactly "archive" are documents to convert:
    // directories, links and devices, read-only and hidden files all carry
    // other bits.
    for (auto& entry : found) {
      if (entry.attributes == platform::ATTR_ARCHIVE) {
        state.matched_files.push_back({std::move(entry.name)});
      }
    }
  } catch (const std::bad_alloc&) {
    release_matching_files(state);
    state.result_code = RESULT_NO_MEMORY;
  }
  return true;
}

void release_matching_files(RunState& state) {
  state.current = nullptr;
  state.matched_files.clear();
  state.matched_files.shrink_to_fit();
}

std::string base_name_of(const std::string& entry_name) {
  return entry_name.substr(0, entry_name.rfind('.'));
}

std::string extension_of(const std::string& entry_name) {
  size_t dot = entry_name.rfind('.');
  return dot == std::string::npos ? "" : entry_name.substr(dot);
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace updater
