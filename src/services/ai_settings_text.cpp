// The reader and the written form of ai.json: kept apart from the file work so that they build
// on their own (the fuzz target compiles them alone).
#include "services/ai_settings.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kMaxAiJsonBytes = 64 * 1024;

std::optional<AiSettings> settings_of(const Json& v) {
  AiSettings s;
  if (v.is_array()) {
    if (v.size() > 2) return std::nullopt;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_boolean()) return std::nullopt;
      (i == 0 ? s.claude : s.codex) = v[i].get<bool>();
    }
    return s;
  }
  if (!v.is_object()) return std::nullopt;
  for (const char* key : {"claude", "codex"}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    if (!it->is_boolean()) return std::nullopt;
    (std::string_view(key) == "claude" ? s.claude : s.codex) = it->get<bool>();
  }
  return s;
}

}  // namespace

std::optional<AiSettings> parse_ai_settings(std::string_view text) {
  auto v = parse_json_strict(text, {.max_bytes = kMaxAiJsonBytes});
  if (!v) return std::nullopt;
  return settings_of(*v);
}

std::string ai_settings_text(const AiSettings& s) {
  return std::string("{\n  \"claude\": ") + (s.claude ? "true" : "false") +
         ",\n  \"codex\": " + (s.codex ? "true" : "false") + "\n}";
}

}  // namespace velmoth
