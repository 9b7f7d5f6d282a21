// The hub's pending signals and asks, its rate windows and its Always rules (SignalState, whose
// slots signal_state.cpp holds).
#include <algorithm>
#include <condition_variable>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "signal/signal_state.hpp"

namespace velmoth {

// Shared by the senders of one ask and whoever waits for its answer; the mutex guards the other
// three fields.
struct AnswerChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<AskAnswer> answer;
  // Living AnswerSender objects. Zero with no answer set means that none can come any more, which
  // ends a wait in ask_poll.
  int senders = 0;
};

namespace {

constexpr std::size_t kMaxSignals = 20;
constexpr std::size_t kMaxAsks = 8;
constexpr std::size_t kRateTableSweep = 256;
// How long an allow is refused after an ask was created or after another ask moved to the front.
constexpr auto kAllowHold = std::chrono::milliseconds(400);
constexpr std::size_t kMaxRulesFileBytes = 4u << 20;

// Long means over 600 characters or at least 13 lines. A final newline ends the last line instead
// of opening another, so "a\nb" and "a\nb\n" both count 2. Empty text returns early because back()
// needs a character.
bool is_long_detail(std::string_view detail) {
  if (char_count(detail) > 600) return true;
  if (detail.empty()) return false;
  std::size_t lines = static_cast<std::size_t>(std::count(detail.begin(), detail.end(), '\n'));
  if (detail.back() != '\n') ++lines;
  return lines >= 13;
}

Json claude_json(const ClaudeFields& c) {
  return json_object_of({{"session", c.session},
                         {"cwd", c.cwd},
                         {"tool", c.tool},
                         {"key", c.key},
                         {"agent", c.agent},
                         {"dir", c.dir}});
}

// Needs ask.claude to be set. The folder is dir, or cwd when dir is empty; rule_matches must make
// the same choice, or a saved rule would not meet the ask it came from.
AlwaysRule rule_of(const SignalRequest::Ask& ask) {
  const ClaudeFields& c = *ask.claude;
  return {c.agent, c.dir.empty() ? c.cwd : c.dir, c.tool, ask.detail};
}

}  // namespace

std::string_view ask_answer_text(AskAnswer answer) {
  switch (answer) {
    case AskAnswer::allow: return "allow";
    case AskAnswer::deny: return "deny";
    case AskAnswer::gone: break;
  }
  return "gone";
}

AnswerSender::AnswerSender(std::shared_ptr<AnswerChannel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex);
  ++channel_->senders;
}

// Goes through the counting constructor, so a copy raises the sender count too.
AnswerSender::AnswerSender(const AnswerSender& other) : AnswerSender(other.channel_) {}

// Wakes the waiter so that ask_poll can notice the last sender leaving. The lock is a local of the
// body, so it is released before channel_ lets go of the mutex's owner.
AnswerSender::~AnswerSender() {
  std::lock_guard lock(channel_->mutex);
  --channel_->senders;
  channel_->changed.notify_all();
}

// The first answer stays and later ones are ignored, so an answer and a dismissal that cross
// cannot overwrite each other.
void AnswerSender::send(AskAnswer answer) const {
  std::lock_guard lock(channel_->mutex);
  if (!channel_->answer) channel_->answer = answer;
  channel_->changed.notify_all();
}

AskPoll ask_poll(const AnswerReceiver& receiver, std::chrono::milliseconds wait) {
  std::unique_lock lock(receiver->mutex);
  receiver->changed.wait_for(lock, wait, [&] { return receiver->answer || receiver->senders == 0; });
  // The answer is looked at before the sender count: a sender is often destroyed right after
  // sending, and its answer must still be delivered. When the wait runs out with neither, a
  // default AskPoll is returned.
  if (receiver->answer) return {AskPoll::Kind::answer, *receiver->answer};
  if (receiver->senders == 0) return {AskPoll::Kind::sender_gone, AskAnswer::gone};
  return {};
}

bool is_agent_exe(std::string_view name) { return name == "node.exe" || name == "claude.exe"; }

// Labels are compared exactly, including case. Any agent other than "codex", an empty one
// included, is expected to call from node.exe or claude.exe.
bool is_agent_caller(std::string_view label, std::string_view agent) {
  if (agent == "codex") return label == "codex.exe";
  return is_agent_exe(label);
}

