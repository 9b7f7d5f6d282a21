// Shared pieces of the command tests: a reply catcher that notes the thread that answered,
// an event sink that records emissions, and a fixture with a fresh stand-in machine, the
// core commands installed and the process-wide command state reset.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/standin_fixture.hpp"
#include "core/commands.hpp"
#include "core/core_commands.hpp"
#include "core/events.hpp"
#include "core/notices.hpp"
#include "core/prefs.hpp"
#include "core/runtime.hpp"
#include "core/service_hooks.hpp"
#include "core/shell_commands.hpp"
#include "platform/shell.hpp"
#include "platform/standin/shell_control.hpp"

namespace velmoth::test {

// Catches the one reply of a request.
struct Caught {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Reply> replies;
  bool on_worker = false;
  std::thread::id thread;

  ReplyFn responder() {
    return [this](Reply r) {
      std::lock_guard lock(mutex);
      replies.push_back(std::move(r));
      on_worker = on_runtime_worker();
      thread = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  bool answered() {
    std::lock_guard lock(mutex);
    return !replies.empty();
  }
  // Waits for the reply (async commands answer from a worker).
  Reply wait() {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return !replies.empty(); }))
      return CommandError{"<no reply>"};
    return replies.front();
  }
};

inline std::string error_of(const Reply& r) {
  if (auto* e = std::get_if<CommandError>(&r)) return e->text;
  return "<not an error>";
}
inline Json json_of(const Reply& r) {
  if (auto* j = std::get_if<Json>(&r)) return *j;
  return Json("<not json>");
}

inline Invoke request(std::string cmd, Json args, Caught& caught, std::string label = "bar") {
  Invoke req;
  req.label = std::move(label);
  req.cmd = std::move(cmd);
  req.args = std::move(args);
  req.respond = caught.responder();
  return req;
}

// Calls a command through the entry and waits for its answer.
inline Reply call(std::string cmd, Json args = Json::object(), std::string label = "bar") {
  Caught caught;
  handle_invoke(request(std::move(cmd), std::move(args), caught, std::move(label)));
  return caught.wait();
}

struct SentEvent {
  std::optional<std::string> target;
  std::string name;
  Json payload;
};

// The application's event sink, as far as the core services see it.
class RecordingSink : public EventSink {
 public:
  std::vector<std::string> labels{"bar", "top"};

  void deliver(const EventTarget& target, std::string name, std::shared_ptr<const std::string> payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({target, std::move(name), Json::parse(*payload)});
  }
  std::vector<std::string> window_labels() const override { return labels; }
  std::vector<SentEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<SentEvent> events_;
};

class CommandTest : public StandinTest {
 protected:
  RecordingSink sink;

  CommandTest() {
    command_handlers() = CommandHandlers{};
    install_core_commands();
    service_hooks() = ServiceHooks{};
    service_hooks().events.app = &sink;
    reset_prefs_for_tests();
    reset_status_for_tests();
    platform::standin::clear_shell_executed();
  }
  ~CommandTest() override { service_hooks() = ServiceHooks{}; }

  std::string data(const std::string& name) const { return machine.velmoth(name); }
};

}  // namespace velmoth::test
