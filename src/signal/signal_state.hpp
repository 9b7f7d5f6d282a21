// The signal channel's process-wide state: the pending signals and asks that local programs
// send and the pages answer, the rate windows, the shelf callback slot and the Always rules
// with their file (approve-always.json); and the rules' reader with the test a kept rule passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "signal/risk_flags.hpp"
#include "signal/signal_request.hpp"
#include "signal/signal_text.hpp"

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

// approve-always.json in the data folder.
std::string always_rules_path();
// The text of approve-always.json as a list: leading byte-order marks cut, then a JSON array
// whose records are objects with the string members agent, cwd, tool and subject (others
// ignored) or arrays of exactly those four strings in that order. A missing or repeated
// member, a value that is not a string, or any other fault makes the whole list empty.
std::vector<AlwaysRule> parse_always_rules(std::string_view text);
// The same, telling a damaged text (none) from an empty list.
std::optional<std::vector<AlwaysRule>> read_always_rules(std::string_view text);
// The file's text: a pretty-printed array of {"agent","cwd","tool","subject"} objects (two
// blanks per level, no line break at the end; "[]" when empty).
std::string always_rules_text(const std::vector<AlwaysRule>& rules);
// Whether Always may be offered for an ask from `label` with `flag_count` risk flags: no flag,
// not cut, a clean non-empty detail, Claude fields with the tool "Bash" or "PowerShell", a
// folder (dir, else cwd) of 1 to 399 characters, and a caller that fits the agent.
bool always_offered(std::string_view label, const SignalRequest::Ask& ask, std::size_t flag_count);
// "codex.exe" for the agent "codex"; else "node.exe" or "claude.exe".
bool is_agent_caller(std::string_view label, std::string_view agent);
bool is_agent_exe(std::string_view name);
// The rules that differ from `rule` in at least one member, in order.
std::vector<AlwaysRule> keep_other_rules(const std::vector<AlwaysRule>& rules, const AlwaysRule& rule);
// A folder for comparing: "/" as "\\", no trailing "\\", ASCII letters in small.
std::string norm_cwd(std::string_view cwd);
bool rule_matches(const AlwaysRule& rule, const ClaudeFields& claude, std::string_view detail);
// Every rule of the file at `path`, in file order; empty when it cannot be read. A rule that
// no ask could ever meet (a hand-written one for another tool, an unclean subject, a folder of
// 400 characters or more) is kept all the same: it allows nothing, since an ask is matched
// only when Always could be offered for it, and what the user wrote stays in the file.
std::vector<AlwaysRule> load_always_rules(std::string_view path);

using ShelfCallback = std::shared_ptr<const std::function<void(std::vector<std::string> paths)>>;

struct AlwaysSlot {
  std::optional<std::string> path;  // none until the rules were loaded
  std::vector<AlwaysRule> rules;
};

enum class AskAnswer : std::uint8_t { allow = 0, deny = 1, gone = 2 };
// "allow", "deny", "gone".
std::string_view ask_answer_text(AskAnswer answer);

// One ask's answer channel: any number of senders, one receiver. The receiver learns of an
// answer, or that every sender was dropped without one.
struct AnswerChannel;
class AnswerSender {
 public:
  explicit AnswerSender(std::shared_ptr<AnswerChannel> channel);
  AnswerSender(const AnswerSender& other);
  AnswerSender& operator=(const AnswerSender&) = delete;
  ~AnswerSender();
  // The first answer counts; a later one, or one nobody waits for, is dropped.
  void send(AskAnswer answer) const;

 private:
  std::shared_ptr<AnswerChannel> channel_;
};
using AnswerReceiver = std::shared_ptr<AnswerChannel>;

struct AskPoll {
  enum class Kind { answer, nothing, sender_gone };
  Kind kind = Kind::nothing;
  AskAnswer answer = AskAnswer::gone;
};
// Waits up to `wait` (250 ms on the channel) for an answer or for the last sender to go.
AskPoll ask_poll(const AnswerReceiver& receiver,
                 std::chrono::milliseconds wait = std::chrono::milliseconds(250));

// The hub's clocks, replaceable for tests: a monotonic instant and the milliseconds since 1970.
struct HubClock {
  std::function<std::chrono::steady_clock::time_point()> mono = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::uint64_t()> wall_ms;
};

struct PendingSignal {
  SignalRequest::Signal request;
  std::string from;
  std::uint64_t expires = 0;
};

struct PendingAsk {
  std::shared_ptr<AnswerSender> answer_sender;
  std::string ask_id;  // "a1", "a2", ...: the id the pages answer by
  SignalRequest::Ask request;
  std::string from;
  std::vector<RiskFlag> flags;
  std::chrono::steady_clock::time_point created;
  std::uint64_t created_ms = 0;
  bool via = false;    // sent through this program's own executable by `from`
  bool quiet = false;  // the agent's own terminal is in front
};