// Decides whether an ask may become, or be met by, an Always rule. hub_view, answer and
// match_always_rule all use it, so a stored rule has no effect on an ask that would not be offered
// one now. The detail must be whole, not empty and without flags, because it becomes the rule's
// subject.
bool always_offered(std::string_view label, const SignalRequest::Ask& ask, std::size_t flag_count) {
  if (flag_count != 0 || ask.cut || ask.detail.empty() || !is_clean_text(ask.detail) || !ask.claude)
    return false;
  const ClaudeFields& c = *ask.claude;
  if (c.tool != "Bash" && c.tool != "PowerShell") return false;
  const std::string& folder = c.dir.empty() ? c.cwd : c.dir;
  if (folder.empty() || char_count(folder) > 399) return false;
  return is_agent_caller(label, c.agent);
}

// Drops every rule equal to the given one and keeps the order of the rest. This goes by
// AlwaysRule's own ==, not by the looser folder comparison of rule_matches.
std::vector<AlwaysRule> keep_other_rules(const std::vector<AlwaysRule>& rules, const AlwaysRule& rule) {
  std::vector<AlwaysRule> kept;
  for (const auto& r : rules)
    if (!(r == rule)) kept.push_back(r);
  return kept;
}

// Makes spellings of one folder comparable: "C:/Work/App/" and "c:\work\app" both become
// "c:\work\app". It works on the text alone and does not consult the disk.
std::string norm_cwd(std::string_view cwd) {
  std::string out(cwd);
  std::replace(out.begin(), out.end(), '/', '\\');
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return ascii_lower(out);
}

// Agent, tool and detail must be identical; only the folder is compared in normalised form. One
// extra blank in the command is enough to miss the rule.
bool rule_matches(const AlwaysRule& rule, const ClaudeFields& claude, std::string_view detail) {
  return rule.agent == claude.agent && rule.tool == claude.tool && rule.subject == detail &&
         norm_cwd(rule.cwd) == norm_cwd(claude.dir.empty() ? claude.cwd : claude.dir);
}

// ---- pending items ----

