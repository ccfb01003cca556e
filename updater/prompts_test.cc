#include "updater/prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/screen.h"

namespace updater {
namespace {

constexpr uint16_t ESC = platform::KEY_ESCAPE;

std::vector<uint16_t> keys;
size_t next_key = 0;

// Once the script runs out this keeps returning Escape, so a prompt that reads too far aborts
// instead of waiting. The index stops at the end, which keeps the keys_left subtraction from
// wrapping.
uint16_t scripted_key() { return next_key < keys.size() ? keys[next_key++] : ESC; }

// Keys as text: '\r' is Enter, '\x1b' is Escape.
struct Prompted {
  bool done;
  RunState state;
  std::string template_text;
  std::string transcript;
  size_t keys_left;
};

Prompted prompt_with(const std::string& typed) {
  keys.assign(typed.begin(), typed.end());
  next_key = 0;
  Prompted p;
  platform::screen_redirect(&p.transcript, platform::SINK_AS_TRANSCRIPT);
  platform::keys_redirect(scripted_key);
  p.done = prompt_for_arguments(p.state, p.template_text);
  platform::screen_finish();
  platform::keys_redirect(nullptr);
  // The sink points into the local p, so it is detached before p is returned.
  platform::screen_redirect(nullptr);
  p.keys_left = keys.size() - next_key;
  return p;
}

TEST(PromptForArguments, TemplateAndBackupExtension) {
  struct Case {
    const char* typed;
    const char* template_text;
    const char* backup;
  };
  const Case cases[] = {
      {"letter\r\r", "letter.doc", ".odc"},
      {"letter\r.ab\r", "letter.doc", ".ab"},
      {"letter\r.bak\r", "letter.doc", ".bak"},
      {"letter\rbak\r", "letter.doc", ".bak"},
      {"letter\rabcd\r", "letter.doc", ".abc"},  // never refused, unlike the argument
      {"*.txt\rx\r", "*.txt", ".x"},
  };
  for (const Case& c : cases) {
    Prompted p = prompt_with(c.typed);
    EXPECT_TRUE(p.done) << c.typed;
    EXPECT_EQ(p.state.result_code, 0) << c.typed;
    EXPECT_EQ(p.template_text, c.template_text) << c.typed;
    EXPECT_EQ(p.state.backup_extension, c.backup) << c.typed;
    EXPECT_EQ(p.keys_left, 0u) << c.typed;
  }
}

TEST(PromptForArguments, TheTwoPromptsAsTheScreenShowsThem) {
  // Two backspaces cut "lettre" to "lett" and "er" completes "letter"; the transcript holds only
  // the final text.
  Prompted p = prompt_with("lettre\b\ber\r.bak\r");
  EXPECT_EQ(p.transcript,
            "Enter file name or template: letter\n\n"
            "Enter optional backup extension (ENTER for default \".odc\"): .bak\n\n");
}

TEST(PromptForArguments, EscapeAtEitherPromptIsAnAbort) {
  for (const char* typed : {"\x1b", "let\x1b", "letter\r\x1b", "letter\r.b\x1b"}) {
    Prompted p = prompt_with(typed);
    EXPECT_FALSE(p.done) << typed;
    EXPECT_EQ(p.state.result_code, RESULT_USER_ABORT) << typed;
    EXPECT_EQ(p.keys_left, 0u) << typed;
  }
  // The abort report will follow on the row of the typed text.
  Prompted p = prompt_with("letter\r.b\x1b");
  EXPECT_EQ(p.transcript,
            "Enter file name or template: letter\n\n"
            "Enter optional backup extension (ENTER for default \".odc\"): .b");
}

TEST(PromptForArguments, EmptyTemplateEndsWithoutACodeOrSecondPrompt) {
  Prompted p = prompt_with("\r.bak\r");
  EXPECT_FALSE(p.done);
  // Code 0 with done false tells an empty line from Escape, and run_updater then prints no result
  // report.
  EXPECT_EQ(p.state.result_code, 0);
  EXPECT_EQ(p.transcript, "Enter file name or template:\n\n");
  EXPECT_EQ(p.keys_left, 5u);  // the second prompt never read
  // Blanks cannot be typed, so a line of blanks is empty as well.
  EXPECT_FALSE(prompt_with("   \r").done);
  EXPECT_EQ(prompt_with("   \r").state.result_code, 0);
}

}  // namespace
}  // namespace updater
