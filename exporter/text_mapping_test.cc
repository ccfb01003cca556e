// The meaning of each part of a document for the export, pinned on the
// librevenge calls the mapping makes: one small version-10 document per
// row, and the calls that must appear for it, in order.
#include "exporter/text_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exporter/read_parts.h"
#include "exporter/recording_interface.h"
#include "format/format.h"
#include "tests/document_builder.h"

namespace exporter {
namespace {

using test_support::Bytes;
namespace h = format::header;

// The parts of a test document that a row may vary; current_document supplies the rest. The rows
// fill it by position, so the order of the fields is the order of the braces in the table.
struct Fixture {
  // Pairs of an offset in the header block and the byte to put there. Offsets not named keep their
  // version-10 default, and many expected numbers rest on those defaults, such as left margin 5
  // and right margin 65.
  std::vector<std::pair<size_t, uint8_t>> header_changes;
  std::vector<std::string> header_lines;
  std::vector<std::string> footer_lines;
  Bytes body;
};

Bytes current_document(const Fixture& f) {
  Bytes block(format::VERSION10_DEFAULTS, format::VERSION10_DEFAULTS + format::HEADER_BLOCK_SIZE);
  // The changes go in before the check word is set, so that the word is made from the block as the
  // row wants it.
  for (auto [offset, value] : f.header_changes) block[offset] = value;
  format::set_check_word(block.data(), format::VERSION_CURRENT);
  // The records stand in the order the reader meets them: header block, header lines, footer
  // lines, the 0xFE and 0xE0 records, then the body. The last zero byte closes the document, so a
  // row's body does not bring its own.
  return test_support::cat({test_support::header_record(block),
                            test_support::new_lines_record(format::CODE_HEADER_STRINGS, f.header_lines),
                            test_support::new_lines_record(format::CODE_FOOTER_STRINGS, f.footer_lines),
                            test_support::default_fe_record(), test_support::e0_record(1), f.body, {0}});
}

struct Recorded {
  bool ok = false;
  // The calls as text, one to a line, each name followed by its properties. Line ends are part of
  // it, which lets a fragment with "\n" in it demand that two calls follow each other directly.
  std::string log;
  DroppedParts dropped;
};

// Takes the same path as an export, with the recorder standing where a generator would. The
// mapping is new for each document, so no style id, pending page break or dropped count passes
// from one row to the next. Its space_calls keeps the default, true, which is why rows expect
// insertSpace.
Recorded record(const Fixture& f) {
  Bytes doc = current_document(f);
  RecordingInterface rec;
  TextMapping m;
  format::ReadFinding finding;
  Recorded r;
  r.ok = export_document(doc.data(), doc.size(), m, rec, finding);
  r.log = rec.log();
  r.dropped = m.dropped;
  return r;
}

// The format the updater writes first: right 65, left 5, single, justified.
const Bytes OPEN_DEFAULT = {format::CODE_FORMAT_BEGIN, 65, 5, 0x10, 0, 0};
// Joins codes, operands and text into the stream as it is stored, so operands must be written out
// by hand. In {CODE_SPACE_N, 5} followed by text("f"), the 5 reaches map_text as the first byte of
// the text run; map_text skips it, and only "f" is put.
Bytes body(std::initializer_list<Bytes> parts) { return test_support::cat(parts); }
Bytes text(const std::string& t) { return test_support::text_bytes(t); }

// One case of the table. `what` is printed with a failure, since the rows share a single test and
// nothing else would tell which one failed.
struct Row {
  const char* what;
  Fixture fixture;
  // Other calls may stand between two fragments, so a row shows that something is absent only by
  // what one fragment spans: "insertText \"abc\"" proves that the dropped codes left nothing
  // between the letters, and a "\n" after the last property proves that no more properties follow.
  std::vector<std::string> calls;  // fragments that must appear in this order
};

const std::vector<Row>& rows() {
  // Columns count from 1, so left margin 10 is 0.9 inch. Spacing 0x21 holds two things: the high
  // half, 2, gives 200%, and a low half that is not 0 gives ragged right. The indent is stored low
  // byte first: 0xFB 0xFF is -5 columns, or -0.5 inch. Tab stops are measured from the left
  // margin, so column 10 with margin 5 is 0.5 inch. A header line over columns 5 to 65 is 61
  // columns wide, which puts its right tab at 6.1 and its centre tab at 3.05.
  static const std::vector<Row> table = {
      {"page: 66 lines at 6 per inch, margins in lines, page offset in columns",
       {{{h::page_offset, 10}, {h::top_margin, 3}, {h::bottom_margin, 6}}, {}, {}, body({OPEN_DEFAULT, text("a")})},
       {"openPageSpan fo:margin-bottom=1.0000in fo:margin-left=1.0000in fo:margin-right=1.0000in "
        "fo:margin-top=0.5000in fo:page-height=11.0000in fo:page-width=8.5000in"}},
      {"page: 8 lines per inch and 12 characters per inch; type size follows the pitch",
       {{{h::line_height, 2}, {h::pitch, 2}, {h::page_length, 88}, {h::page_offset, 12}, {h::right_margin, 78}},
        {}, {}, body({OPEN_DEFAULT, text("a")})},
       {"fo:margin-bottom=0.7500in fo:margin-left=1.0000in fo:margin-right=1.0000in fo:margin-top=0.5000in "
        "fo:page-height=11.0000in",
        "fo:margin-left=0.3333in fo:margin-right=1.0833in", "openSpan fo:font-size=10.0000pt"}},
      {"paragraph format: margins, indent, double spacing, ragged right",
       {{}, {}, {}, body({{format::CODE_FORMAT_BEGIN, 60, 10, 0x21, 5, 0}, text("a")})},
       {"openParagraph fo:line-height=200.0000% fo:margin-bottom=0.0000in fo:margin-left=0.9000in "
        "fo:margin-right=0.5000in fo:margin-top=0.0000in fo:text-align=left fo:text-indent=0.5000in"}},
      {"paragraph format: a hanging indent, justified",
       {{}, {}, {}, body({{format::CODE_FORMAT_BEGIN, 65, 10, 0x10, 0xFB, 0xFF}, text("a")})},
       {"fo:margin-left=0.9000in", "fo:text-align=justify fo:text-indent=-0.5000in"}},
      {"text outside any format has the header block's default format",
       {{{h::left_margin, 3}}, {}, {}, body({{format::CODE_FORMAT_BEGIN, 60, 10, 0x10, 0, 0}, text("a"),
                                             {format::CODE_HARD_RETURN, format::CODE_FORMAT_END, 60, 10, 0x10, 0, 0},
                                             text("b")})},
       {"fo:margin-left=0.9000in", "insertText \"a\"", "closeParagraph", "fo:margin-left=0.2000in",
        "insertText \"b\""}},
      {"attributes: bold, underline, strike-out, subscript, superscript, each in its own span",
       {{}, {}, {}, body({OPEN_DEFAULT, {format::CODE_ATTRIBUTES, 0x20}, text("b"), {format::CODE_ATTRIBUTES, 0x40},
                          text("u"), {format::CODE_ATTRIBUTES, 0x04}, text("s"), {format::CODE_ATTRIBUTES, 0x02},
                          text("x"), {format::CODE_ATTRIBUTES, 0x03}, text("y"), {format::CODE_ATTRIBUTES, 0x60},
                          text("z"), {format::CODE_ATTRIBUTES, 0x00}, text("n")})},
       {"fo:font-weight=bold", "insertText \"b\"", "closeSpan",
        "style:text-underline-style=solid style:text-underline-type=single", "insertText \"u\"",
        "style:text-line-through-style=solid style:text-line-through-type=single", "insertText \"s\"",
        "style:text-position=sub 58%", "insertText \"x\"", "style:text-position=super 58%", "insertText \"y\"",
        "fo:font-weight=bold style:font-name=Courier New style:text-underline-style=solid", "insertText \"z\"",
        "openSpan fo:font-size=12.0000pt style:font-name=Courier New\n", "insertText \"n\""}},
      {"word spaces: 0xE4 to 0xE7 and 0xFA with its count byte are one space each",
       {{}, {}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_SPACE}, text("b"), {format::CODE_SPACE_1}, text("c"),
                          {format::CODE_SPACE_2}, text("d"), {format::CODE_SPACE_3}, text("e"),
                          {format::CODE_SPACE_N, 5}, text("f")})},
       {"insertText \"a b c d e f\""}},
      {"spaces: a space after a space or at a line's start is a space of its own, which readers of the "
       "output keep; a soft return that begins a paragraph adds none",
       {{}, {"  Title"}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_HARD_RETURN, format::CODE_SOFT_RETURN},
                                  text(" b"), {format::CODE_SPACE, format::CODE_SPACE}, text("c")})},
       {"openHeader", "openSpan", "insertSpace\ninsertSpace\ninsertText \"Title\"", "closeHeader",
        "insertText \"a\"", "closeParagraph", "openSpan", "insertSpace\ninsertText \"b \"\ninsertSpace\ninsertText \"c\""}},
      {"soft return: the line reflows, with a space only where the words need one",
       {{}, {}, {}, body({OPEN_DEFAULT, text("one"), {format::CODE_SOFT_RETURN}, text("two"), {format::CODE_SPACE},
                          {format::CODE_SOFT_RETURN}, text("well-"), {format::CODE_SOFT_RETURN}, text("known hy"),
                          {format::CODE_SOFT_HYPHEN, format::CODE_SOFT_RETURN}, text("phen")})},
       {"insertText \"one two well-known hy\xC2\xADphen\""}},
      {"soft return after a hyphen whose letter stands before a code: the word stays joined",
       {{}, {}, {}, body({OPEN_DEFAULT, text("well"), {format::CODE_ATTRIBUTES, 0}, text("-"),
                          {format::CODE_SOFT_RETURN}, text("known")})},
       {"insertText \"well-known\""}},
      {"hard return ends a paragraph; an empty one stays",
       {{}, {}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_HARD_RETURN, format::CODE_HARD_RETURN}, text("b"),
                          {format::CODE_HARD_RETURN}})},
       {"insertText \"a\"", "closeParagraph\nopenParagraph", "closeParagraph\nopenParagraph", "insertText \"b\""}},
      {"page break: the next paragraph begins a page, also inside a paragraph and twice in a row",
       {{}, {}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_HARD_RETURN, format::CODE_PAGE_BREAK}, text("b"),
                          {format::CODE_PAGE_BREAK}, text("c"), {format::CODE_PAGE_BREAK, format::CODE_PAGE_BREAK},
                          text("d")})},
       {"insertText \"a\"", "fo:break-before=page", "insertText \"b\"", "closeParagraph", "fo:break-before=page",
        "insertText \"c\"", "closeParagraph", "fo:break-before=page", "closeParagraph", "fo:break-before=page",
        "insertText \"d\""}},
      {"soft hyphens 0xE9 and 0xEA: U+00AD",
       {{}, {}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_SOFT_HYPHEN}, text("b"),
                          {format::CODE_SOFT_HYPHEN_EA}, text("c")})},
       {"insertText \"a\xC2\xAD" "b\xC2\xAD" "c\""}},
      {"tab: a tab at the paragraph's stops, the document's table measured from its left margin",
       {{}, {}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_TAB, 10}, text("b")})},
       {"style:tab-stops=[style:position=0.5000in style:type=left|style:position=1.5000in style:type=left|"
        "style:position=2.5000in style:type=left|style:position=3.5000in style:type=left|"
        "style:position=4.5000in style:type=left]",
        "insertText \"a\"", "insertTab", "insertText \"b\""}},
      {"header and footer lines: %C centres (at a centre tab when the line has a right part), %R aligns right, "
       "%D date, %P page number, %% a percent sign; the header and footer margins as space beside the text",
       {{{h::header_margin, 2}, {h::footer_margin, 3}}, {"%CTitle%R%D", "", "second"},
        {"", "Page %P", "100%% sure", "", ""}, body({OPEN_DEFAULT, text("a")})},
       {"openHeader librevenge:occurrence=all", "fo:margin-bottom=0.0000in", "fo:text-align=left",
        "style:position=3.0500in style:type=center|style:position=6.1000in style:type=right", "insertTab",
        "insertText \"Title\"", "insertTab",
        "insertField librevenge:field-type=text:date", "closeParagraph\nopenParagraph",
        "closeParagraph\nopenParagraph fo:margin-bottom=0.3333in", "insertText \"second\"", "closeHeader", "openFooter",
        "openParagraph fo:margin-bottom=0.0000in fo:margin-left=0.4000in fo:margin-right=0.0000in "
        "fo:margin-top=0.5000in",
        "closeParagraph\nopenParagraph fo:margin-bottom=0.0000in fo:margin-left=0.4000in fo:margin-right=0.0000in "
        "fo:margin-top=0.0000in",
        "insertText \"Page \"", "insertField librevenge:field-type=text:page-number style:num-format=1",
        "insertText \"100% sure\"", "closeParagraph\ncloseFooter"}},
      {"header and footer lines stand in the columns of the body's text outside any format: the default "
       "format's margins, counted from the page offset",
       {{{h::page_offset, 10}, {h::left_margin, 3}, {h::right_margin, 60}}, {"%RHead"}, {"Foot"}, text("a")},
       {"openPageSpan fo:margin-bottom=1.0000in fo:margin-left=1.0000in fo:margin-right=1.5000in",
        "openHeader", "openParagraph fo:margin-bottom=0.0000in fo:margin-left=0.2000in fo:margin-right=0.0000in",
        "style:tab-stops=[style:position=5.8000in style:type=right]", "openFooter",
        "openParagraph fo:margin-bottom=0.0000in fo:margin-left=0.2000in fo:margin-right=0.0000in",
        "closeFooter", "openParagraph fo:line-height=100.0000% fo:margin-bottom=0.0000in fo:margin-left=0.2000in "
        "fo:margin-right=0.0000in", "insertText \"a\""}},
      {"%D: date style 1 or 2 gives the date in figures, month first",
       {{{h::date_style, 2}}, {"%D"}, {}, body({OPEN_DEFAULT, text("a")})},
       {"insertField librevenge:field-type=text:date librevenge:format=[librevenge:value-type=month "
        "number:style=long|librevenge:text=/ librevenge:value-type=text|librevenge:value-type=day "
        "number:style=long|librevenge:text=/ librevenge:value-type=text|librevenge:value-type=year "
        "number:style=long] librevenge:value-type=date"}},
      {"%D: date style 3 writes the month out",
       {{{h::date_style, 3}}, {"%D"}, {}, body({OPEN_DEFAULT, text("a")})},
       {"insertField librevenge:field-type=text:date librevenge:format=[librevenge:value-type=month "
        "number:style=long number:textual=true|librevenge:text=  librevenge:value-type=text|"
        "librevenge:value-type=day|librevenge:text=,  librevenge:value-type=text|librevenge:value-type=year "
        "number:style=long] librevenge:value-type=date"}},
      {"alternate header sets: the first for odd pages, the second for even ones",
       {{{h::header_options, format::OPTION_ALTERNATE_SETS}}, {"odd", "", "", "", "", "even"}, {},
        body({OPEN_DEFAULT, text("a")})},
       {"librevenge:occurrence=odd", "insertText \"odd\"", "closeHeader", "librevenge:occurrence=even",
        "insertText \"even\"", "closeHeader"}},
      {"text bytes: code page 437, control bytes left out",
       {{}, {}, {}, body({OPEN_DEFAULT, {'c', 'a', 'f', 0x82, 0x07, ' ', 0x9B}})},
       {"insertText \"caf\xC3\xA9 \xC2\xA2\""}},
      {"codes without a meaning are left out: the text around them joins",
       {{}, {}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_E8}, text("b"), {format::CODE_F7, 9}, text("c")})},
       {"insertText \"abc\""}},
  };
  return table;
}

