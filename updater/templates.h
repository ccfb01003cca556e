// File templates and the matched-file list: the template completed with the
// default extension, its directory part, and the names the directory search
// found, in the order it found them.
#pragma once

#include <string>

#include "updater/run_state.h"

namespace updater {

constexpr size_t TEMPLATE_LIMIT = 77;        // characters as typed or passed
constexpr size_t DIRECTORY_PART_LIMIT = 63;  // through the last "/"
constexpr const char* DEFAULT_EXTENSION = ".doc";

// Destination: the text, followed by ".doc" when the text has no "." at all
// (a "." in a directory name counts). False with code 19 when the text is
// longer than TEMPLATE_LIMIT.
bool apply_default_extension(RunState& state, std::string& destination, const std::string& text);

// Directory part: the template through its last "/", or empty. False with
// code 20 when that is longer than DIRECTORY_PART_LIMIT.
bool split_directory(RunState& state, const std::string& template_text,
                     std::string& directory_part);

// Builds state.matched_files from the plain, writable, visible files the
// template selects. False when the search found no entry of any kind; the
// list may be empty even when it returns true. Out of memory: true with code
// 12 set and an empty list.
bool collect_matching_files(RunState& state, const std::string& template_text);

void release_matching_files(RunState& state);

// An entry's base name and extension split at its LAST ".": with names of any
// length "a.v1.doc" and "a.v2.doc" must not share one backup name. The
// extension keeps its "." and is empty when the name has none.
std::string base_name_of(const std::string& entry_name);
std::string extension_of(const std::string& entry_name);

// Equality ignoring the case of the letters a to z.
bool same_ignoring_case(const std::string& a, const std::string& b);

}  // namespace updater