// The signal channel's shared state ("the hub"). Three locks, never two held at once: the main
// lock (pending signals and asks, the front ask's start, the rate windows, the ask counter), the
// shelf lock (the shelf callback) and the rules lock (the Always rules and their file). Every
// change of the pending lists calls the listener, outside the locks, with the "signals" payload:
// {"signals":[{id,title,value,state,link,from,expires}],"asks":[{id,title,detail,from,via,allow,
// deny,created,deadline,cut,long,flags,quiet,claude,always}]}. Any thread.
class SignalState {
 public:
  void set_shelf_callback(ShelfCallback callback);
  ShelfCallback shelf_callback() const;
  void set_always(AlwaysSlot slot);
  AlwaysSlot always() const;

  // Set once, before the channel starts.
  void set_listener(std::function<void(const Json& payload)> listener);
  void set_clock(HubClock clock);

  // Limits: 20 signals ("too many signals" for a new id past them; a known id is replaced in
  // place), 8 asks ("too many asks").
  std::expected<void, std::string> add_signal(SignalRequest::Signal request, std::string from);
  void clear_signal(std::string_view id);
  // The new ask's id ("a" and a counter that refused asks do not use up) and its answer channel.
  std::expected<std::pair<std::string, AnswerReceiver>, std::string> add_ask(SignalRequest::Ask request,
                                                                             std::string from, bool via,
                                                                             bool quiet);
  void withdraw_ask(std::string_view ask_id);
  // A "moved" request: the session's asks (only those of `key` when given) are answered gone.
  void withdraw_session_asks(std::string_view session, const std::optional<std::string>& key);
  // The channel stopped: every signal goes, every ask is answered gone; one notification.
  void clear_pending();
  // The "signals" payload of the pending items (expired signals are dropped first).
  Json hub_view();
  void notify_hub();
  // One-second windows: true while the key's window holds at most `limit` requests (refused
  // ones count too).
  bool rate_allow(std::uint64_t key, std::uint32_t limit);

  // `signal_answer`: "That request is no longer waiting", "Always is not offered for this
  // request", "Too soon after it appeared" (an allow within 400 ms of the ask's arrival or of its
  // becoming the front ask). False when the Always rule could not be saved (the agent is still
  // allowed).
  std::expected<bool, std::string> answer(std::string_view ask_id, bool allow, bool always);
  // `signal_dismiss`: the signal of that id goes, the ask of that id is answered gone.
  void dismiss(std::string_view id);
  // The link of the pending signal `id`, when it has one that passes check_link.
  std::optional<std::string> signal_link(std::string_view id);

  // Reads the rules of `path` (see load_always_rules); a file that exists but cannot be read
  // or is not a rules list is moved aside (logged) and the list starts empty. The file's size
  // and time are remembered: when another process changes or removes it, the next match or
  // change reads it again first.
  void load_rules(std::string path);
  // The first rule allowing this ask from `label` (its position from 1), when Always could be
  // offered for it.
  std::optional<std::pair<std::size_t, AlwaysRule>> match_always_rule(const SignalRequest::Ask& ask,
                                                                      std::string_view label);
  // Stores the ask's rule unless one already allows it; false when the file could not be
  // written (the rule is then dropped and the failure logged).
  bool add_always_rule(const PendingAsk& ask);
  // Removes every rule equal to `rule` and writes the file (also when none was removed);
  // "Could not save the Always list: ..." on failure.
  std::expected<void, std::string> remove_always_rule(const AlwaysRule& rule);
  std::vector<AlwaysRule> rules();

 private:
  struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> time;
    bool operator==(const FileStamp&) const = default;
  };
  struct RateWindow {
    std::chrono::steady_clock::time_point start;
    std::uint32_t count = 0;
  };
  void update_front(const std::optional<std::string>& before);
  void refresh_rules_locked();
  void read_rules_locked();
  std::expected<void, std::string> save_rules_locked(const std::vector<AlwaysRule>& rules);
  FileStamp stamp_locked() const;
  std::uint64_t wall_ms() const;

  mutable std::mutex shelf_mutex_;
  ShelfCallback shelf_;
  mutable std::mutex always_mutex_;
  AlwaysSlot always_;
  FileStamp rules_stamp_;

  std::function<void(const Json&)> listener_;
  HubClock clock_;
  std::mutex mutex_;
  std::vector<PendingSignal> signals_;
  std::vector<PendingAsk> asks_;
  std::optional<std::chrono::steady_clock::time_point> front_since_;
  std::map<std::uint64_t, RateWindow> rates_;
  std::uint64_t ask_counter_ = 0;
};
using SignalHub = SignalState;

// The process's signal state, created on the first call.
SignalState& signal_state();
// The signal state when it has been created, else nothing (the signal commands then answer
// that the program is still starting).
SignalState* find_signal_state();

}  // namespace velmoth