// Searches each row's log with a position that only moves forward, so the fragments must be found
// in the order listed.
TEST(TextMappingTest, EachPartBecomesItsCalls) {
  for (const Row& row : rows()) {
    Recorded r = record(row.fixture);
    // An expectation that does not stop the test: the log is still searched, and the remaining
    // rows still run.
    EXPECT_TRUE(r.ok) << row.what;
    size_t at = 0;
    for (const std::string& fragment : row.calls) {
      if (fragment.empty()) continue;
      size_t found = r.log.find(fragment, at);
      if (found == std::string::npos) {
        ADD_FAILURE() << row.what << ": no \"" << fragment << "\" after offset " << at << " in:\n" << r.log;
        // The later fragments are searched from where this one ended, so without that place their
        // results would mean nothing.
        break;
      }
      // Moving past the whole match makes a repeated fragment need a further occurrence: the page
      // break row lists "fo:break-before=page" four times and needs it four times in the log.
      at = found + fragment.size();
    }
  }
}

TEST(TextMappingTest, DroppedPartsAreCountedAndListed) {
  // Two kinds of operand follow dropped codes here: the 9 after 0xF7 is a control byte value, and
  // the 86 bytes after 0xFD are printable. If either were taken for text, it would show in a
  // different place, so the two checks below are both needed.
  Fixture f{{}, {}, {}, body({OPEN_DEFAULT, text("a"), {format::CODE_E8, format::CODE_E8}, {0x01},
                              {format::CODE_F7, 9, format::CODE_FD_BLOCK}, Bytes(86, 'x'), text("b")})};
  Recorded r = record(f);
  // The codes come in ascending order with the control bytes last. The count of 1 is the 0x01
  // alone; had the operand 9 been read as text, it would be 2.
  EXPECT_EQ(r.dropped.listing(), "0xE8 x2, 0xF7 x1, 0xFD x1, 1 control bytes");
  EXPECT_EQ(r.log.find("xxx"), std::string::npos) << "an operand became text";
}

