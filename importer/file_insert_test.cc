#include "importer/file_insert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace importer {
namespace {

// Names written for CP/M and MS-DOS, and copies here in other letter case:
// which file each opens, tried in turn before the user is asked.
TEST(OpenInsert, DriveLettersBackslashesAndLetterCase) {
  platform::reset_memory_disk();
  platform::put_memory_file("z3use", {'z'});
  platform::put_memory_file("PART.WS", {'p'});
  platform::put_memory_directory("SUB");
  platform::put_memory_file("SUB/PART.WS", {'s'});
  platform::put_memory_file("SUB/notes.ws", {'n'});
  platform::put_memory_file("B:ODD", {'o'});
  const struct {
    const char* written;
    const char* opened;  // nullptr: none opens (the dialogue follows)
  } cases[] = {
      {"B:Z3USE", "z3use"},            // no drive, then letter case
      {"b:PART.WS", "PART.WS"},
      {"SUB\\PART.WS", "SUB/PART.WS"},
      {"A:SUB\\PART.WS", "SUB/PART.WS"},
      {"SUB\\NOTES.WS", "SUB/notes.ws"},
      {"B:ODD", "B:ODD"},              // a name that exists as written is taken as written
      {"C:MISSING", nullptr},
      {"1:PART.WS", nullptr},          // not a drive letter
      {"B:", nullptr},
      {"sub\\part.ws", nullptr},       // letter case is looked up in the last part only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::string name = c.written;
    platform::Handle h = open_insert(platform::memory_file_system(), &name);
    EXPECT_EQ(h != platform::NO_HANDLE, c.opened != nullptr);
    if (h == platform::NO_HANDLE) continue;
    EXPECT_EQ(name, c.opened);
    platform::memory_file_system().close(h);
  }
  EXPECT_EQ(platform::open_memory_handles(), 0u);
}

// A key that is not a printable character is shown as nothing, and the
// question comes again.
TEST(AskChoice, OnlyPrintableKeysAreShown) {
  const std::string ask = "c - continue or i - ignore? ";
  const std::string input = "\x1b\r\xe9" "Cc";
  std::string shown;
  platform::console_redirect(&shown, &input);
  EXPECT_EQ(ask_choice(ask, "ci"), 0);
  platform::console_redirect(nullptr, nullptr);
  EXPECT_EQ(shown, ask + "\n\n" + ask + "\n\n" + ask + "\n\n" + ask + "C\n\n" + ask + "c\n");
}

}  // namespace
}  // namespace importer