void SignalState::set_listener(std::function<void(const Json&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void SignalState::set_clock(HubClock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// Callers hold mutex_, since set_clock replaces clock_ under it. Without a wall_ms function in the
// clock, the system time is used.
std::uint64_t SignalState::wall_ms() const { return clock_.wall_ms ? clock_.wall_ms() : now_ms(); }

std::expected<void, std::string> SignalState::add_signal(SignalRequest::Signal request, std::string from) {
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = wall_ms();
    // Expired signals go first so that they do not count against the limit. A signal is over at
    // the very millisecond of its expiry.
    std::erase_if(signals_, [now](const PendingSignal& s) { return s.expires <= now; });
    // ttl is in seconds: 60 at time 1,000,000 gives 1,060,000.
    const std::uint64_t expires = now + request.ttl * 1000;
    auto same = std::find_if(signals_.begin(), signals_.end(),
                             [&](const PendingSignal& s) { return s.request.id == request.id; });
    // A known id is replaced where it stands, so an update keeps its place and succeeds even when
    // the list is full.
    if (same != signals_.end()) {
      *same = {std::move(request), std::move(from), expires};
    } else {
      if (signals_.size() >= kMaxSignals) return std::unexpected("too many signals");
      signals_.push_back({std::move(request), std::move(from), expires});
    }
  }
  // Called after the block has released mutex_, because notify_hub and hub_view lock it
  // themselves.
  notify_hub();
  return {};
}

void SignalState::clear_signal(std::string_view id) {
  std::size_t removed = 0;
  {
    std::lock_guard lock(mutex_);
    removed = std::erase_if(signals_, [id](const PendingSignal& s) { return s.request.id == id; });
  }
  if (removed != 0) notify_hub();
}

std::expected<std::pair<std::string, AnswerReceiver>, std::string> SignalState::add_ask(
    SignalRequest::Ask request, std::string from, bool via, bool quiet) {
  // The pending ask holds the sending side and the caller gets the channel to poll. Removing the
  // ask without an answer therefore shows up as sender_gone once no other sender is left.
  auto channel = std::make_shared<AnswerChannel>();
  std::string ask_id;
  {
    std::lock_guard lock(mutex_);
    if (asks_.size() >= kMaxAsks) return std::unexpected("too many asks");
    ask_id = "a" + std::to_string(++ask_counter_);
    PendingAsk ask;
    ask.answer_sender = std::make_shared<AnswerSender>(channel);
    ask.ask_id = ask_id;
    // Must come before the request is moved away on the next step.
    ask.flags = risk_flags(request.detail);
    ask.request = std::move(request);
    ask.from = std::move(from);
    // The steady time drives the allow hold; the wall time below is what the page gets.
    // front_since_ is not touched here, as created already covers a new ask.
    ask.created = clock_.mono();
    ask.created_ms = wall_ms();
    ask.via = via;
    ask.quiet = quiet;
    asks_.push_back(std::move(ask));
  }
  notify_hub();
  return std::pair{ask_id, channel};
}

// Call with mutex_ held after removing asks, passing the front id from before. With a1 and a2
// waiting, removing a1 brings a2 forward and restarts the hold; removing a2 changes nothing.
void SignalState::update_front(const std::optional<std::string>& before) {
  if (asks_.empty()) return;
  if (!before || asks_.front().ask_id != *before) front_since_ = clock_.mono();
}

void SignalState::withdraw_ask(std::string_view ask_id) {
  // Declared outside the locked block so that the removed asks, whose senders lock their channel
  // when destroyed, die after mutex_ is released. No answer is sent here.
  std::vector<PendingAsk> removed;
  {
    std::lock_guard lock(mutex_);
    const auto before = asks_.empty() ? std::nullopt : std::optional(asks_.front().ask_id);
    for (auto it = asks_.begin(); it != asks_.end();) {
      if (it->ask_id == ask_id) {
        removed.push_back(std::move(*it));
        it = asks_.erase(it);
      } else {
        ++it;
      }
    }
    update_front(before);
  }
  if (!removed.empty()) notify_hub();
}

// Without a key, all asks of the session are withdrawn; with one, only those that carry it. Unlike
// withdraw_ask, this sends "gone" to each waiter.
void SignalState::withdraw_session_asks(std::string_view session, const std::optional<std::string>& key) {
  std::vector<PendingAsk> removed;
  {
    std::lock_guard lock(mutex_);
    const auto before = asks_.empty() ? std::nullopt : std::optional(asks_.front().ask_id);
    for (auto it = asks_.begin(); it != asks_.end();) {
      const auto& c = it->request.claude;
      if (c && c->session == session && (!key || c->key == *key)) {
        removed.push_back(std::move(*it));
        it = asks_.erase(it);
      } else {
        ++it;
      }
    }
    update_front(before);
  }
  for (const auto& ask : removed) ask.answer_sender->send(AskAnswer::gone);
  if (!removed.empty()) notify_hub();
}

void SignalState::clear_pending() {
  std::vector<PendingAsk> taken;
  {
    std::lock_guard lock(mutex_);
    signals_.clear();
    taken.swap(asks_);
  }
  for (const auto& ask : taken) ask.answer_sender->send(AskAnswer::gone);
  notify_hub();
}

Json SignalState::hub_view() {
  Json signals = Json::array();
  Json asks = Json::array();
  std::lock_guard lock(mutex_);
  const std::uint64_t now = wall_ms();
  // Building the view also drops expired signals, so signals_ can change here.
  std::erase_if(signals_, [now](const PendingSignal& s) { return s.expires <= now; });
  for (const auto& s : signals_) {
    signals.push_back(json_object_of({{"id", s.request.id},
                                      {"title", s.request.title},
                                      {"value", s.request.value},
                                      {"state", s.request.state},
                                      {"link", s.request.link ? Json(*s.request.link) : Json(nullptr)},
                                      {"from", s.from},
                                      {"expires", s.expires}}));
  }
  for (const auto& a : asks_) {
    Json flags = Json::array();
    for (const auto& f : a.flags)
      flags.push_back(json_object_of({{"at", f.at}, {"len", f.len}, {"what", f.what}}));
    const auto& r = a.request;
    // The session details are shown only when the calling program fits the agent named in the
    // request; otherwise the page gets null.
    const bool show_claude = r.claude && is_agent_caller(a.from, r.claude->agent);
    asks.push_back(json_object_of({{"id", a.ask_id},
                                   {"title", r.title},
                                   {"detail", r.detail},
                                   {"from", a.from},
                                   {"via", a.via},
                                   {"allow", r.allow},
                                   {"deny", r.deny},
                                   {"created", a.created_ms},
                                   {"deadline", a.created_ms + r.timeout * 1000},
                                   {"cut", r.cut},
                                   {"long", is_long_detail(r.detail)},
                                   {"flags", std::move(flags)},
                                   {"quiet", a.quiet},
                                   {"claude", show_claude ? claude_json(*r.claude) : Json(nullptr)},
                                   {"always", always_offered(a.from, r, a.flags.size())}}));
  }
  return json_object_of({{"signals", std::move(signals)}, {"asks", std::move(asks)}});
}

void SignalState::notify_hub() {
  const Json view = hub_view();
  std::function<void(const Json&)> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  // The listener runs on a copy and without mutex_, so it may call back into this object.
  if (listener) listener(view);
}

// Counts calls per key in fixed windows of one second that start with a call, not in a sliding
// one. With a limit of 5, the sixth call inside the window is refused; refused calls are counted
// but do not prolong it.
bool SignalState::rate_allow(std::uint64_t key, std::uint32_t limit) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.mono();
  // Ended windows are cleared only once the table has grown past the threshold, which spares most
  // calls the full pass.
  if (rates_.size() > kRateTableSweep)
    std::erase_if(rates_, [now](const auto& e) { return now - e.second.start >= std::chrono::seconds(1); });
  // A new key starts at 0 because the increment below counts this call.
  auto [it, fresh] = rates_.try_emplace(key, RateWindow{now, 0});
  RateWindow& w = it->second;
  if (now - w.start >= std::chrono::seconds(1)) {
    w = {now, 1};
  } else {
    ++w.count;
  }
  return w.count <= limit;
}

// ---- page commands ----

std::expected<bool, std::string> SignalState::answer(std::string_view ask_id, bool allow, bool always) {
  PendingAsk ask;
  {
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(asks_.begin(), asks_.end(), [&](const PendingAsk& a) { return a.ask_id == ask_id; });
    if (it == asks_.end()) return std::unexpected("That request is no longer waiting");
    // The offer is checked again here instead of relying on what the page showed. Always together
    // with a denial is refused.
    if (always && (!allow || !always_offered(it->from, it->request, it->flags.size())))
      return std::unexpected("Always is not offered for this request");
    // Only allowing has to wait; a denial is taken at once. The front hold applies to whichever
    // ask is being allowed, as a change of front may have moved the list just before the click.
    if (allow) {
      const auto now = clock_.mono();
      if (now - it->created < kAllowHold || (front_since_ && now - *front_since_ < kAllowHold))
        return std::unexpected("Too soon after it appeared");
    }
    // Read before the move, since the answered ask may itself be the front one. The found iterator
    // proves that the list is not empty.
    const std::optional<std::string> before = asks_.front().ask_id;
    ask = std::move(*it);
    asks_.erase(it);
    update_front(before);
  }
  bool result = true;
  // The rule is stored before the answer goes out, and after mutex_ is released, so mutex_ and
  // always_mutex_ are not held together. If saving fails the ask is still allowed, and false tells
  // the caller that no rule was kept.
  if (always && !add_always_rule(ask)) result = false;
  ask.answer_sender->send(allow ? AskAnswer::allow : AskAnswer::deny);
  notify_hub();
  return result;
}

void SignalState::dismiss(std::string_view id) {
  // The id may belong to a signal or an ask, so both lists are tried.
  clear_signal(id);
  std::shared_ptr<AnswerSender> sender;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(asks_.begin(), asks_.end(), [&](const PendingAsk& a) { return a.ask_id == id; });
    // The copy keeps a sender alive after the lock is released, even if another thread removes the
    // ask meanwhile. "gone" is then sent before withdraw_ask, so the waiter gets an answer rather
    // than a lost sender.
    if (it != asks_.end()) sender = std::make_shared<AnswerSender>(*it->answer_sender);
  }
  if (!sender) return;
  sender->send(AskAnswer::gone);
  withdraw_ask(id);
}

