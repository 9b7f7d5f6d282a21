// Shared pieces of the command tests: a reply catcher that notes the thread that answered, an
// event sink that records emissions, and a fixture that builds what an application owns for
// each test — its core services (events going to the recording sink) and a dispatcher with
// every command this build serves — on a fresh stand-in machine. Nothing is carried from one
// test to the next.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/autostart.hpp"
#include "apps/window_commands.hpp"
#include "bar/mode_rules.hpp"
#include "core/core_commands.hpp"
#include "core/core_services.hpp"
#include "core/dispatcher.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "platform/shell.hpp"
#include "platform/standin/shell_control.hpp"
#include "standin_fixture.hpp"
#include "tray/dnd_commands.hpp"

namespace velmoth::test {

// Catches the answers of a request (one, unless something is wrong).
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

// A call from the window `label` with the argument object `args`, whose answer `caught` takes.
inline Invoke request(std::string cmd, Json args, Caught& caught, std::string label = "bar") {
  return Invoke{CommandRequest{std::move(label), true, std::move(cmd), std::move(args)},
                ReplyHandle(caught.responder())};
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

  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({target, std::move(name), Json::parse(*payload)});
  }
  std::vector<std::string> window_labels() const override { return labels; }
  std::vector<SentEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<SentEvent> events_;
};

// Every command this build serves, filled by the modules of their owners.
inline CommandHandlers served_commands(std::shared_ptr<ModeRules> mode_rules) {
  CommandHandlers h;
  install_core_commands(h);
  install_autostart_commands(h);
  install_window_commands(h);
  install_dnd_commands(h);
  install_mode_rules_command(h, std::move(mode_rules));
  return h;
}

class CommandTest : public StandinTest {
 protected:
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
  std::shared_ptr<ModeRules> mode_rules = std::make_shared<ModeRules>();
  std::optional<Dispatcher> dispatcher;

  CommandTest() {
    services->events.connect(sink);
    dispatcher.emplace(services, served_commands(mode_rules));
    platform::standin::clear_shell_executed();
  }

  // The dispatcher again, with the served commands changed by `change` (a test's own body).
  void change_handlers(const std::function<void(CommandHandlers&)>& change) {
    CommandHandlers h = served_commands(mode_rules);
    change(h);
    dispatcher.emplace(services, std::move(h));
  }

  ServiceHooks& hooks() { return services->hooks; }

  // Calls a command through the entry and waits for its answer.
  Reply call(std::string cmd, Json args = Json::object(), std::string label = "bar") {
    Caught caught;
    dispatcher->handle_invoke(request(std::move(cmd), std::move(args), caught, std::move(label)));
    return caught.wait();
  }

  std::string data(const std::string& name) const { return machine.velmoth(name); }
};

}  // namespace velmoth::test
