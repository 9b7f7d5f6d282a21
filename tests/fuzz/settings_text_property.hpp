// What must hold for any text found in an agent's settings file: a text the reader refuses gives
// no value to write; a text it reads is written back in its own layout to bytes that read as the
// same value (numbers included, kept texts byte for byte) and the same layout, and writing those
// again gives the same bytes. Used by the libFuzzer target and replayed over the committed seeds
// by the agents' tests.
#pragma once

#include <string>
#include <string_view>

#include "agents/settings_text.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string settings_text_property_failure(std::string_view text) {
  const auto file = parse_settings_file(text);
  if (!file) return parse_settings_text(text) ? "the reader read a text it refused" : "";
  const std::string bytes = settings_file_bytes(*file);
  const auto again = parse_settings_file(bytes);
  if (!again) return "a written file does not read back: " + again.error();
  if (again->value != file->value) return "a written file reads as another value";
  if (again->final_newline != file->final_newline) return "the final line feed changed";
  if (again->crlf != file->crlf && bytes.find('\n') != std::string::npos) return "the line ends changed";
  if (again->indent != file->indent && bytes.find("\n" + file->indent) != std::string::npos)
    return "the indent changed";
  if (settings_file_bytes(*again) != bytes) return "writing twice gives other bytes";
  return {};
}

}  // namespace velmoth::fuzz
