/*
 * Turns the text of the Always list into rules and back, and gives access to the state behind the
 * shelf and rules locks. Reading runs from the file through read_always_rules, which puts each
 * record through read_rule, and ends in an empty list when any step fails. Writing gives the
 * object form that the same reader accepts. signal_state() creates the one shared object, while
 * find_signal_state() only looks it up and never creates it.
 */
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

std::string always_rules_path() { return data_file("approve-always.json"); }

std::optional<std::vector<AlwaysRule>> read_always_rules(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  auto value = parse_json_strict(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<AlwaysRule> rules;
  for (const auto& record : *value) {
    auto rule = read_rule(record);
    // One bad record drops the good ones too: two sound rules followed by one without "tool" give
    // no list, not a list of two.
    if (!rule) return std::nullopt;
    rules.push_back(std::move(*rule));
  }
  return rules;
}

std::vector<AlwaysRule> parse_always_rules(std::string_view text) {
  return read_always_rules(text).value_or(std::vector<AlwaysRule>{});
}

std::string always_rules_text(const std::vector<AlwaysRule>& rules) {
  if (rules.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const AlwaysRule& r = rules[i];
    const std::pair<const char*, const std::string*> members[] = {
        {"agent", &r.agent}, {"cwd", &r.cwd}, {"tool", &r.tool}, {"subject", &r.subject}};
    out += "  {\n";
    for (std::size_t m = 0; m < 4; ++m) {
      out += "    \"";
      out += members[m].first;
      out += "\": " + dump_json(Json(*members[m].second));
      // Members 0 to 2 get a comma and member 3 none, because JSON allows no comma before a
      // closing brace.
      out += m + 1 < 4 ? ",\n" : "\n";
    }
    out += i + 1 < rules.size() ? "  },\n" : "  }\n";
  }
  return out + "]";
}

std::vector<AlwaysRule> load_always_rules(std::string_view path) {
  auto text = platform::read_text_file(path, kAlwaysFileMaxBytes);
  if (!text) return {};
  return parse_always_rules(*text);
}

void SignalState::set_shelf_callback(ShelfCallback callback) {
  std::lock_guard lock(shelf_mutex_);
  shelf_ = std::move(callback);
}

ShelfCallback SignalState::shelf_callback() const {
  std::lock_guard lock(shelf_mutex_);
  // The copy made under the lock shares ownership, so a caller can run the function after the lock
  // is released, even if another thread sets a new one meanwhile.
  return shelf_;
}

// Path and rules change under one lock, so always() cannot return the path of one slot with the
// rules of another.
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
    // The release pairs with the acquire in find_signal_state(): a thread that sees the pointer
    // also sees the finished object.
    g_created.store(s, std::memory_order_release);
    return s;
  }();
  return *state;
}

SignalState* find_signal_state() { return g_created.load(std::memory_order_acquire); }

}  // namespace velmoth
