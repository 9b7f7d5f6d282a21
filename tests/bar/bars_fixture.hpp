// What the bar tests share: a fake web-view shell that answers the handles and scales of bar
// windows the test made itself, a fresh desk per test (one 1920 x 1080 primary monitor and
// Explorer with an auto-hiding taskbar, so that only the bars hold strips unless a test says
// otherwise) and the log lines the code under test wrote.
//
//   class StripsTest : public test::BarsTest {};
//   TEST_F(StripsTest, X) { const Hwnd dock = bar_window("bar"); ... EXPECT_EQ(logged("strip:"), ...); }
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bar/bars.hpp"
#include "core/log.hpp"
#include "platform/display.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::platform {

// Readable failures for the desk's geometry.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline void PrintTo(const Point& p, std::ostream* os) { *os << "{" << p.x << ", " << p.y << "}"; }

}  // namespace velmoth::platform

namespace velmoth::test {

class FakeBarShell : public BarShell {
 public:
  std::map<std::string, platform::Hwnd> handles;
  std::map<std::string, double> scales;  // a window without one has an unreadable scale

  std::expected<platform::Hwnd, std::string> native_handle(const std::string& label) override {
    const auto it = handles.find(label);
    if (it == handles.end()) return std::unexpected("no window " + label);
    return it->second;
  }
  std::optional<double> scale_factor(const std::string& label) override {
    const auto it = scales.find(label);
    if (it == scales.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, WindowBuildError> build_extra_window(const ExtraWindowSpec&) override {
    return std::unexpected(WindowBuildError{false, "no extra windows here"});
  }
  bool close_window(const std::string&) override { return false; }
  void spawn(std::function<void()> work) override { work(); }
};

class BarsTest : public StandinTest {
 protected:
  BarsTest() {
    bars->shell = shell;
    set_log_sink([lines = lines_](std::string_view line) {
      std::lock_guard lock(lines->mutex);
      lines->taken.emplace_back(line);
    });
  }
  ~BarsTest() override { install_program_log(); }
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(scenario());
  }

  // Built again (with a fresh desk) by tests that want another.
  virtual platform::desk::Scenario scenario() {
    platform::desk::Scenario sc = platform::desk::empty_scenario();
    sc.taskbar_autohide = true;
    return sc;
  }
  // A fresh desk and fresh bar state within one test (one row of a table of cases).
  void start_over(const platform::desk::Scenario& sc) {
    platform::desk::control::reset(sc);
    bars = std::make_shared<Bars>();
    bars->shell = shell = std::make_shared<FakeBarShell>();
    std::lock_guard lock(lines_->mutex);
    lines_->taken.clear();
  }

  // A hidden bar window of this thread that the shell knows as `label`, with the scale given.
  platform::Hwnd bar_window(const std::string& label, double scale = 1.0) {
    platform::WindowSpec spec;
    spec.class_name = "VelMothBar";
    spec.title = label;
    spec.style = platform::kWS_POPUP;
    spec.ex_style = platform::kWS_EX_TOOLWINDOW;
    spec.rect = {0, 0, 10, 10};
    const platform::Hwnd h = platform::create_window(spec);
    EXPECT_NE(h, 0);
    shell->handles[label] = h;
    shell->scales[label] = scale;
    return h;
  }

  static platform::Rect rect_of(platform::Hwnd h) {
    return platform::get_window_rect(h).value_or(platform::Rect{});
  }
  static bool topmost(platform::Hwnd h) {
    return (platform::get_window_long(h, platform::kGWL_EXSTYLE) & platform::kWS_EX_TOPMOST) != 0;
  }

  // The lines logged so far that begin with `prefix`.
  std::vector<std::string> logged(std::string_view prefix) const {
    std::lock_guard lock(lines_->mutex);
    std::vector<std::string> out;
    for (const auto& l : lines_->taken)
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }

  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
  std::shared_ptr<FakeBarShell> shell = std::make_shared<FakeBarShell>();

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> taken;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

}  // namespace velmoth::test
