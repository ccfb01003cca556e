// Test fixture of the WordStar translation: an importer on the in-memory
// disk with the built-in header block, an open output file, and a main
// input holding the test's bytes, read paragraph by paragraph by the real
// reader.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "importer/importer_state.h"
#include "importer/translation.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"

namespace importer {

using namespace std::string_literals;
using namespace std::string_view_literals;

// An importer on the in-memory disk at the start of a conversion: work
// areas, the built-in header block, and "out.doc" open for the output.
inline void start_test_conversion(Importer& im) {
  im.fs = &platform::memory_file_system();
  obtain_work_areas(im);
  std::memcpy(im.header_block, header_template, sizeof im.header_block);
  reset_document_state(im);
  im.output_name = "out.doc";
  im.output_handle = platform::open_memory_output("out.doc");
}

struct TranslationFixture : ::testing::Test {
  Importer im;
  std::string console;
  std::string answers;

  void SetUp() override {
    im = Importer();
    platform::reset_memory_disk();
    platform::console_redirect(&console, &answers);
    start_test_conversion(im);
    // The starting format of the built-in header block, as at the first
    // paragraph; most tests look at a later paragraph.
    im.first_paragraph = false;
    im.current_format = {65, 1, 0x10, 0};
  }
  void TearDown() override {
    release_work_areas(im);
    platform::console_redirect(nullptr, nullptr);
  }

  // A fresh importer, for the next row of a table.
  void fresh() {
    TearDown();
    console.clear();
    answers.clear();
    SetUp();
  }

  void answer(const std::string& keys) {
    answers = keys;
    platform::console_redirect(&console, &answers);
  }

  // Makes `input` the main input and reads its first paragraph (or dot line).
  void open_input(std::string_view input) {
    platform::put_memory_file("in.ws", {input.begin(), input.end()});
    ASSERT_TRUE(push_input(im, "in.ws"));
    read_paragraph(im);
  }

  // Everything written to the output so far, buffered bytes included.
  std::string written() {
    std::vector<uint8_t> bytes = platform::memory_file_bytes("out.doc");
    bytes.insert(bytes.end(), im.output_block, im.output_block + im.output_count);
    return {bytes.begin(), bytes.end()};
  }

  // Analyses and translates the paragraph in the buffer; returns its bytes.
  std::string translate_current() {
    size_t before = written().size();
    analyse_layout(im);
    translate_paragraph(im);
    return written().substr(before);
  }

  // The body bytes of the first paragraph of `input`.
  std::string translate(std::string_view input) {
    open_input(input);
    return translate_current();
  }

  // The same, with the open format set to the paragraph's own layout first,
  // so that only its text is written.
  std::string translate_text(std::string_view input) {
    open_input(input);
    analyse_layout(im);
    const ParagraphLayout& l = im.layout;
    auto byte = [](int v) { return static_cast<uint8_t>(v > 255 ? 255 : v); };
    im.current_format = {byte(l.right_margin), byte(l.left_margin), l.spacing, l.indent};
    size_t before = written().size();
    translate_paragraph(im);
    return written().substr(before);
  }
};

// Byte strings are shown in hexadecimal when a comparison fails.
inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace importer
