/*
 * Keeps a bounded log of text entries behind one mutex: writers append at the back, the front
 * entry goes when it is full, and readers get a copy.
 */
#include "platform/standin/desk/program_calls.hpp"

#include <deque>
#include <mutex>

namespace velmoth::platform::desk {

namespace {
struct ProgramCalls {
  std::mutex mutex;
  std::deque<std::string> calls;
};
ProgramCalls& program_calls() {
  // Never deleted, so a call made while the process exits still finds a live mutex.
  static ProgramCalls* c = new ProgramCalls();
  return *c;
}
}  // namespace

void note_program_call(std::string what) {
  ProgramCalls& c = program_calls();
  std::lock_guard lock(c.mutex);
  if (c.calls.size() >= 256) c.calls.pop_front();
  c.calls.push_back(std::move(what));
}

void clear_program_calls() {
  ProgramCalls& c = program_calls();
  std::lock_guard lock(c.mutex);
  c.calls.clear();
}

std::vector<std::string> noted_program_calls() {
  ProgramCalls& c = program_calls();
  std::lock_guard lock(c.mutex);
  return {c.calls.begin(), c.calls.end()};
}

}  // namespace velmoth::platform::desk
