// The signal channel's process-wide state, as far as the start of the program fills it: the
// shelf callback slot and the always-allow slot (the path of approve-always.json and its rules),
// each behind its own lock; and the always-allow rules' reader with the text test they pass.
// The channel itself (pipe, listener, asks) comes with the agent subsystem.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

// One always-allow rule: an agent's command (`subject`) with `tool` in folder `cwd` is allowed
// without asking.
struct AlwaysRule {
  std::string agent;
  std::string cwd;
  std::string tool;
  std::string subject;
  bool operator==(const AlwaysRule&) const = default;
};

// U+00AD, U+034F, U+061C, U+115F, U+1160, U+180E, U+2800, U+3164, U+FEFF, U+FFA0, U+200B-U+200F,
// U+2028-U+202E, U+2060-U+2064, U+2066-U+206F, U+FE00-U+FE0F, U+FFF9-U+FFFB, U+E0000-U+E0FFF.
bool is_invisible_char(char32_t c);
// At most 1,000 characters (Unicode scalar values) of UTF-8, no control character (U+0000 to
// U+001F, U+007F to U+009F) but tab and line feed, and no invisible character.
bool is_clean_text(std::string_view text);

// approve-always.json in the data folder.
std::string always_rules_path();
// The text of approve-always.json as a list: leading byte-order marks cut, then a JSON array
// whose records are objects with the string members agent, cwd, tool and subject (others
// ignored) or arrays of exactly those four strings in that order. A missing or repeated
// member, a value that is not a string, or any other fault makes the whole list empty.
std::vector<AlwaysRule> parse_always_rules(std::string_view text);
// Whether a rule read from the file is kept: subject non-empty and clean, tool exactly "Bash"
// or "PowerShell", cwd non-empty and shorter than 400 characters.
bool keep_always_rule(const AlwaysRule& rule);
// The kept rules of the file at `path`, in file order; empty when it cannot be read.
std::vector<AlwaysRule> load_always_rules(std::string_view path);

using ShelfCallback = std::shared_ptr<const std::function<void(std::vector<std::string> paths)>>;

struct AlwaysSlot {
  std::optional<std::string> path;  // none until the rules were loaded
  std::vector<AlwaysRule> rules;
};

// Any thread; each slot has its own lock, held only while it is copied or replaced.
class SignalState {
 public:
  void set_shelf_callback(ShelfCallback callback);
  ShelfCallback shelf_callback() const;
  void set_always(AlwaysSlot slot);
  AlwaysSlot always() const;

 private:
  mutable std::mutex shelf_mutex_;
  ShelfCallback shelf_;
  mutable std::mutex always_mutex_;
  AlwaysSlot always_;
};

// The process's signal state, created on the first call.
SignalState& signal_state();
// The signal state when it has been created, else nothing (the signal commands then answer
// that the program is still starting).
SignalState* find_signal_state();

}  // namespace velmoth
