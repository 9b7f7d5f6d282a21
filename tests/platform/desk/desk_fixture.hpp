// A fresh simulated session per test, with its own machine folder, and a helper thread that
// runs a message loop the way the program's hook and window threads do.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "platform/display.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"

namespace velmoth::platform::desk {

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not temp_directory_path(): it reads TEMP, which holds a Windows-form path once a test has
    // set up the environment (test::FreshMachine).
    const char* tmp = std::getenv("TMPDIR");
    dir_ = std::filesystem::path(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") /
           ("desk-test-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    control::set_machine_dir(dir_.string());
    control::reset(scenario());
    control::set_auto_pump(false);
  }
  void TearDown() override {
    control::set_auto_pump(true);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  virtual Scenario scenario() { return empty_scenario(); }

  static Hwnd open(const std::string& exe, const std::string& title, Rect r = {100, 100, 500, 400}) {
    control::FakeWindow w;
    w.exe = exe;
    w.title = title;
    w.rect = r;
    return control::open_window(w);
  }

  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

// A thread with a message queue and a loop: work handed to it runs on it between messages.
class LoopThread {
 public:
  LoopThread() {
    std::promise<std::uint32_t> id;
    auto ready = id.get_future();
    thread_ = std::thread([this, &id] {
      Msg m;
      peek_message(m, 0, kWM_APP, kWM_APP, kPM_NOREMOVE);  // makes the queue
      id.set_value(current_thread_id());
      while (get_message(m) > 0) {
        if (m.hwnd == 0 && m.message == kWM_APP) {
          std::function<void()> job;
          {
            std::lock_guard<std::mutex> g(mu_);
            job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
          }
          job();
          continue;
        }
        if (on_message) on_message(m);
        dispatch_message(m);
      }
    });
    tid_ = ready.get();
  }
  ~LoopThread() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    post_thread_message(tid_, kWM_QUIT, 0, 0);
    thread_.join();
  }
  // Runs `job` on the loop thread and waits for its answer.
  template <typename F>
  auto run(F job) -> decltype(job()) {
    using R = decltype(job());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto result = task->get_future();
    {
      std::lock_guard<std::mutex> g(mu_);
      jobs_.push_back([task] { (*task)(); });
    }
    post_thread_message(tid_, kWM_APP, 0, 0);
    return result.get();
  }
  std::uint32_t id() const { return tid_; }
  // Set before any message can come; what it captures must outlive this loop.
  std::function<void(const Msg&)> on_message;

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> jobs_;
  std::thread thread_;
  std::uint32_t tid_ = 0;
};

// Waits (up to a few seconds) until `done` holds; for effects that another thread carries out.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace velmoth::platform::desk
