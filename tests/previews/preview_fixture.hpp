// A desk of its own, the dock and preview windows as windows of this process, and a Previews
// service whose waits run on a virtual clock: nothing happens until the test advances it, so
// the hover, hide and refresh delays are compressed without a sleep.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "apps/previews.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/thumbnail_control.hpp"
#include "platform/window.hpp"

namespace velmoth::test {

// Timers on a virtual clock: `after` queues, `advance` runs whatever fell due, in order.
class VirtualClock {
 public:
  // The closures hold `this`, so the clock must outlive each service given this timing. The
  // fixture declares `clock_` before `previews_`, so members are destroyed in the right order.
  PreviewTiming timing() {
    PreviewTiming t;
    t.after = [this](std::uint32_t ms, std::function<void()> then) {
      std::lock_guard lock(mu_);
      // The sequence number breaks ties: two waits due at the same time keep separate keys and run
      // in the order they were queued.
      due_.emplace(std::pair{now_ + ms, seq_++}, std::move(then));
    };
    t.sleep = [this](std::uint32_t ms) {
      // Called before the lock is taken, so the hook may itself call `pending` or queue a wait;
      // `mu_` is not recursive.
      if (on_sleep) on_sleep();
      std::lock_guard lock(mu_);
      slept_ += ms;
    };
    // The whole fade runs inside this call, since a sleep only adds to `slept_` and moves neither
    // `now_` nor the queue. `sleep` is captured as a copy because `t` is a local.
    t.fade_in = [sleep = t.sleep](std::shared_ptr<ThumbFade> fade, std::vector<platform::Hthumbnail> thumbs,
                                  std::uint32_t delay_ms) {
      fade_thumbnails(*fade, thumbs, 0, 255, delay_ms, 120, sleep);
    };
    return t;
  }
  // A wait queued by a callback also runs in this call if it falls due by `until`. From 0,
  // `advance(500)` runs a wait due at 400, and one of 100 ms queued by it then runs at 500.
  void advance(std::uint64_t ms) {
    const std::uint64_t until = now_ + ms;
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(mu_);
        // A wait due exactly at `until` still runs, so `advance(0)` runs what is due now.
        if (due_.empty() || due_.begin()->first.first > until) break;
        now_ = due_.begin()->first.first;
        next = std::move(due_.begin()->second);
        due_.erase(due_.begin());
      }
      // Runs with the lock released, because the callback may queue another wait through `after`,
      // which locks `mu_`.
      next();
    }
    now_ = until;
  }
  // Called at every sleep of a fade, before it counts.
  std::function<void()> on_sleep;

  std::size_t pending() {
    std::lock_guard lock(mu_);
    return due_.size();
  }

 private:
  std::mutex mu_;
  std::uint64_t now_ = 0, seq_ = 0, slept_ = 0;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> due_;
};

struct SentEvent {
  std::string name;
  Json payload;
};

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // A `TMPDIR` that is unset, empty or relative falls back to `/tmp`. The random suffix keeps
    // test processes running side by side apart.
    dir_ = std::filesystem::path(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") /
           ("preview-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    platform::desk::control::set_machine_dir(dir_.string());
    platform::desk::control::reset(platform::desk::empty_scenario());
    platform::desk::control::reset_thumbnails();
    dock_ = platform::create_window(platform::WindowSpec{"VelMothBar",
                                                         "Velmoth",
                                                         platform::kWS_POPUP | platform::kWS_VISIBLE,
                                                         0,
                                                         {0, 1010, 1920, 1080},
                                                         0,
                                                         0,
                                                         {}});
    // Made without the visible style, unlike the dock, so a test that finds it visible knows the
    // service showed it.
    window_ = platform::create_window(platform::WindowSpec{
        "VelMothPreview", "Velmoth preview", platform::kWS_POPUP, 0, {0, 0, 556, 476}, 0, 0, {}});
    make_previews();
  }
  void TearDown() override {
    // The service goes first, while the windows its callbacks hand out still exist.
    previews_.reset();
    platform::destroy_window(window_);
    platform::destroy_window(dock_);
    platform::desk::control::reset_thumbnails();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Can be called again within a test to start with a service that shows no card. The callbacks
  // read `scale_`, `full_screen_` and `window_made_error_` when called, so a test may change these
  // without a new service.
  void make_previews() {
    PreviewShell shell;
    shell.window_handle = [this](const std::string& label) -> std::optional<platform::Hwnd> {
      if (label != "bar") return std::nullopt;
      return dock_;
    };
    shell.scale_factor = [this](const std::string&) -> std::optional<double> { return scale_; };
    shell.make_window = [this]() -> std::expected<platform::Hwnd, std::string> {
      if (!window_made_error_.empty()) return std::unexpected(window_made_error_);
      return window_;
    };
    shell.window = [this]() -> std::optional<platform::Hwnd> { return window_; };
    // Main-thread work runs inline on the caller, so no message loop is needed and its effects are
    // there when the call returns.
    shell.on_main = [](std::function<void()> work) { work(); };
    shell.emit = [this](std::string_view name, const Json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back(SentEvent{std::string(name), payload});
    };
    shell.full_screen = [this] { return full_screen_; };
    previews_ = std::make_unique<Previews>(std::move(shell), clock_.timing());
  }

  // Visible windows of another program, each `w` x `h`.
  std::vector<platform::Hwnd> open_windows(int n, std::int32_t w = 1920, std::int32_t h = 1080) {
    std::vector<platform::Hwnd> out;
    for (int i = 0; i < n; ++i) {
      platform::desk::control::FakeWindow f;
      f.exe = "C:\\Apps\\editor.exe";
      f.title = "Document " + std::to_string(i + 1);
      // Each window is shifted by 10 pixels but keeps its size: the third at the default size is
      // {20, 20, 1940, 1100}.
      f.rect = platform::Rect{10 * i, 10 * i, 10 * i + w, 10 * i + h};
      out.push_back(platform::desk::control::open_window(f));
    }
    return out;
  }

  void show(const std::vector<platform::Hwnd>& hwnds, double x = 960, double y = 35,
            std::optional<std::string> edge = std::nullopt, std::optional<Json> menu = std::nullopt) {
    previews_->show("bar", hwnds, x, y, edge, std::move(menu), [this] { ++answered_; });
  }

  std::vector<SentEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<SentEvent> take_events() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  // The windows of the last `preview` payload sent.
  std::vector<platform::Hwnd> shown_windows() {
    std::vector<platform::Hwnd> out;
    for (const auto& e : events())
      if (e.name == "preview") {
        // Each later payload replaces the list, so an empty result means either no `preview` event
        // or a last one without items.
        out.clear();
        for (const auto& item : e.payload["items"]) out.push_back(item["hwnd"].get<platform::Hwnd>());
      }
    return out;
  }

  std::filesystem::path dir_;
  platform::Hwnd dock_ = 0;
  platform::Hwnd window_ = 0;
  double scale_ = 1.0;
  bool full_screen_ = false;
  std::string window_made_error_;
  int answered_ = 0;
  VirtualClock clock_;
  std::mutex mu_;
  std::vector<SentEvent> events_;
  std::unique_ptr<Previews> previews_;
};

}  // namespace velmoth::test