std::optional<std::string> SignalState::signal_link(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(signals_.begin(), signals_.end(),
                         [&](const PendingSignal& s) { return s.request.id == id; });
  if (it == signals_.end() || !it->request.link || !check_link(*it->request.link)) return std::nullopt;
  return it->request.link;
}

// ---- Always rules ----

SignalState::FileStamp SignalState::stamp_locked() const {
  // No path and no readable file info both give the default stamp, so a file that stays absent
  // does not look changed.
  if (!always_.path) return {};
  const auto info = platform::file_info(*always_.path);
  if (!info) return {};
  return {true, info->size, info->last_write_ms};
}

void SignalState::read_rules_locked() {
  // Cleared first, so a missing or unreadable file leaves an empty list rather than the old rules.
  always_.rules.clear();
  if (always_.path) {
    const std::string& path = *always_.path;
    const auto text = platform::read_text_file(path, kMaxRulesFileBytes);
    std::optional<std::vector<AlwaysRule>> read;
    if (text) read = read_always_rules(*text);
    if (read) {
      always_.rules = std::move(*read);  // every rule, also one no ask can meet (see load_always_rules)
    } else if (text || text.error().kind != platform::FileErrorKind::NotFound) {
      // Kept aside, so that the next change does not write over the user's rules.
      const auto aside = move_aside(path);
      log_line("signal: the Always list " + path + " could not be read; " +
               (aside ? "kept as " + *aside : std::string("it could not be moved aside")));
    }
  }
  // Taken last, so that after a move aside it describes the path as it is now and the next refresh
  // does not read again.
  rules_stamp_ = stamp_locked();
}

