// The agent session monitor, thread "velmoth-agents": it scans the agents' session files every
// 3 s while the user is active and a transcript is live (15 s otherwise), and sends the event
// `agents` to every window when the list changed in a way worth sending: at once when a session
// came, went, changed state, title or since; for other changes (the activity text) at most once
// every 15 s and only while the user is active. The list last sent is `current_sessions`, which
// the command agents_state answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "agents/session_scan.hpp"
#include "base/breakable_mutex.hpp"
#include "base/json.hpp"

namespace velmoth {

// The list last sent in `agents`; written only by the monitor thread.
Breakable<std::vector<AgentSession>>& current_sessions();

// The agents payload: a compact JSON array of objects with id, agent, project, place, title
// (left out when absent), doing, state (texts) and since (a number), in that order.
Json agents_value(const std::vector<AgentSession>& sessions);
std::string agents_payload(const std::vector<AgentSession>& sessions);
// What agents_state answers: the payload of current_sessions, "[]" when its lock broke.
std::string agents_state_payload();

// The monitor's sleep, which the user's return ends at once. A wake that comes while a cycle
// runs is kept for the next sleep.
class AgentsWake {
 public:
  void wake();
  void sleep_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool token_ = false;
};
AgentsWake& agents_wake();

// What the monitor needs from the program, so that tests can move the clock and the idle time.
struct MonitorOutlets {
  std::function<std::uint64_t()> now_secs;
  std::function<std::uint32_t()> idle_ms;
  std::function<std::vector<AgentSession>(ScanState&, bool full)> scan;
  std::function<void(const Json& payload)> emit;
  std::function<void(const std::string&)> log;
};

class AgentsMonitor {
 public:
  explicit AgentsMonitor(MonitorOutlets outlets) : out_(std::move(outlets)) {}
  // One cycle (scan, compare, maybe send); the sleep that should follow it.
  std::chrono::seconds cycle();
  const ScanState& scan_state() const { return state_; }

 private:
  MonitorOutlets out_;
  ScanState state_;
  std::uint64_t last_full_ = 0;
  std::uint64_t last_emit_ = 0;
  bool first_cycle_ = true;
  bool panic_logged_ = false;
};

// Starts "velmoth-agents" with the program's scan and the given event sender and idle time.
std::expected<void, std::string> start_agents_thread(std::function<void(const Json&)> emit,
                                                     std::function<std::uint32_t()> idle_ms);

}  // namespace velmoth
