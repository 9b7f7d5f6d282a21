// What must hold for any bytes another program puts on the clipboard or anyone leaves in the
// history's index: a DIB is refused or gives a PNG that decodes to its own width and height; a
// picture's name from HTML is short, bare and never the empty-name placeholder; an index that
// reads is written back to a text that reads the same. Nothing crashes or reads out of bounds
// (the fuzzer's sanitizers). Used by the libFuzzer target and replayed over the committed seeds
// by the shelf tests.
#pragma once

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "shelf/clip_formats.hpp"
#include "shelf/clip_index.hpp"
#include "shelf/shelf_record.hpp"

namespace velmoth::fuzz {

inline std::string clip_input_property_failure(std::string_view bytes) {
  if (auto png = shelf::dib_to_png(bytes)) {
    const auto back = shelf::decode_rgb_png(png->png);
    if (!back || back->w != png->w || back->h != png->h) return "a converted DIB does not decode to its size";
  }
  if (auto name = shelf::copied_picture_name(bytes)) {
    if (name->empty() || *name == "file") return "an empty picture name passed";
    if (!shelf::is_bare_file_name(*name)) return "a picture name is not a bare file name: " + *name;
    if (to_utf32(*name).size() > 60) return "a picture name is longer than 60 characters: " + *name;
    if (name->back() == '.' || name->back() == ' ') return "a picture name ends in a dot or blank: " + *name;
  }
  if (auto entries = shelf::parse_clip_index(bytes)) {
    const auto again = shelf::parse_clip_index(shelf::clip_index_text(*entries));
    if (!again || *again != *entries) return "a written index does not read back";
  }
  return {};
}

}  // namespace velmoth::fuzz