void SignalState::refresh_rules_locked() {
  // Picks up changes made to the file by others. Each use of the rules calls this first; otherwise
  // a save would write an outdated list over such a change.
  if (always_.path && stamp_locked() != rules_stamp_) read_rules_locked();
}

void SignalState::load_rules(std::string path) {
  std::lock_guard lock(always_mutex_);
  always_.path = std::move(path);
  read_rules_locked();
}

// Writes the given list but leaves always_.rules to the caller. Without a path it succeeds and the
// rules live in memory only.
std::expected<void, std::string> SignalState::save_rules_locked(const std::vector<AlwaysRule>& rules) {
  if (!always_.path) return {};
  if (auto saved = save_json(*always_.path, always_rules_text(rules)); !saved)
    return std::unexpected("Could not save the Always list: " + saved.error().message);
  // Remembers our own write, so that the next refresh does not take it for a foreign change.
  rules_stamp_ = stamp_locked();
  return {};
}

// The flags are computed afresh from the detail, so a pattern added to the table also stops older
// rules that contain it. The first matching rule wins, and its number in the list counts from 1.
std::optional<std::pair<std::size_t, AlwaysRule>> SignalState::match_always_rule(
    const SignalRequest::Ask& ask, std::string_view label) {
  if (!ask.claude || !always_offered(label, ask, risk_flags(ask.detail).size())) return std::nullopt;
  std::lock_guard lock(always_mutex_);
  refresh_rules_locked();
  for (std::size_t i = 0; i < always_.rules.size(); ++i)
    if (rule_matches(always_.rules[i], *ask.claude, ask.detail)) return std::pair{i + 1, always_.rules[i]};
  return std::nullopt;
}

bool SignalState::add_always_rule(const PendingAsk& ask) {
  if (!ask.request.claude) return true;
  std::lock_guard lock(always_mutex_);
  refresh_rules_locked();
  // An ask that a rule already covers adds nothing and writes nothing, yet counts as success.
  for (const auto& rule : always_.rules)
    if (rule_matches(rule, *ask.request.claude, ask.request.detail)) return true;
  always_.rules.push_back(rule_of(ask.request));
  if (auto saved = save_rules_locked(always_.rules); !saved) {
    // Takes the rule back out so that memory does not hold one the file lacks.
    always_.rules.pop_back();
    log_line("signal: " + saved.error());
    return false;
  }
  return true;
}

std::expected<void, std::string> SignalState::remove_always_rule(const AlwaysRule& rule) {
  std::lock_guard lock(always_mutex_);
  refresh_rules_locked();
  auto kept = keep_other_rules(always_.rules, rule);
  // Saved before memory changes, so a failed write leaves the rule in force. A rule that is not in
  // the list still leads to a write and to success.
  if (auto saved = save_rules_locked(kept); !saved) return saved;
  always_.rules = std::move(kept);
  return {};
}

std::vector<AlwaysRule> SignalState::rules() {
  std::lock_guard lock(always_mutex_);
  refresh_rules_locked();
  return always_.rules;
}

}  // namespace velmoth
