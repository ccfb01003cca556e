#include "platform/directory_search.h"

namespace platform {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Glob match with one remembered "*": on a mismatch the last star takes one
// more character. Linear in practice and never recursive, so a long pattern
// of stars cannot blow the stack.
bool glob_match(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  if (glob_match(pattern, name)) return true;
  if (pattern.size() > 1 && pattern.back() == '.' && name.find('.') == std::string::npos) {
    return glob_match(pattern.substr(0, pattern.size() - 1), name);
  }
  return false;
}

bool find_matching_entries(const FileSystem& fs, const std::string& template_text,
                           std::vector<DirectoryEntry>* found) {
  found->clear();
  size_t slash = template_text.rfind('/');
  std::string directory = slash == std::string::npos ? "" : template_text.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? template_text : template_text.substr(slash + 1);
  if (fs.list_matching != nullptr) {
    return fs.list_matching(directory.c_str(), pattern, found) && !found->empty();
  }
  std::vector<DirectoryEntry> entries;
  if (!fs.list_directory(directory.c_str(), &entries)) return false;
  for (auto& entry : entries) {
    if (wildcard_match(pattern, entry.name)) found->push_back(std::move(entry));
  }
  return !found->empty();
}

}  // namespace platform
