// The XML the writer makes of the generator's events: the reserved
// characters as entities, the spaces of a paragraph's text that a reader
// would fold or drop as space elements, and the content's date styles
// copied among the styles stream's automatic styles.
#include "exporter/xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace exporter {
namespace {

// One event: "<name" opens an element (with the attribute "a" set to
// `value` where one is given), "</name" closes one, anything else is text.
struct Event {
  std::string what;
  std::string value = "";
};

std::string written(const std::vector<Event>& events, XmlWriter* into = nullptr) {
  std::string xml;
  XmlWriter own(xml);
  XmlWriter& w = into ? *into : own;
  for (const Event& e : events) {
    if (e.what.rfind("</", 0) == 0) {
      w.endElement(e.what.c_str() + 2);
    } else if (e.what.rfind("<", 0) == 0) {
      librevenge::RVNGPropertyList attributes;
      if (!e.value.empty()) attributes.insert("a", e.value.c_str());
      w.startElement(e.what.c_str() + 1, attributes);
    } else {
      w.characters(librevenge::RVNGString(e.what.c_str()));
    }
  }
  w.endDocument();
  return w.xml;
}

TEST(XmlWriter, TextAndAttributes) {
  struct Row {
    const char* what;
    std::vector<Event> events;
    std::string xml;
  };
  const Row rows[] = {
      {"reserved characters, in text and in attributes",
       {{"<x", "a&b<c>\"d'"}, {"1 < 2 & \"q\" 'p' >"}, {"</x"}},
       "<x a=\"a&amp;b&lt;c&gt;&quot;d&apos;\">1 &lt; 2 &amp; &quot;q&quot; &apos;p&apos; &gt;</x>"},
      {"an empty element closes itself", {{"<x"}, {"</x"}}, "<x/>"},
      {"outside a paragraph spaces stay as they are", {{"<x"}, {"  a  b"}, {"</x"}}, "<x>  a  b</x>"},
      {"in a paragraph: spaces at its start, a run of them, one between words",
       {{"<text:p"}, {"  a   b c"}, {"</text:p"}},
       "<text:p><text:s text:c=\"2\"/>a <text:s text:c=\"2\"/>b c</text:p>"},
      {"a span keeps the paragraph's run of spaces going",
       {{"<text:h"}, {"a "}, {"<text:span"}, {" b"}, {"</text:span"}, {"</text:h"}},
       "<text:h>a <text:span><text:s/>b</text:span></text:h>"},
      {"a space after a tab or a line break is folded, after a field it is not",
       {{"<text:p"}, {"<text:tab"}, {"</text:tab"}, {" a"}, {"<text:line-break"}, {"</text:line-break"}, {" b"},
        {"<text:page-number"}, {"1"}, {"</text:page-number"}, {" c"}, {"</text:p"}},
       "<text:p><text:tab/><text:s/>a<text:line-break/><text:s/>b<text:page-number>1</text:page-number> c</text:p>"},
      {"a UTF-8 sequence cut off at the end of the text is left out",
       {{"<x"}, {"\xC3\xA9\xE2\x82"}, {"</x"}}, "<x>\xC3\xA9</x>"},
  };
  for (const Row& r : rows) EXPECT_EQ(written(r.events), r.xml) << r.what;
}

TEST(XmlWriter, DateStylesReachTheStylesStream) {
  std::string content, styles, dates;
  XmlWriter c(content);
  c.date_styles_out = &dates;
  written({{"<office:automatic-styles"}, {"<number:date-style", "N1"}, {"<number:year"}, {"</number:year"},
           {"</number:date-style"}, {"<style:style"}, {"</style:style"}, {"</office:automatic-styles"}},
          &c);
  EXPECT_EQ(dates, "<number:date-style a=\"N1\"><number:year/></number:date-style>");
  XmlWriter s(styles);
  s.date_styles_in = &dates;
  EXPECT_EQ(written({{"<office:automatic-styles"}, {"<style:page-layout"}, {"</style:page-layout"},
                     {"</office:automatic-styles"}},
                    &s),
            "<office:automatic-styles>" + dates + "<style:page-layout/></office:automatic-styles>");
}

}  // namespace
}  // namespace exporter
