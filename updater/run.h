// The updater's run from start to exit: arguments, the matched-file list, the
// file loop with its reports, and the run report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "updater/run_state.h"

namespace updater {

// What the run reaches outside itself. The program uses platform_seams();
// tests and the fault-injection program swap parts of it.
struct DriverSeams {
  const platform::FileSystem* fs;
  int (*poll_key)();  // a waiting byte, or -1; never blocks
  void (*keys_begin)();
  void (*keys_end)();
  uint8_t* (*obtain_buffer)(size_t size);  // nullptr when memory is short
  void (*give_back_buffer)(uint8_t* buffer);
  // Called with each converted document's name just before it is replaced:
  // the fault-injection program changes or replaces the document there, as
  // another program might while it converts. Null in the program.
  void (*before_install)(const char* document) = nullptr;
};

DriverSeams platform_seams();

constexpr int KEY_ESCAPE = 27;

// True when Escape was typed since the last look. Every waiting key is
// consumed, up to KEYS_PER_LOOK of them; only Escape counts, and keys typed
// after it stay unread.
bool check_abort(const DriverSeams& seams);
// A person types a few keys while a file converts; an input that never
// runs dry (yes | docupdate '*.doc') must not keep one look from ending.
// Keys beyond it wait for the next look.
constexpr int KEYS_PER_LOOK = 256;

// The backup extension argument: at most 3 characters, or 4 beginning with
// "."; a "." is put in front when it has none. Code 14 otherwise.
bool settle_backup_extension(RunState& state, const std::string& argument);

// One run over the arguments (the program's name not included). A leading
// "--no-sync" turns off the syncs of the converted files and the directory.
void run_updater(const std::vector<std::string>& args, const DriverSeams& seams);

// The program: --help and --version as the first argument, otherwise a run.
// The exit status is always 0: the reports tell the outcome.
int updater_main(int argc, const char* const* argv, const DriverSeams& seams);

extern const char* const HELP_TEXT;

}  // namespace updater
