/*
 * Keeps the two AI switches on disk and tells the Claude usage thread when its switch is written.
 * A change loads ai.json, sets one switch and saves, all under one lock, then raises a refresh
 * flag and a wake token that the thread takes in its next wait. A caller that does its own load
 * and save must hold connections_lock() across both.
 */
#include "services/ai_settings.hpp"

#include "core/data_folder.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kFileName = "ai.json";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// ai.json holds two switches; anything near this size is not one.
constexpr std::size_t kMaxAiJsonBytes = 64 * 1024;
// Another tool's settings or credentials file.
constexpr std::size_t kMaxHomeJsonBytes = 4u << 20;

std::string_view skip_boms(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

}  // namespace

AiSettings load_ai_settings() {
  // Both accepted shapes are reduced to the array form, which the same parser reads back below:
  // {"codex":true} becomes [false,true].
  const JsonCheck check = [](std::string_view text) -> std::optional<Json> {
    auto s = parse_ai_settings(text);
    if (!s) return std::nullopt;
    return Json::array({s->claude, s->codex});
  };
  const Json v = load_json(kFileName, check, Json::array({false, false}));
  return parse_ai_settings(dump_json(v)).value_or(AiSettings{});
}

AiSettings read_ai_settings_file() {
  auto bytes = platform::read_file(data_file(kFileName), kMaxAiJsonBytes);
  if (!bytes) return {};
  return parse_ai_settings(skip_boms(*bytes)).value_or(AiSettings{});
}

std::expected<void, std::string> save_ai_settings(const AiSettings& s) {
  auto saved = save_json(data_file(kFileName), ai_settings_text(s));
  if (!saved) return std::unexpected(saved.error().message);
  return {};
}

bool* ai_switch_for(AiSettings& s, std::string_view id) {
  if (id == "claude") return &s.claude;
  if (id == "codex") return &s.codex;
  return nullptr;
}

std::expected<void, std::string> set_ai_setting(std::string_view key, bool on) {
  {
    // Held from load to save; otherwise two callers could both load false/false and the later save
    // would undo the earlier switch.
    std::lock_guard lock(connections_lock());
    AiSettings s = load_ai_settings();
    bool* which = ai_switch_for(s, key);
    if (!which) return std::unexpected(std::string("Unknown AI setting"));
    *which = on;
    if (auto saved = save_ai_settings(s); !saved) return saved;
  }
  // Comes after the save and outside the lock, so the woken thread finds the new value in the
  // file.
  if (key == "claude") claude_usage_wake().refresh();
  return {};
}

std::mutex& connections_lock() {
  static std::mutex m;
  return m;
}

void ClaudeUsageWake::refresh() {
  // The flag goes first: a thread woken before it was set would take the wake for a plain timeout.
  refresh_.store(true);
  unpark();
}

void ClaudeUsageWake::unpark() {
  {
    std::lock_guard lock(mutex_);
    token_ = true;
  }
  cv_.notify_all();
}

// Several wakes before a wait count as one, and the predicate sends spurious wakeups back to
// waiting.
void ClaudeUsageWake::park(std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock lock(mutex_);
  if (timeout)
    cv_.wait_for(lock, *timeout, [this] { return token_; });
  else
    cv_.wait(lock, [this] { return token_; });
  token_ = false;
}

ClaudeUsageWake& claude_usage_wake() {
  static ClaudeUsageWake wake;
  return wake;
}

std::expected<Json, std::string> read_home_json(std::string_view relative) {
  const std::string path = home_dir(relative);
  auto bytes = platform::read_file(path, kMaxHomeJsonBytes, platform::Links::Follow);
  if (!bytes) return std::unexpected(bytes.error().message);
  return parse_json(skip_boms(*bytes), {.max_bytes = kMaxHomeJsonBytes});
}

}  // namespace velmoth
