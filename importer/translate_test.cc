#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "importer/translation_fixture.h"

namespace importer {
namespace {

struct TextCase {
  const char* what;
  std::string input;
  std::string expected;
};

using Translate = TranslationFixture;

// The bytes of the paragraph read last.
std::string paragraph_bytes(Importer& im) {
  return {reinterpret_cast<const char*>(im.paragraph), im.para_length};
}

// Every paragraph of the main input, analysed and translated in turn, as the
// main flow does; the body bytes written.
std::string translate_all(TranslationFixture& f, std::string_view input) {
  f.open_input(input);
  std::string out;
  for (int guard = 0; guard < 10000 && !f.im.fatal; ++guard) {
    if (f.im.dot_line_ready) {
      f.im.dot_line_ready = false;
      do_dot_command(f.im);
    } else {
      out += f.translate_current();
      if (f.im.end_of_input) break;
    }
    read_paragraph(f.im);
  }
  EXPECT_TRUE(f.im.end_of_input) << "the input did not end";
  return out;
}

// True when a zero byte stands where a text or code byte belongs, which
// would end the body early. Operands are passed by count.
bool has_zero_text_byte(std::string_view body) {
  for (size_t i = 0; i < body.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(body[i]);
    if (b == 0) return true;
    if (b == format::CODE_SPACE_N) {
      ++i;  // the soft-space count
      continue;
    }
    if (b >= format::CODE_FIRST) {
      format::CodeShape shape = format::code_shape(b, format::VERSION_IMPORTED);
      if (shape.shape == format::OperandShape::fixed) i += shape.count;
    }
  }
  return false;
}

TEST_F(Translate, TextBytesBecomeTextAndCodes) {
  const std::string long_run = "a" + std::string(300, '\xa0') + " b\r\n";
  const std::string after_last_stop = std::string(56, 'a') + "\tx\r\n";
  const std::string tab_then_none = std::string(48, 'a') + "\tx\tyz\r\n";
  const TextCase cases[] = {
      {"plain paragraph", "AB\r\n"s, "AB\xef"s},
      {"space before a soft return dropped", "A \x8d\nB\r\n"s, "A\xf0" "B\xef"s},
      {"space before a hard return kept", "ab \r\n"s, "ab\xe4\xef"s},
      {"soft line end without line feed", "ab\x8d" "cd\r\n"s, "ab\xf0" "cd\xef"s},
      {"blank soft line", "ab\x8d\n\x8d\n" "cd\r\n"s, "ab\xf0\xf0" "cd\xef"s},
      {"page-end line feeds", "ab\x8d\x8a" "cd\r\x8a"s, "ab\xf0" "cd\xef"s},
      {"soft line end before an empty line", "ab\x8d\n\r\n"s, "ab\xf0\xef"s},
      {"end-of-file byte writes nothing", "ab\x1a"s, "ab"s},
      {"soft hyphens", "a\x1e" "b\x1f" "c\r\n"s, "a\xea" "b\xe9" "c\xef"s},
      {"bit 7 cleared", "\xe1\xc2\x89\x8a" "c\r\n"s, "aB\x09\x0a" "c\xef"s},
      {"0x80, 0x00 and control bytes dropped", "a\x80\x00\x01\x07\x1b" "b\r\n"s, "ab\xef"s},
      {"full stop inside a line is text", "a.b\r\n"s, "a.b\xef"s},
      {"leading soft spaces write nothing", "\xa0\xa0" "ab\r\n"s, "ab\xef"s},
      // Soft spaces: a run before a space becomes one code for both.
      {"one soft space and a space", "a\xa0 b\r\n"s, "a\xe5" "b\xef"s},
      {"two soft spaces and a space", "a\xa0\xa0 b\r\n"s, "a\xe6" "b\xef"s},
      {"three soft spaces and a space", "a\xa0\xa0\xa0 b\r\n"s, "a\xe7" "b\xef"s},
      {"four soft spaces and a space", "a\xa0\xa0\xa0\xa0 b\r\n"s, "a\xfa\x04" "b\xef"s},
      {"five soft spaces and a space", "a\xa0\xa0\xa0\xa0\xa0 b\r\n"s, "a\xfa\x05" "b\xef"s},
      {"300 soft spaces are held below the code bytes", long_run, "a\xfa\xdf" "b\xef"s},
      {"soft spaces before a letter", "a\xa0\xa0" "b\r\n"s, "a\xe4\xe4" "b\xef"s},
      // The space after soft spaces is theirs: a soft line end after it
      // drops nothing, whatever their count.
      {"a soft space and a space before a soft return", "a\xa0 \x8d\nb\r\n"s, "a\xe5\xf0" "b\xef"s},
      {"four soft spaces and a space before a soft return", "a\xa0\xa0\xa0\xa0 \x8d\nb\r\n"s,
       "a\xfa\x04\xf0" "b\xef"s},
      {"228 soft spaces and a space before a soft return", "a" + std::string(228, '\xa0') + " \x8d\nb\r\n",
       "a\xfa\xdf\xf0" "b\xef"s},
      {"a run of soft spaces longer than a step before a letter", "a" + std::string(20, '\xa0') + "b\r\n",
       "a" + std::string(20, '\xe4') + "b\xef"},
      {"soft spaces after a soft break", "a\x8d\n\xa0\xa0" "b\r\n"s, "a\xf0" "b\xef"s},
      // Tabs with the built-in stops 9, 17, ..., 57.
      {"tab from column 1", "\tx\r\n"s, "\xf2\x09x\xef"s},
      {"tab from a stop", "12345678\tx\r\n"s, "12345678\xf2\x11x\xef"s},
      {"tab after the last stop", after_last_stop, std::string(56, 'a') + "x\xef"},
      {"tab column after a soft break", "abcdefghijkl\x8d\n\tx\r\n"s,
       "abcdefghijkl\xf0\xf2\x09x\xef"s},
      // Tabs with stops take them in the text's own bytes; a tab without one
      // among them, or a dot line, has the text go out in pieces.
      {"tabs that all have stops", "\ta\tb\r\n"s, "\xf2\x09" "a\xf2\x11" "b\xef"s},
      {"a tab with a stop and one without", tab_then_none, std::string(48, 'a') + "\xf2\x39" "xyz\xef"},
      {"tabs around a dot line", "\ta\x8d\n.PA\x8d\n\tb\r\n"s, "\xf2\x09" "a\xf0\xee\xf2\x09" "b\xef"s},
      // Overprint: a 0x0D without a line feed after it.
      {"overprint line", "ab\rcd\r\n"s, "ab\xf0" "cd\xef"s},
      {"space before an overprint dropped", "ab \rcd\r\n"s, "ab\xf0" "cd\xef"s},
      {"soft spaces after an overprint", "ab\r\xa0" "cd\r\n"s, "ab\xf0" "cd\xef"s},
      {"return before the end-of-file byte", "ab\r\x1a"s, "ab\xef"s},
      {"paragraph ends at a soft line end", "ab\rcd\x8d\nnext\r\n"s, "ab\xf0" "cd\xef"s},
      {"paragraph ends at a bare line feed", "ab\rcd\nnext\r\n"s, "ab\xf0" "cd\xef"s},
      {"paragraph ends at a page-end line feed", "ab\rcd \x8d\x8anext\r\n"s,
       "ab\xf0" "cd\xef"s},
      // Dot lines right after a soft line break.
      {"page break between the lines", "a\x8d\n.PA\x8d\n" "b\r\n"s, "a\xf0\xee" "b\xef"s},
      {"dot line with the paragraph's return", "a\x8d\n.pa\r\n"s, "a\xf0\xee\xef"s},
      {"dot line at the end of the file", "a\x8d\n.PA\x1a"s, "a\xf0\xee"s},
      {"unknown dot line writes nothing", "a\x8d\n.XX 1\x8d\n" "b\r\n"s, "a\xf0" "b\xef"s},
      {"soft spaces after a dot line", "a\x8d\n.XX\x8d\n\xa0\xa0" "b\r\n"s,
       "a\xf0\xe4\xe4" "b\xef"s},
      {"line after a dot line is text", "a\x8d\n.PA\x8d\n.PA\r\n"s, "a\xf0\xee.PA\xef"s},
      // The overprint return counts for the reader: the soft line end's line
      // feed ends the paragraph.
      {"dot line after an overprint", "a\r.PA\x8d\n" "b\r\n"s, "a\xf0\xee\xef"s},
      {"over-long dot line", "a\x8d\n.XX" + std::string(200, 'x') + "\x8d\n" "b\r\n",
       "a\xf0" "b\xef"s},
  };
  for (const TextCase& c : cases) {
    fresh();
    std::string got = translate_text(c.input);
    EXPECT_EQ(hex(got), hex(c.expected)) << c.what;
  }
}

// Text goes out sixteen bytes at a time, and a paragraph's last bytes one
// at a time: every byte value, and the pairs that stop a step, give the
// same bytes at every place of a paragraph's first two steps (the step's
// last byte and its edge included) as in a paragraph too short for a step.
TEST_F(Translate, EveryByteGivesInAStepWhatItGivesOneAtATime) {
  std::vector<std::string> pieces;
  for (int b = 0; b < 256; ++b) {
    // A tab's stop depends on its column, which differs between the two.
    if (b != '\t') pieces.emplace_back(1, static_cast<char>(b));
  }
  for (const char* more : {"\xa0 ", "\xa0\xa0 ", "\xa0\xa0\xa0\xa0\xa0 ", " \x8d\n", "\x8d\n\xa0\xa0", "\x8d\n.pa\x8d\n"}) {
    pieces.emplace_back(more);
  }
  const std::string tail(40, 'q');
  for (const std::string& piece : pieces) {
    fresh();
    const std::string short_one = translate_text("p" + piece + "q\r\n");
    // In the longer paragraph the same bytes stand between more p's and q's.
    std::string expected = short_one;
    if (expected.ends_with("q\xef")) expected.replace(expected.size() - 2, 1, tail);
    for (size_t at = 1; at < 32; ++at) {
      fresh();
      const std::string got = translate_text(std::string(at, 'p') + piece + tail + "\r\n");
      if (got != std::string(at - 1, 'p') + expected) {
        EXPECT_EQ(hex(got), hex(std::string(at - 1, 'p') + expected)) << hex(piece) << " at " << at;
        break;
      }
    }
  }
}

TEST_F(Translate, PrintControlsToggleAttributesAcrossParagraphs) {
  const TextCase cases[] = {
      {"bold", "\x02x\x02\r\n"s, "\xf1\x20x\xf1\x00\xef"s},
      {"bold with bit 7", "\x82x\x02\r\n"s, "\xf1\x20x\xf1\x00\xef"s},
      {"superscript then subscript", "\x14\x16\r\n"s, "\xf1\x03\xf1\x01\xef"s},
      {"underline and strike-out", "\x93u\x18s\x98\x13\r\n"s,
       "\xf1\x40u\xf1\x44s\xf1\x40\xf1\x00\xef"s},
  };
  for (const TextCase& c : cases) {
    fresh();
    EXPECT_EQ(hex(translate_text(c.input)), hex(c.expected)) << c.what;
  }

  fresh();
  // An attribute left on at a paragraph's end stays on in the next.
  EXPECT_EQ(hex(translate_all(*this, "\x02" "ab\r\ncd\x02\r\n\x1a"s)),
            hex("\xf1\x20" "ab\xef" "cd\xf1\x00\xef"s));
}

TEST_F(Translate, ToggleClearsAllGivenBitsWhenAnyIsOn) {
  const struct {
    uint8_t on, bits, result;
  } cases[] = {{0x00, 0x20, 0x20}, {0x20, 0x20, 0x00}, {0x20, 0x40, 0x60},
               {0x02, 0x03, 0x00}, {0x03, 0x02, 0x01}, {0x01, 0x02, 0x03}};
  for (const auto& c : cases) {
    fresh();
    im.current_attributes = c.on;
    toggle_attributes(im, c.bits);
    EXPECT_EQ(im.current_attributes, c.result);
    EXPECT_EQ(hex(written()), hex(std::string{'\xf1', static_cast<char>(c.result)}));
  }
}

TEST_F(Translate, PrintControlBitsIgnoreBit7) {
  for (int b = 0; b < 256; ++b) {
    uint8_t expected = 0;
    switch (b & 0x7F) {
      case 0x02: expected = 0x20; break;
      case 0x13: expected = 0x40; break;
      case 0x14: expected = 0x03; break;
      case 0x16: expected = 0x02; break;
      case 0x18: expected = 0x04; break;
    }
    EXPECT_EQ(print_control_bits(static_cast<uint8_t>(b)), expected) << b;
  }
}

TEST_F(Translate, TabStopsComeFromTheHeaderBlockAndEndAtColumn127) {
  for (int c = 0; c < 200; ++c) {
    bool built_in = c >= 9 && c <= 57 && c % 8 == 1;
    EXPECT_EQ(is_tab_stop(im, c), built_in) << c;
  }
  // Every bit set, and the bytes after the table too: the table still ends
  // at column 127.
  std::memset(im.header_block + format::header::tab_stops, 0xFF, 40);
  EXPECT_TRUE(is_tab_stop(im, 127));
  EXPECT_FALSE(is_tab_stop(im, 128));
  EXPECT_FALSE(is_tab_stop(im, 255));
}

// A tab finds its stop in the table taken when the conversion starts: the
// first at or after its column and below the margin, across the 64-column
// words of the table.
TEST_F(Translate, ATabFindsTheNextStopBelowTheMargin) {
  // Two bytes for each eight columns.
  std::memset(im.header_block + format::header::tab_stops, 0, format::TAB_STOP_COLUMNS / 4);
  for (int c : {0, 9, 63, 64, 100, 127}) format::set_tab_stop(im.header_block, c);
  take_tab_stops(im);
  struct Case {
    int from, below, stop;
  } cases[] = {
      {-5, 200, 0},  {1, 200, 9},   {9, 200, 9},    {10, 200, 63}, {10, 63, -1}, {64, 200, 64},
      {65, 200, 100}, {65, 100, -1}, {101, 200, 127}, {128, 300, -1}, {0, 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(next_tab_stop(im, c.from, c.below), c.stop) << c.from << " " << c.below;
}

TEST_F(Translate, FormatsOpenAtTheFirstParagraphAndWhereTheLayoutChanges) {
  const std::string start = "\x41\x01\x10\x00\x00"s;
  const std::string wide_left = "ab\x8d\n" + std::string(300, '\xa0') + "c\r\n";
  const struct {
    const char* what;
    bool first;
    std::string input;
    std::string expected;
  } cases[] = {
      {"first paragraph, starting layout", true, "AB\r\n", "\xf4" + start + "\xf1\x00"s + "AB\xef"},
      {"first paragraph, own layout", true, "\xa0\xa0" "ab \x8d\ncd\r\n",
       "\xf4" + start + "\xf1\x00\xf5"s + start + "\xf4\x06\x01\x10\x02\x00"s + "ab\xf0" "cd\xef"},
      {"same layout: no format", false, "AB\r\n", "AB\xef"},
      {"empty line after another margin", false, "\xa0\xa0\r\n",
       "\xf5" + start + "\xf4\x41\x03\x10\x00\x00"s + "\xef"},
      {"spaced ragged paragraph", false,
       "abcd\x8d\n\x8d\n\x8d\nabcd\x8d\n\x8d\n\x8d\nab\x8d\n\x8d\n\x8d\nabcd\r\n",
       "\xf5" + start + "\xf4\x05\x01\x31\x00\x00"s + "abcd\xf0\xf0\xf0" "abcd\xf0\xf0\xf0" "ab" +
           "\xf0\xf0\xf0" "abcd\xef"},
      {"right margin not beyond the left", false, std::string(70, '\xa0') + "\r\n",
       "\xf5" + start + "\xf4\x48\x47\x10\x00\x00"s + "\xef"},
      {"margins above 255 are 255", false, wide_left,
       "\xf5" + start + "\xf4\xff\xff\x10\xd4\xfe"s + "ab\xf0" "c\xef"},
  };
  for (const auto& c : cases) {
    fresh();
    im.first_paragraph = c.first;
    EXPECT_EQ(hex(translate(c.input)), hex(c.expected)) << c.what;
    EXPECT_FALSE(im.first_paragraph);
  }
}

// Empty lines are passed over with their hard returns where the open format
// would not change for them; elsewhere each is a paragraph of its own, which
// closes and reopens the format. Each comes out as it would alone.
TEST_F(Translate, EmptyLinesComeOutAsEachWouldAlone) {
  const struct {
    const char* what;
    std::string input;
    std::string body;
  } cases[] = {
      {"left margin 1: passed over", "ab\r\n\r\n\r\nZ\r\n\x1a"s, "ab\xef\xef\xef" "Z\xef"s},
      {"after a dot line", ".pa\r\n\r\n\r\nZ\r\n\x1a"s, "\xee\xef\xef" "Z\xef"s},
      {"indented: the format changes", "\xa0\xa0" "ab \x8d\ncd\r\n\r\n\r\nZ\r\n\x1a"s,
       "\xf5\x41\x01\x10\x00\x00\xf4\x06\x01\x10\x02\x00" "ab\xf0" "cd\xef"
       "\xf5\x06\x01\x10\x02\x00\xf4\x06\x01\x10\x00\x00" "\xef\xef" "Z\xef"s},
      {"left margin 3", "\xa0\xa0" "ab\x8d\n\xa0\xa0" "cd\r\n\r\n\r\nZ\r\n\x1a"s,
       "\xf5\x41\x01\x10\x00\x00\xf4\x05\x03\x10\x00\x00" "ab\xf0" "cd\xef"
       "\xf5\x05\x03\x10\x00\x00\xf4\x05\x01\x10\x00\x00" "\xef\xef" "Z\xef"s},
      {"spaced: a blank line read ahead", "ab\x8d\n\x8d\n" "cd\r\n\r\n\r\n\r\nZ\r\n\x1a"s,
       "\xf5\x41\x01\x10\x00\x00\xf4\x03\x01\x20\x00\x00" "ab\xf0\xf0" "cd\xef\xef" "Z\xef"s},
      {"attributes open across them", "ab\x02\r\n\r\n\x02\r\n\x1a"s, "ab\xf1\x20\xef\xef\xf1\x00\xef"s},
      {"page-end line feed", "ab\r\n\r\x8a\r\n\r\n\x1a"s, "ab\xef\xef\xef\xef"s},
  };
  auto convert = [&](const std::string& input) {
    fresh();
    im.first_paragraph = false;
    im.current_format = starting_format(im);
    platform::put_memory_file("in.ws", {input.begin(), input.end()});
    EXPECT_TRUE(push_input(im, "in.ws"));
    while (convert_unit(im)) {
    }
    return written();
  };
  for (const auto& c : cases) EXPECT_EQ(hex(convert(c.input)), hex(c.body)) << c.what;
  // Empty lines up to, across and after the end of the input's block.
  for (size_t text = INPUT_BUFFER_SIZE - 12; text < INPUT_BUFFER_SIZE; ++text) {
    const std::string input = std::string(text, 'x') + "\r\n\r\n\r\n\r\n\r\nZ\r\n\x1a";
    const std::string body = "\xf5\x41\x01\x10\x00\x00\xf4\xff\x01\x10\x00\x00"s + std::string(text, 'x') +
                             "\xef\xef\xef\xef\xef" "Z\xef";
    EXPECT_EQ(convert(input), body) << text;
  }
}

// A dot line inside the paragraph that inserts a file: the empty lines after
// the paragraph follow the inserted text.
TEST_F(Translate, EmptyLinesAfterAParagraphThatInsertedAFileFollowItsText) {
  platform::put_memory_file("one.ws", {'o', '1', '\r', '\n', '\x1a'});
  const std::string input = "ab\x8d\n.fi one.ws\x8d\ncd\r\n\r\n\r\nZ\r\n\x1a"s;
  platform::put_memory_file("in.ws", {input.begin(), input.end()});
  answer("c");
  im.first_paragraph = false;
  im.current_format = starting_format(im);
  ASSERT_TRUE(push_input(im, "in.ws"));
  while (convert_unit(im)) {
  }
  EXPECT_EQ(hex(written()), hex("\xf5\x41\x01\x10\x00\x00\xf4\x0b\x01\x10\x00\x00" "ab\xf0" "cd\xef" "o1\xef" "\xef\xef" "Z\xef"s));
}

TEST_F(Translate, LineSpacingAboveFifteenIsFifteen) {
  std::string input = "ab";
  for (int i = 0; i < 20; ++i) input += "\x8d\n";
  input += "cd\r\n";
  std::string got = translate(input);
  EXPECT_EQ(hex(got.substr(0, 12)), hex("\xf5\x41\x01\x10\x00\x00\xf4\x03\x01\xf0\x00\x00"s));
}

// A spaced paragraph leaves blank hard-returned lines behind it; the
// translation reads them ahead and hands on the first byte that is not one.
TEST_F(Translate, SpacedParagraphsReadAheadOverTheirBlankLines) {
  const std::string spaced = "ab\x8d\n\x8d\n" "cd\r\n";
  const std::string spaced_body = "ab\xf0\xf0" "cd\xef";
  const struct {
    const char* what;
    std::string input;
    std::string body;
    uint8_t carry;
    std::string next;  // the next paragraph, or "dot:" and the dot line
  } cases[] = {
      {"blank line consumed", spaced + "\r\nnext\r\n", spaced_body, 0, "next\r\n"},
      {"page-end blank line consumed", spaced + "\r\x8anext\r\n", spaced_body, 0, "next\r\n"},
      {"text follows at once", spaced + "X\r\n", spaced_body, 'X', "X\r\n"},
      {"return without line feed lost", spaced + "\rX\r\n", spaced_body, 'X', "X\r\n"},
      {"dot line follows", spaced + ".PA\r\n", spaced_body, '.', "dot:.PA\r\n"},
      {"end of file follows", spaced + "\x1a", spaced_body, 0x1A, "\x1a"},
      {"three lines: two blank lines consumed",
       "ab\x8d\n\x8d\n\x8d\n" "cd\r\n\r\n\r\n\r\nZ\r\n", "ab\xf0\xf0\xf0" "cd\xef", 0, "\r\n"},
      {"single spacing reads nothing", "\xa0" "ab\r\n\r\n", "ab\xef", 0, "\r\n"},
      {"dot line with the paragraph's return", "ab\x8d\n\x8d\n.pa\r\n\r\nX\r\n",
       "ab\xf0\xf0\xee\xef", 0, "X\r\n"},
      {"paragraph ended after an overprint", "ab\x8d\n\x8d\n" "cd\rxy\n\r\nQ\r\n",
       "ab\xf0\xf0" "cd\xf0xy\xef", 0, "Q\r\n"},
      {"no read-ahead at the end-of-file byte", "ab\x8d\n\x8d\n" "cd\r\x1a",
       "ab\xf0\xf0" "cd\xef", 0, ""},
  };
  for (const auto& c : cases) {
    fresh();
    std::string body = translate_text(c.input);
    EXPECT_EQ(hex(body), hex(c.body)) << c.what;
    EXPECT_EQ(im.carry_byte, c.carry) << c.what;
    if (c.next.empty()) {
      EXPECT_TRUE(im.end_of_input) << c.what;
      continue;
    }
    read_paragraph(im);
    std::string next = im.dot_line_ready ? "dot:" + std::string(im.dot_line) : paragraph_bytes(im);
    EXPECT_EQ(hex(next), hex(c.next)) << c.what;
  }
}

TEST_F(Translate, DotLineInsideAParagraphIsCutToTheDotLineArea) {
  std::string title(200, 't');
  translate_text("a\x8d\n.HE" + title + "\x8d\n" "b\r\n");
  ASSERT_TRUE(im.header_used[0]);
  EXPECT_EQ(im.header_lines[0], std::string(DOT_LINE_SIZE - 1 - 3, 't'));
}

// Whatever the bytes, the body never gets a zero byte where a text or code
// byte belongs, the input always ends, and nothing past a paragraph's last
// byte is read: bytes left in the buffer by an earlier, longer paragraph
// change nothing.
TEST_F(Translate, AnyInputEndsCleanlyAndIgnoresLeftoverBufferBytes) {
  // The end-of-file byte comes only at the end, so that most of each input
  // is read.
  const char alphabet[] = {'\r', '\n', '\x8a', '\x8d', '\xa0', ' ', '\t', '.', 'x', '\x02',
                           '\x1f', '\x80', '\x00', 'P', 'A'};
  uint32_t seed = 12345;
  auto next_random = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::string leftovers;
  for (int i = 0; i < 5000; ++i) leftovers += "\x8d\n\xa0 .x\t\r"[i % 8];

  for (int round = 0; round < 400; ++round) {
    std::string input;
    size_t length = next_random(60);
    for (size_t i = 0; i < length; ++i) input += alphabet[next_random(sizeof alphabet)];
    // Every byte value once per round, in the text and right after a soft break.
    input += "q" + std::string(1, static_cast<char>(round % 256)) + "r\x8d\n" +
             std::string(1, static_cast<char>(round % 256)) + "s\r\n\x1a";

    fresh();
    std::string clean = translate_all(*this, input);
    EXPECT_FALSE(has_zero_text_byte(clean)) << hex(input);

    // Bytes left over from a longer paragraph where paragraphs are gathered
    // and translated are never taken for this one's.
    fresh();
    im.assembled.bytes.reset(static_cast<uint8_t*>(std::malloc(leftovers.size())));
    std::memcpy(im.assembled.bytes.get(), leftovers.data(), leftovers.size());
    im.assembled.size = im.assembled.room = leftovers.size();
    im.pass.text.reset(new uint8_t[leftovers.size()]);
    im.pass.text_room = leftovers.size();
    std::memcpy(im.pass.text.get(), leftovers.data(), leftovers.size());
    std::string polluted = translate_all(*this, input);
    EXPECT_EQ(hex(polluted), hex(clean)) << hex(input);
  }
}

// Bytes at hand that stop before the paragraph's end, at any byte: the pass
// says so and looks at nothing past them (each cut is in an area of its own
// size, which the sanitizer build checks).
TEST_F(Translate, APassOverTooFewBytesIsFalseAndReadsNoFurther) {
  const std::string paragraphs[] = {
      "\xa0\xa0" "sixteen bytes of text \xa0 and\xa0\xa0 more \x8d\n\xa0" "cd\t\x02" "e\x1f" "f\x8d\n.pa\x8d\n"
      "\x8d\x8d\n" "g \r" "over\r\n"s,
      // One line, which the pass finishes at its return.
      "\xa0" "one line of text, more than a step \xa0 long  \r\n"s,
      // A first line of soft spaces alone, then a return: what follows the
      // return tells whether the line ends the paragraph.
      "\xa0\xa0\r" "ab\r\n"s};
  for (const std::string& paragraph : paragraphs) {
    for (size_t cut = 0; cut < paragraph.size(); ++cut) {
      fresh();
      // The cut ends where its area does (after one byte before it, so
      // that no cut is an area of no bytes).
      std::unique_ptr<uint8_t[]> area(new uint8_t[1 + cut]);
      uint8_t* const bytes = area.get() + 1;
      std::memcpy(bytes, paragraph.data(), cut);
      EXPECT_FALSE(pass_paragraph(im, bytes, bytes + cut)) << cut;
    }
    fresh();
    const auto* whole = reinterpret_cast<const uint8_t*>(paragraph.data());
    EXPECT_TRUE(pass_paragraph(im, whole, whole + paragraph.size()));
    EXPECT_EQ(im.para_length, paragraph.size());
  }
}

// A line of text after a paragraph with a tab, whose pass ended or ran out
// of bytes past the tab: the line's pass keeps nothing of the tab's.
TEST_F(Translate, APassKeepsNoEventOfTheOneBefore) {
  const std::string before[] = {"ab\tcd"s, "ab\tcd\r\n"s};
  const std::string line = "one line\r\n";
  for (const std::string& first : before) {
    fresh();
    const auto* a = reinterpret_cast<const uint8_t*>(first.data());
    pass_paragraph(im, a, a + first.size());
    ASSERT_FALSE(im.pass.events.empty()) << first;
    const auto* b = reinterpret_cast<const uint8_t*>(line.data());
    EXPECT_TRUE(pass_paragraph(im, b, b + line.size()));
    EXPECT_TRUE(im.pass.events.empty()) << first;
    EXPECT_EQ(im.pass.text_size, line.size() - 1);
  }
}

// A paragraph is read where the input's block holds it, and one
// that runs past the block's edge is gathered first: spaces, soft spaces,
// line ends and print controls that fall on the edge give the same bytes and
// the same measure as anywhere else.
TEST_F(Translate, BytesOnTheEdgesOfInputBlocksAreTranslatedAlike) {
  const std::string tail = "a b\xa0 c \x8d\nd\xa0\xa0 e  f\x02g\x82h\xa0\xa0i \x8d\nj k \r\n";
  const size_t short_prefix = 40;  // the first line stays the longest
  std::string reference = translate_text(std::string(short_prefix, 'x') + tail);
  ASSERT_EQ(reference.substr(0, short_prefix), std::string(short_prefix, 'x'));
  reference.erase(0, short_prefix);
  const int reference_right = im.layout.right_margin - static_cast<int>(short_prefix);
  for (size_t prefix = INPUT_BUFFER_SIZE - 24; prefix <= INPUT_BUFFER_SIZE + 2; ++prefix) {
    SCOPED_TRACE(prefix);
    fresh();
    std::string out = translate_text(std::string(prefix, 'x') + tail);
    EXPECT_EQ(hex(out), hex(std::string(prefix, 'x') + reference));
    EXPECT_EQ(im.layout.right_margin - static_cast<int>(prefix), reference_right);
  }
}

// The output buffer's edge may fall anywhere in a paragraph's text, also
// where a code takes two output bytes for one input
// byte (print controls) or one for several (soft spaces before a space).
TEST_F(Translate, TheOutputBlockEdgeFallsAnywhereInAStretchOfText) {
  const std::string text = "ab c\xa0\xa0\xa0\xa0\xa0 d\x02" "e\x1f" "f\x13\x02g \x8d\n\xa0h\xa0 i" +
                           std::string(20, 'x') + "  \x8d\nj\r\n";
  const std::string reference = translate_text(text);
  for (size_t filler = OUTPUT_BUFFER_SIZE - 48; filler <= OUTPUT_BUFFER_SIZE; ++filler) {
    SCOPED_TRACE(filler);
    fresh();
    for (size_t i = 0; i < filler; ++i) put_byte(im, 'z');
    EXPECT_EQ(hex(translate_text(text)), hex(reference));
  }
}

// Text goes out sixteen bytes at a time, and a paragraph's last bytes one
// at a time: wherever the edge of the output's room falls, every kind of
// byte, alone and among the others, gives the same bytes.
TEST_F(Translate, BlocksOfTextGiveWhatTheStepsGive) {
  const std::string_view pieces[] = {
      "ab", "cdefgh", "i", " ", "  ", "\xa0 ", "\xa0\xa0 ", "\xa0\xa0\xa0 ", "\xa0\xa0\xa0\xa0 ",
      "\xa0j", "\xa0\xa0k", "\x8d\n", " \x8d\n", "  \x8d\n", "\xa0 \x8d\n", "\x8d\n\xa0\xa0", "\x8d\n ",
      "\x8dl", "\x8d\x8a", "\x8a", "\x02", "\x82", "\x13", "\x14", "\x16", "\x18", "\x1f", "\x1e",
      "\t", "\x80", "\x01", "\x9f", "\rm", ".", "\x8d\n.zz\n", "\xe1"};
  uint32_t seed = 2024;
  auto next_random = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Blocks follow each other from the start of a run: codes at their edges
  // (a space dropped before a soft line end, soft spaces on both sides),
  // long stretches of text between codes, and codes that take no column
  // before a tab (whose stop shows the column).
  const std::string plain(119, 'a');
  const std::string edges[] = {
      plain + " \x8d\nb", plain + "\xa0 b", plain.substr(1) + "\xa0\xa0 b", plain.substr(1) + " \x8d\nb",
      plain + "\x02\x8d\nb", std::string(40, 'b') + "\x13" + std::string(50, 'c') + "\x13" + std::string(36, 'd'),
      std::string(20, 'e') + "\x1f" + std::string(60, 'f'),
      "g\x02\x82\x13\x14\x16\x18\x02\x82\x13\x14\x16\x18\t" + plain,
      "h\xa0 \xa0 \xa0\xa0 \xa0 \xa0 \xa0\xa0 \xa0 \xa0 \t" + plain, "i\x1f\x1e\x1f\x1e\x1f\x1e\x1f\x1e\x1f\t" + plain};
  for (size_t round = 0; round < 24 + std::size(edges); ++round) {
    // Text first, so that the first line takes no code the others have.
    std::string text = "text \x8d\n";
    if (round < std::size(edges)) text += edges[round];
    while (text.size() < 260) text += pieces[next_random(std::size(pieces))];
    text += "\r\n";
    SCOPED_TRACE(hex(text));
    fresh();
    const std::string reference = translate_text(text);
    ASSERT_FALSE(reference.empty());
    for (size_t filler = OUTPUT_BUFFER_SIZE - reference.size() - 140; filler <= OUTPUT_BUFFER_SIZE; ++filler) {
      fresh();
      for (size_t i = 0; i < filler; ++i) put_byte(im, 'z');
      const std::string out = translate_text(text);
      if (out != reference) {
        EXPECT_EQ(hex(out), hex(reference)) << "with " << filler << " bytes before";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace importer
