#include "dumper/plain_text.h"

#include "dumper/cp437.h"
#include "format/format.h"

namespace dumper {

using format::BodyItem;

std::string document_text(const format::Document& doc) {
  std::string out;
  bool after_space_n = false;
  bool in_paragraph = false;  // something of the current paragraph is out
  bool need_blank = false;    // a paragraph with text ended: a blank line before the next
  auto put = [&](const std::string& piece) {
    if (!in_paragraph && need_blank) out += '\n';
    need_blank = false;
    in_paragraph = true;
    out += piece;
  };
  for (const BodyItem& item : doc.body) {
    if (item.kind == BodyItem::Kind::text) {
      // The byte after 0xFA is its soft-space count, not text.
      std::string piece;
      for (size_t i = after_space_n ? 1 : 0; i < item.text.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(item.text[i]);
        if (b >= 0x20 && b != 0x7F) append_cp437(piece, b);
      }
      if (!piece.empty()) put(piece);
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
        put(" ");
        break;
      case format::CODE_TAB:
        put("\t");
        break;
      case format::CODE_SOFT_RETURN:
        put("\n");
        break;
      case format::CODE_HARD_RETURN:
        // An empty paragraph is itself a blank line; blank lines before the
        // first text are left out.
        if (in_paragraph || !out.empty()) out += '\n';
        need_blank = in_paragraph;
        in_paragraph = false;
        break;
      default:
        break;
    }
  }
  if (in_paragraph && out.back() != '\n') out += '\n';
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

}  // namespace dumper
