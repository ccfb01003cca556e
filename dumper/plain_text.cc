#include "dumper/plain_text.h"

#include "dumper/cp437.h"
#include "format/format.h"

namespace dumper {

using format::BodyItem;

std::string document_text(const format::Document& doc) {
  std::string out;
  bool after_space_n = false;
  for (const BodyItem& item : doc.body) {
    if (item.kind == BodyItem::Kind::text) {
      // The byte after 0xFA is its soft-space count, not text.
      size_t start = after_space_n ? 1 : 0;
      for (size_t i = start; i < item.text.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(item.text[i]);
        if (b >= 0x20 && b != 0x7F) append_cp437(out, b);
      }
      after_space_n = false;
      continue;
    }
    after_space_n = item.code == format::CODE_SPACE_N;
    switch (item.code) {
      case format::CODE_SPACE:
      case format::CODE_SPACE_1:
      case format::CODE_SPACE_2:
      case format::CODE_SPACE_3:
      case format::CODE_SPACE_N:
        out += ' ';
        break;
      case format::CODE_TAB:
        out += '\t';
        break;
      case format::CODE_SOFT_RETURN:
        out += '\n';
        break;
      case format::CODE_HARD_RETURN:
        out += "\n\n";
        break;
      default:
        break;
    }
  }
  // Paragraphs are apart by one blank line; none trails the last one.
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace dumper
