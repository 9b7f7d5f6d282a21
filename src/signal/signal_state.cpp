#include "signal/signal_state.hpp"

#include <atomic>

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"

namespace velmoth {
namespace {

// Far above any real list; a larger file is not read.
constexpr std::size_t kAlwaysFileMaxBytes = 4u << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr const char* kRuleKeys[] = {"agent", "cwd", "tool", "subject"};

std::optional<AlwaysRule> read_rule(const Json& record) {
  std::string fields[4];
  if (record.is_array()) {
    if (record.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!record[i].is_string()) return std::nullopt;
      fields[i] = record[i].get<std::string>();
    }
  } else if (record.is_object()) {
    // The strict reader has already refused repeated members.
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = record.find(kRuleKeys[i]);
      if (it == record.end() || !it->is_string()) return std::nullopt;
      fields[i] = it->get<std::string>();
    }
  } else {
    return std::nullopt;
  }
  return AlwaysRule{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3])};
}

}  // namespace

bool is_invisible_char(char32_t c) {
  switch (c) {
    case 0x00AD:
    case 0x034F:
    case 0x061C:
    case 0x115F:
    case 0x1160:
    case 0x180E:
    case 0x2800:
    case 0x3164:
    case 0xFEFF:
    case 0xFFA0: return true;
    default: break;
  }
  const auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  return in(0x200B, 0x200F) || in(0x2028, 0x202E) || in(0x2060, 0x2064) || in(0x2066, 0x206F) ||
         in(0xFE00, 0xFE0F) || in(0xFFF9, 0xFFFB) || in(0xE0000, 0xE0FFF);
}

bool is_clean_text(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  const std::u32string chars = to_utf32(text);
  if (chars.size() > 1000) return false;
  for (char32_t c : chars) {
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if ((control && c != U'\t' && c != U'\n') || is_invisible_char(c)) return false;
  }
  return true;
}

std::string always_rules_path() { return data_file("approve-always.json"); }

std::vector<AlwaysRule> parse_always_rules(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  auto value = parse_json_strict(text);
  if (!value || !value->is_array()) return {};
  std::vector<AlwaysRule> rules;
  for (const auto& record : *value) {
    auto rule = read_rule(record);
    if (!rule) return {};
    rules.push_back(std::move(*rule));
  }
  return rules;
}

bool keep_always_rule(const AlwaysRule& rule) {
  return !rule.subject.empty() && is_clean_text(rule.subject) &&
         (rule.tool == "Bash" || rule.tool == "PowerShell") && !rule.cwd.empty() &&
         to_utf32(rule.cwd).size() < 400;
}

std::vector<AlwaysRule> load_always_rules(std::string_view path) {
  auto text = platform::read_text_file(path, kAlwaysFileMaxBytes);
  if (!text) return {};
  std::vector<AlwaysRule> kept;
  for (auto& rule : parse_always_rules(*text))
    if (keep_always_rule(rule)) kept.push_back(std::move(rule));
  return kept;
}

void SignalState::set_shelf_callback(ShelfCallback callback) {
  std::lock_guard lock(shelf_mutex_);
  shelf_ = std::move(callback);
}

ShelfCallback SignalState::shelf_callback() const {
  std::lock_guard lock(shelf_mutex_);
  return shelf_;
}

void SignalState::set_always(AlwaysSlot slot) {
  std::lock_guard lock(always_mutex_);
  always_ = std::move(slot);
}

AlwaysSlot SignalState::always() const {
  std::lock_guard lock(always_mutex_);
  return always_;
}

namespace {
std::atomic<SignalState*> g_created{nullptr};
}

SignalState& signal_state() {
  static SignalState* const state = [] {
    auto* s = new SignalState();  // lives until the process ends; threads may read it at exit
    g_created.store(s, std::memory_order_release);
    return s;
  }();
  return *state;
}

SignalState* find_signal_state() { return g_created.load(std::memory_order_acquire); }

}  // namespace velmoth
