/*
 * Keeps the list of agent sessions current on a background thread that alternates between one
 * monitor cycle and a sleep. A cycle scans, compares the result with the list last sent and, on a
 * change worth sending, stores the new list under its lock and then hands it to the event sender.
 * The stored list is also what the state query answers, so a change held back shows in neither
 * until it is sent.
 */
#include "agents/session_monitor.hpp"

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kFullEverySecs = 15;
constexpr std::uint64_t kEmitEverySecs = 15;
constexpr std::uint32_t kActiveIdleMs = 120000;

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// Compares by position, so the same sessions in another order count as different.
bool same_keys(const std::vector<AgentSession>& a, const std::vector<AgentSession>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].title != b[i].title || a[i].state != b[i].state ||
        a[i].since != b[i].since)
      return false;
  return true;
}

}  // namespace

Breakable<std::vector<AgentSession>>& current_sessions() {
  static Breakable<std::vector<AgentSession>> sessions;
  return sessions;
}

Json agents_value(const std::vector<AgentSession>& sessions) {
  Json out = Json::array();
  for (const auto& s : sessions) {
    Json o = Json::object();
    o["id"] = s.id;
    o["agent"] = s.agent;
    o["project"] = s.project;
    o["place"] = s.place;
    if (s.title) o["title"] = *s.title;
    o["doing"] = s.doing;
    o["state"] = s.state;
    o["since"] = s.since;
    out.push_back(std::move(o));
  }
  return out;
}

std::string agents_payload(const std::vector<AgentSession>& sessions) {
  return dump_json(agents_value(sessions));
}

std::string agents_state_payload() {
  std::vector<AgentSession> copy;
  {
    auto sessions = current_sessions().lock();
    if (sessions.was_broken()) return "[]";
    // Copied so that the JSON is built after the lock is released.
    copy = *sessions;
  }
  return agents_payload(copy);
}

void AgentsWake::wake() {
  {
    std::lock_guard lock(mutex_);
    token_ = true;
  }
  cv_.notify_all();
}

void AgentsWake::sleep_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A token set before this call ends the wait at once, and several wakes before one sleep count
  // as one.
  cv_.wait_for(lock, timeout, [&] { return token_; });
  token_ = false;
}

AgentsWake& agents_wake() {
  static AgentsWake wake;
  return wake;
}

std::chrono::seconds AgentsMonitor::cycle() {
  const std::uint64_t now = out_.now_secs();
  const bool full = first_cycle_ || since(now, last_full_) >= kFullEverySecs;
  // Set before the scan, so a full scan that throws also uses up its 15 s, unless first_cycle_ is
  // still set.
  if (full) last_full_ = now;
  std::optional<std::vector<AgentSession>> fresh;
  try {
    fresh = out_.scan(state_, full);
  } catch (...) {
    if (!panic_logged_ && out_.log) out_.log("agents scan panicked; skipping that round");
    panic_logged_ = true;
  }
  if (fresh) {
    // While no live file is known the next cycle is a full one again, since a partial scan takes
    // its local files from that list.
    first_cycle_ = state_.live_files.empty();
    bool compared = false;
    bool changed = false;
    bool key_changed = false;
    {
      auto sessions = current_sessions().lock();
      if (!sessions.was_broken()) {
        compared = true;
        changed = *sessions != *fresh;
        key_changed = !same_keys(*sessions, *fresh);
      }
    }
    bool send = false;
    // An unsent list is not stored, so the difference is found again next cycle: an activity text
    // changed 6 s after the last event goes out once 15 s have passed, if the user is active then.
    if (compared && key_changed)
      send = true;
    else if (compared && changed)
      send = out_.idle_ms() < kActiveIdleMs && since(now, last_emit_) >= kEmitEverySecs;
    if (send) {
      {
        auto sessions = current_sessions().lock();
        if (!sessions.was_broken()) *sessions = *fresh;
      }
      // Runs with the lock released, so the sender may read the current list.
      if (out_.emit) out_.emit(agents_value(*fresh));
      last_emit_ = now;
    }
  }
  const bool active = out_.idle_ms() < kActiveIdleMs;
  return active && !state_.live_files.empty() ? std::chrono::seconds(3) : std::chrono::seconds(15);
}

std::expected<void, std::string> start_agents_thread(std::function<void(const Json&)> emit,
                                                     std::function<std::uint32_t()> idle_ms) {
  auto thread = spawn_thread("velmoth-agents", [emit = std::move(emit), idle_ms = std::move(idle_ms)] {
    MonitorOutlets out;
    out.now_secs = [] { return now_secs(); };
    out.idle_ms = idle_ms;
    const ScanEnv env = program_scan_env();
    out.scan = [env](ScanState& state, bool full) { return scan_sessions(state, full, env); };
    out.emit = emit;
    out.log = [](const std::string& line) { log_line(line); };
    AgentsMonitor monitor(std::move(out));
    for (;;) agents_wake().sleep_for(monitor.cycle());
  });
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

}  // namespace velmoth