TEST(TextMappingTest, CallsAreBalancedWhateverTheBody) {
  // A format or attribute change mid-paragraph, a tab before any text, a
  // body that ends inside a paragraph: every open call has its close.
  Fixture f{{}, {}, {}, body({{format::CODE_TAB, 10, format::CODE_ATTRIBUTES, 0x20}, text("a"),
                              {format::CODE_FORMAT_BEGIN, 60, 10, 0x10, 0, 0}, text("b"),
                              {format::CODE_PAGE_BREAK}})};
  // The tab opens a paragraph and a plain span. The bold attribute closes that span, and "a" opens
  // a new one, which "b" shares because the new format waits for the next paragraph. The page
  // break closes the paragraph, and end_document then writes an empty one for the last page.
  Recorded r = record(f);
  // Counts plain substrings, which works because the names do not contain each other:
  // "openPageSpan" has no "openSpan" in it, nor "closePageSpan" a "closeSpan".
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = r.log.find(what); at != std::string::npos; at = r.log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("openParagraph"), count("closeParagraph"));
  EXPECT_EQ(count("openSpan"), count("closeSpan"));
  // A page break is a property of the next paragraph and not a new page span, so one span covers
  // the document even with a break in the body.
  EXPECT_EQ(count("openPageSpan"), 1u);
  // The two calls must stand next to each other, so nothing is written between the end of the page
  // span and the end of the document.
  EXPECT_NE(r.log.find("closePageSpan\nendDocument\n"), std::string::npos);
}

}  // namespace
}  // namespace exporter
