// The extra dock and vask windows per monitor: which windows the sync wants, what it closes,
// builds and keeps as monitors come, go, move and change roles, the pages it tells, its
// re-entrancy, and the secondary taskbars hidden under the docks. The windows are desk windows
// this test makes through a fake shell.
#include "bar/bar_windows.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bar/taskbar.hpp"
#include "core/core_services.hpp"
#include "platform/display.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;
namespace control = platform::desk::control;

// Device names and rectangles of the simulated monitors. DISPLAY1 is the primary; DISPLAY3 lies to
// its left, so its x coordinates are negative and code that takes 0 for a left edge fails there.
constexpr const char* kD1 = "\\\\.\\DISPLAY1";
constexpr const char* kD2 = "\\\\.\\DISPLAY2";
constexpr const char* kD3 = "\\\\.\\DISPLAY3";
constexpr const char* kD4 = "\\\\.\\DISPLAY4";
constexpr Rect kR1{0, 0, 1920, 1080};
constexpr Rect kR2{1920, 0, 3840, 1080};
constexpr Rect kR3{-1280, 0, 0, 1024};

// Builds each window as a hidden desk window of the calling thread at the primary monitor's
// top-left, as the web-view host starts its windows before the sync moves them.
class FakeShell : public BarShell {
 public:
  // What the shell saw when a window was closed, recorded then because the strip cannot be asked
  // for once the window is gone.
  struct Closed {
    std::string label;
    bool app_bar_left = false;  // the window still held an app-bar strip when it was closed
  };

  // An unknown label is an error here; window() below turns it into 0 for the tests.
  std::expected<Hwnd, std::string> native_handle(const std::string& label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected("no window " + label);
    return it->second;
  }
  // A fixed scale of 1, so the sizes in a spec are also the pixel sizes the tests expect.
  std::optional<double> scale_factor(const std::string&) override { return 1.0; }

  // Records the request, runs the test's hook, then fails or makes the window. Because the
  // recording comes first, built_labels() counts failed attempts too.
  std::expected<void, WindowBuildError> build_extra_window(const ExtraWindowSpec& spec) override {
    {
      std::lock_guard lock(mutex_);
      specs_.push_back(spec);
    }
    // Called without the lock: a hook may block for a long time or throw, and other threads must
    // still be able to use the shell.
    if (before_build) before_build(spec);
    if (failure) return std::unexpected(*failure);
    WindowSpec w;
    w.class_name = "VelmothExtra";
    w.title = spec.title;
    w.style = kWS_POPUP;
    w.ex_style = kWS_EX_TOPMOST | kWS_EX_TOOLWINDOW;
    w.rect = {0, 0, spec.width, spec.height};
    // The window belongs to the thread that runs the sync, which decides later who can destroy it.
    // It is created hidden at 0,0, so any other position found by a test was set by the sync.
    const Hwnd h = create_window(w);
    // The first member tells whether the build may be tried again later; false makes this a real
    // failure.
    if (h == 0) return std::unexpected(WindowBuildError{false, "create_window failed"});
    std::lock_guard lock(mutex_);
    windows_[spec.label] = h;
    return {};
  }

  // Forgets the window, notes its state and then destroys it. A call for an unknown label is
  // recorded as well but returns false, so a needless close shows in closed_labels().
  bool close_window(const std::string& label) override {
    Hwnd h = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it != windows_.end()) {
        h = it->second;
        windows_.erase(it);
      }
      // Has to run before the window is destroyed, as it asks whether the strip was still
      // registered at that moment.
      closed_.push_back({label, h != 0 && control::app_bar_rect(h).has_value()});
    }
    if (h == 0) return false;
    // A window can be destroyed only by the thread that created it; one made on another thread is
    // just forgotten here.
    if (get_window_thread_process_id(h).thread_id == current_thread_id()) destroy_window(h);
    return true;
  }

  // Starts a real thread at once. It must be joined before the shell goes, since destroying a
  // joinable std::thread ends the process.
  void spawn(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    tasks_.emplace_back(std::move(work));
  }
  // Waits for every spawned task to end.
  void join_tasks() {
    std::vector<std::thread> tasks;
    {
      // The threads are moved out under the lock and joined without it: a running task calls back
      // into the shell and needs the same mutex, so joining while holding it would deadlock.
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t.join();
  }

  std::vector<std::string> built_labels() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : specs_) out.push_back(s.label);
    return out;
  }
  std::vector<ExtraWindowSpec> specs() {
    std::lock_guard lock(mutex_);
    return specs_;
  }
  std::vector<std::string> closed_labels() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : closed_) out.push_back(c.label);
    return out;
  }
  std::vector<Closed> closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Clears the records of calls only; the windows stay, so a later sync still finds what was
  // built.
  void forget_calls() {
    std::lock_guard lock(mutex_);
    specs_.clear();
    closed_.clear();
  }
  Hwnd window(const std::string& label) { return native_handle(label).value_or(0); }

  // Set before a sync starts.
  std::optional<WindowBuildError> failure;
  // This and `failure` are read without the lock, so changing them while a sync runs on another
  // thread would be a race.
  std::function<void(const ExtraWindowSpec&)> before_build;

 private:
  // Guards the window map, the recorded calls and the tasks, which a sync thread and the test both
  // touch.
  std::mutex mutex_;
  std::map<std::string, Hwnd> windows_;
  std::vector<ExtraWindowSpec> specs_;
  std::vector<Closed> closed_;
  std::vector<std::thread> tasks_;
};

struct Emitted {
  EventTarget target;
  std::string name;
  Json payload;
};

class RecordingSink : public EventSink {
 public:
  // The payload is parsed into a value of its own, so tests can compare JSON without regard to its
  // text form.
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({target, std::move(name), Json::parse(*payload)});
  }
  std::vector<std::string> window_labels() const override { return {}; }
  std::vector<Emitted> take() {
    std::lock_guard lock(mutex_);
    // Empties the record as it returns it, so a test sees just the events since the previous take.
    return std::exchange(emitted_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Emitted> emitted_;
};

std::vector<std::string> labels_of(Bars& bars) {
  std::vector<std::string> out;
  // The registry's order is kept, and tests compare it: docks and vasks appear in the order in
  // which they were added.
  for (const auto& e : bars.registry.copy()) out.push_back(e.label);
  return out;
}

// Returns a copy taken at this moment; after another sync it has to be fetched again.
std::optional<BarEntry> entry_of(Bars& bars, const std::string& label) {
  for (const auto& e : bars.registry.copy())
    if (e.label == label) return e;
  return std::nullopt;
}

TEST(BarLabels, DigitsOfTheDeviceElseItsLettersAndTheVaskTwin) {
  struct Case {
    const char* device;
    const char* bar;
    const char* top;
  };
  // All digits of the name are joined, not just the last run: DISPLAY1\Monitor0 gives 1 and 0,
  // hence bar-10. A name without digits falls back to its letters, and an empty one leaves the
  // bare prefix.
  const Case cases[] = {
      {"\\\\.\\DISPLAY2", "bar-2", "top-2"},
      {"\\\\.\\DISPLAY12", "bar-12", "top-12"},
      {"\\\\.\\DISPLAY", "bar-DISPLAY", "top-DISPLAY"},
      {"\\\\.\\DISPLAY1\\Monitor0", "bar-10", "top-10"},
      {"", "bar-", "top-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(bar_label(c.device), c.bar);
    EXPECT_EQ(top_label(bar_label(c.device)), c.top);
  }
  EXPECT_EQ(top_label("bar-bar-3"), "top-top-3");  // every "bar-" turns
}

// Sets up three monitors, the fake shell and recorders for what the sync tells its neighbours.
// Tests change the monitors or a setting, call create_bar_windows and compare the registry, the
// shell's calls and the events.
class BarWindows : public test::StandinTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset(scenario());
    services->events.connect(sink);
    // Without this setting no further monitor gets a window.
    services->prefs.set(Pref::multiBar, true);
    bars->shell = shell;
    // A plain pointer, so the services must outlive the bars; the order of the members below sees
    // to that.
    bars->services = services.get();
    // Locked because a sync may call this from a task's thread while the test reads the record.
    bars->neighbours.drop_hit_regions = [this](const std::string& label) {
      std::lock_guard lock(mutex);
      dropped_hits.push_back(label);
    };
    // The dock's window list: the devices it was built for.
    bars->neighbours.window_lists = [](const std::vector<std::string>& devices) {
      // One answer for the main dock and one for a further dock. The first simply echoes the
      // devices, so the event sent to "bar" shows which docks the sync had in mind.
      return std::vector<Json>{Json(devices), Json::array()};
    };
  }
  void TearDown() override {
    // First of all, because a task still running would use the shell and the services while the
    // fixture is taken down.
    shell->join_tasks();
    // This flag and the pump setting are process-wide and would otherwise carry over into the next
    // test.
    taskbar_wanted_hidden().store(false);
    control::set_auto_pump(true);
  }

  virtual desk::Scenario scenario() {
    auto sc = desk::empty_scenario();
    sc.monitors = {{kD1, kR1, true, 1.0}, {kD2, kR2, false, 1.0}, {kD3, kR3, false, 1.0}};
    return sc;
  }

  // Vasks need both: the setting that puts one on every monitor, and the vask itself being on.
  void with_vasks() {
    services->prefs.set(Pref::topAll, true);
    bars->vask.on.store(true);
  }
  // The docks' "windows" events since the last call, as their payloads.
  std::vector<Json> windows_events() {
    std::vector<Json> out;
    for (auto& e : sink->take()) {
      // Also guards against stray events: anything but a "windows" event to the main dock fails
      // the test that drains them.
      EXPECT_EQ(e.target, EventTarget("bar"));
      EXPECT_EQ(e.name, "windows");
      out.push_back(e.payload);
    }
    return out;
  }
  std::vector<std::string> take_dropped_hits() {
    std::lock_guard lock(mutex);
    return std::exchange(dropped_hits, {});
  }
  // A sync that builds everything, then a clean slate of recorded calls.
  void settled_sync() {
    // Dropped hit regions are not cleared here; a test that compares them after an earlier round
    // has to take them itself.
    create_bar_windows(*bars);
    shell->forget_calls();
    (void)windows_events();
  }

  // Members are destroyed in reverse order, so the bars go first, and the services they point to
  // last.
  std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
  std::mutex mutex;
  std::vector<std::string> dropped_hits;
};

TEST_F(BarWindows, MonitorRecordsAreTheDesksMonitors) {
  const std::vector<MonitorRecord> expected = {{kD1, kR1, true}, {kD2, kR2, false}, {kD3, kR3, false}};
  EXPECT_EQ(monitor_records(), expected);
}

// Walks through the life of the extra windows: docks built, vasks added, a sync with nothing to
// do, and vasks removed. It also checks that the main dock is told only when the set of docks
// changes.
TEST_F(BarWindows, EveryFurtherMonitorGetsADockOpenedHiddenAtItsCornerAndTheDockIsTold) {
  create_bar_windows(*bars);
  // No bar-1: the primary monitor has the main dock.
  EXPECT_EQ(labels_of(*bars), (std::vector<std::string>{"bar-2", "bar-3"}));
  for (const auto& [label, device, rect] : {std::tuple{"bar-2", kD2, kR2}, std::tuple{"bar-3", kD3, kR3}}) {
    SCOPED_TRACE(label);
    const auto e = entry_of(*bars, label);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->device, device);
    EXPECT_EQ(e->monitor, rect);
    EXPECT_FALSE(e->primary);
    // The sync leaves the handle, the strip and the reserve unset; placement fills them in later.
    EXPECT_EQ(e->window, 0);
    EXPECT_EQ(e->strip_inner, kNoStrip);
    EXPECT_EQ(e->reserve, -1);
    EXPECT_EQ(e->edge, static_cast<std::uint8_t>(Edge::bottom));
    const Hwnd h = shell->window(label);
    // The dock has been moved from 0,0 to its monitor's corner at its built size: bar-2 covers
    // 1920 to 2320, bar-3 covers -1280 to -880, both 70 high.
    EXPECT_EQ(get_window_rect(h), (Rect{rect.left, rect.top, rect.left + 400, rect.top + 70}));
    EXPECT_FALSE(is_window_visible(h));
  }
  EXPECT_EQ(windows_events(), (std::vector<Json>{Json::array({kD2, kD3})}));
  EXPECT_EQ(bar_windows(*bars).size(), 2u);

  // The vask switched on with topAll: one vask per dock, and the docks did not change.
  with_vasks();
  create_bar_windows(*bars);
  // Vasks are entries in the same registry, added behind the docks that were already there.
  EXPECT_EQ(labels_of(*bars), (std::vector<std::string>{"bar-2", "bar-3", "top-2", "top-3"}));
  EXPECT_EQ(entry_of(*bars, "top-3")->edge, static_cast<std::uint8_t>(Edge::top));
  EXPECT_EQ(get_window_rect(shell->window("top-3")), (Rect{-1280, 0, -1280 + 600, 44}));
  EXPECT_TRUE(windows_events().empty());
  const auto views = bar_windows(*bars);
  // Still two: bar_windows() reports docks and leaves the vasks out.
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].label, "bar-3");
  EXPECT_EQ(views[1].device, kD3);

  const auto specs = shell->specs();
  ASSERT_EQ(specs.size(), 4u);
  // Four builds in all, the docks first, so index 0 is a dock and index 2 the first vask.
  for (const auto& [i, page, title, w, h] :
       {std::tuple{0, "index.html", "Velmoth", 400, 70}, std::tuple{2, "top.html", "Velmoth top", 600, 44}}) {
    EXPECT_EQ(specs[i].page, page);
    EXPECT_EQ(specs[i].title, title);
    EXPECT_EQ(specs[i].width, w);
    EXPECT_EQ(specs[i].height, h);
  }

  // Nothing changed: nothing built, closed or told.
  shell->forget_calls();
  // Repeating a sync must be harmless, as it can be started when nothing has changed.
  create_bar_windows(*bars);
  EXPECT_TRUE(shell->built_labels().empty());
  EXPECT_TRUE(shell->closed_labels().empty());
  EXPECT_TRUE(windows_events().empty());

  // The vask switched off (topAll still on) takes the vasks away.
  bars->vask.on.store(false);
  create_bar_windows(*bars);
  EXPECT_EQ(shell->closed_labels(), (std::vector<std::string>{"top-2", "top-3"}));
  EXPECT_EQ(labels_of(*bars), (std::vector<std::string>{"bar-2", "bar-3"}));
}

// Two different reasons to want no extra window must end alike: all four closed, docks before
// vasks, their hit regions dropped, and the main dock told once with an empty list.
TEST_F(BarWindows, OneMonitorOrMultiBarOffClosesEveryExtraWindow) {
  struct Case {
    const char* name;
    std::function<void(CoreServices&)> change;
  };
  const Case cases[] = {
      {"multiBar off", [](CoreServices& s) { s.prefs.set(Pref::multiBar, false); }},
      {"one monitor left",
       [](CoreServices&) {
         control::unplug_monitor(kD2);
         control::unplug_monitor(kD3);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control::reset(scenario());
    // The first case switches this off, so it is set again for the next.
    services->prefs.set(Pref::multiBar, true);
    with_vasks();
    settled_sync();
    (void)take_dropped_hits();
    // Makes sure there is something to close; with an empty start the checks below would mean
    // little.
    ASSERT_EQ(labels_of(*bars).size(), 4u);

    c.change(*services);
    create_bar_windows(*bars);
    EXPECT_TRUE(bars->registry.copy().empty());
    EXPECT_EQ(shell->closed_labels(), (std::vector<std::string>{"bar-2", "bar-3", "top-2", "top-3"}));
    EXPECT_EQ(take_dropped_hits(), (std::vector<std::string>{"bar-2", "bar-3", "top-2", "top-3"}));
    EXPECT_EQ(windows_events(), (std::vector<Json>{Json::array()}));
    EXPECT_TRUE(shell->built_labels().empty());
  }
}

// Losing one monitor takes away its pair of windows and leaves the other pair alone. One event
// covers the whole sync and names the device that remains.
TEST_F(BarWindows, UnpluggingAMonitorClosesItsDockAndVaskAndDropsTheirHitRegions) {
  with_vasks();
  settled_sync();
  control::unplug_monitor(kD2);
  create_bar_windows(*bars);
  EXPECT_EQ(labels_of(*bars), (std::vector<std::string>{"bar-3", "top-3"}));
  EXPECT_EQ(shell->closed_labels(), (std::vector<std::string>{"bar-2", "top-2"}));
  EXPECT_EQ(take_dropped_hits(), (std::vector<std::string>{"bar-2", "top-2"}));
  EXPECT_EQ(windows_events(), (std::vector<Json>{Json::array({kD3})}));
  EXPECT_TRUE(shell->built_labels().empty());
}

// A strip that stayed registered for a closed window would keep its space on the desktop, so the
// sync has to release it while the window still exists.
TEST_F(BarWindows, AnUnpluggedDockGivesUpItsAppBarBeforeItsWindowCloses) {
  settled_sync();
  // As placement leaves a dock: registered with a strip, its handle in the registry.
  const Hwnd dock = shell->window("bar-2");
  // Registers the dock by hand, as no placement runs in this test. The strip is the bottom 70
  // pixels of DISPLAY2, from 1010 to 1080.
  AppBarData d;
  d.hwnd = dock;
  d.callback_message = kAppBarCallbackMessage;
  ASSERT_NE(sh_app_bar_message(kABM_NEW, d), 0u);
  d.edge = kABE_BOTTOM;
  d.rc = {kR2.left, kR2.bottom - 70, kR2.right, kR2.bottom};
  ASSERT_NE(sh_app_bar_message(kABM_SETPOS, d), 0u);
  // The sync left the entry's handle at 0; storing it gives the entry the window that holds the
  // strip.
  bars->registry.with([&](std::vector<BarEntry>& entries) {
    for (auto& e : entries)
      if (e.label == "bar-2") e.window = dock;
  });

  control::unplug_monitor(kD2);
  create_bar_windows(*bars);
  const auto closed = shell->closed();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].label, "bar-2");
  // False means the strip was already gone when the shell was asked to close the window.
  EXPECT_FALSE(closed[0].app_bar_left);
}

// The primary monitor never has an extra dock, so a change of role closes one window and builds
// another although no monitor came or went.
TEST_F(BarWindows, ANewPrimaryMonitorLosesItsDockAndTheFormerPrimaryGetsOne) {
  settled_sync();
  control::set_primary_monitor(kD2);
  create_bar_windows(*bars);
  EXPECT_EQ(shell->closed_labels(), std::vector<std::string>{"bar-2"});
  EXPECT_EQ(shell->built_labels(), std::vector<std::string>{"bar-1"});
  // The surviving entry keeps its place and the new one goes to the end, so the order is not that
  // of the monitors.
  EXPECT_EQ(labels_of(*bars), (std::vector<std::string>{"bar-3", "bar-1"}));
  // Only the role changed hands: DISPLAY1 keeps its rectangle at 0,0, and bar-1 opens there.
  EXPECT_EQ(entry_of(*bars, "bar-1")->monitor, kR1);
  EXPECT_EQ(get_window_rect(shell->window("bar-1")), (Rect{0, 0, 400, 70}));
  // The same number of docks, but one went away: the dock is told.
  EXPECT_EQ(windows_events(), (std::vector<Json>{Json::array({kD3, kD1})}));
}

// A move must not rebuild the window or lose what others wrote into the entry. The monitor's
// rectangle and the strip derived from it are replaced; the rest is carried over.
TEST_F(BarWindows, AMovedMonitorOnlyChangesItsRectangle) {
  settled_sync();
  const Hwnd before = shell->window("bar-3");
  // What placement and full-screen hiding wrote stays.
  bars->registry.with([&](std::vector<BarEntry>& entries) {
    for (auto& e : entries) {
      if (e.label != "bar-3") continue;
      // Values unlike the defaults, so a field that was reset shows. The strip, 1024 to 954, is
      // the old bottom one while the edge is already left, so a strip left as it was would be
      // noticed.
      e.window = before;
      e.strip_outer = 1024;
      e.strip_inner = 954;
      e.width = 400;
      e.height = 70;
      e.reserve = 70;
      e.hidden = true;
      e.align_left = true;
      e.edge = static_cast<std::uint8_t>(Edge::left);
    }
  });
  const Rect moved{3840, 200, 5120, 1224};
  control::move_monitor(kD3, moved);
  create_bar_windows(*bars);

  EXPECT_TRUE(shell->built_labels().empty());
  EXPECT_TRUE(shell->closed_labels().empty());
  // The same devices have docks as before, so the main dock's list is split as before and there is
  // nothing to tell.
  EXPECT_TRUE(windows_events().empty());
  EXPECT_EQ(shell->window("bar-3"), before);
  const auto e = entry_of(*bars, "bar-3");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->monitor, moved);
  EXPECT_EQ(e->device, kD3);
  EXPECT_EQ(e->window, before);
  // Its strip is reserved again at the left edge of the moved monitor.
  EXPECT_EQ(e->strip_outer, moved.left);
  // With the edge at the left and 70 pixels reserved, the strip runs from 3840 to 3910.
  EXPECT_EQ(e->strip_inner, moved.left + 70);
  EXPECT_EQ(e->reserve, 70);
  EXPECT_TRUE(e->hidden);
  EXPECT_TRUE(e->align_left);
  EXPECT_EQ(e->edge, static_cast<std::uint8_t>(Edge::left));
  EXPECT_EQ(entry_of(*bars, "bar-2")->monitor, kR2);
}

// Requests that arrive while a sync runs are merged: they raise a flag and return, and the running
// sync makes one further pass for all of them. The count of builds stands for the count of passes.
TEST_F(BarWindows, TwoTriggersDuringASyncMakeExactlyOneMorePass) {
  // Every build answers "not ready", so each pass tries bar-2 (and bar-3) once again.
  control::unplug_monitor(kD3);
  // A build that succeeded would leave the second pass nothing to do, and the passes could not be
  // counted.
  shell->failure = WindowBuildError{true, "not yet"};
  // The first latch tells the test that the sync is inside a build; the second holds it there
  // until both triggers have been made.
  std::latch in_first_build(1), release(1);
  std::atomic<int> builds{0};
  shell->before_build = [&](const ExtraWindowSpec&) {
    // Only the first build waits; the one in the second pass goes straight through.
    if (builds.fetch_add(1) != 0) return;
    in_first_build.count_down();
    release.wait();
  };
  std::thread first([this] { create_bar_windows(*bars); });
  in_first_build.wait();
  create_bar_windows(*bars);  // both return at once: the running sync passes again
  create_bar_windows(*bars);
  // Still one: neither trigger built anything on this thread.
  EXPECT_EQ(builds.load(), 1);
  release.count_down();
  first.join();
  // Two passes for three requests. One per request would have given three.
  EXPECT_EQ(builds.load(), 2);
  // Both flags must be down at the end: a running flag left up would turn away later syncs, and a
  // pending one would ask for a pass nobody wants.
  EXPECT_FALSE(bars->sync_running.load());
  EXPECT_FALSE(bars->sync_pending.load());
}

// The exception reaches the caller, but the running flag has to fall on the way out, or each later
// sync would take itself for a second trigger and return at once.
TEST_F(BarWindows, APassThatEndsByAPanicLeavesNoEntryAndTheNextSyncRuns) {
  shell->before_build = [](const ExtraWindowSpec&) { throw std::runtime_error("build broke"); };
  EXPECT_THROW(create_bar_windows(*bars), std::runtime_error);
  EXPECT_FALSE(bars->sync_running.load());
  EXPECT_TRUE(bars->registry.copy().empty());

  // With the hook gone the same bars must work again, which shows that nothing was left half done.
  shell->before_build = nullptr;
  create_bar_windows(*bars);
  EXPECT_EQ(labels_of(*bars), (std::vector<std::string>{"bar-2", "bar-3"}));
}

// The two kinds of failure part here: one that may pass raises sync_retry and stays out of the
// log, the other is logged and asks for nothing.
TEST_F(BarWindows, AFailedBuildLeavesNoEntryAndEitherAsksForARetryOrIsLogged) {
  struct Case {
    WindowBuildError error;
    bool retry;
    bool logged;
  };
  const Case cases[] = {{{true, "the application is ending"}, true, false}, {{false, "boom"}, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text);
    // The flag and the log are cleared for each case, so what the first one left cannot satisfy
    // the second.
    bars->sync_retry.store(false);
    test::write_host(machine.velmoth("velmoth.log"), "");
    shell->failure = c.error;
    create_bar_windows(*bars);
    EXPECT_TRUE(bars->registry.copy().empty());
    EXPECT_EQ(bars->sync_retry.load(), c.retry);
    const std::string log = test::read_host(machine.velmoth("velmoth.log"));
    EXPECT_EQ(log.find("bar-2 window failed: boom") != std::string::npos, c.logged) << log;
    // No dock came into being, so the main dock has no new split to learn of.
    EXPECT_TRUE(windows_events().empty());
  }
}

// The caller may drop its bars right after starting the sync, so the task must hold a share of its
// own until it ends.
TEST_F(BarWindows, AStartedSyncRunsAsATaskOfTheShellAndKeepsTheBarsAlive) {
  std::thread::id ran_on;
  // Written on the task's thread and read after join_tasks(), which orders the two.
  shell->before_build = [&](const ExtraWindowSpec&) { ran_on = std::this_thread::get_id(); };
  shell->failure = WindowBuildError{true, "not yet"};  // no window outlives the task's thread
  std::weak_ptr<Bars> weak = bars;
  start_bar_windows_sync(*bars);
  // From here the task alone keeps the bars alive. The fixture's tear-down works without them.
  bars.reset();
  shell->join_tasks();
  EXPECT_EQ(shell->built_labels(), (std::vector<std::string>{"bar-2", "bar-3"}));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // The share ended with the task; one that lingered would keep the bars from ever being freed.
  EXPECT_TRUE(weak.expired());
}

class SecondaryTaskbarsUnderDocks : public BarWindows {
 protected:
  desk::Scenario scenario() override {
    auto sc = BarWindows::scenario();
    // A fourth monitor with a secondary taskbar but no dock, to show that the hiding is decided
    // per monitor.
    sc.monitors.push_back({kD4, {3840, 0, 5760, 1080}, false, 1.0});
    return sc;
  }
  void SetUp() override {
    BarWindows::SetUp();
    control::set_auto_pump(false);  // Explorer takes the asynchronous calls at settle()
    // Docks on DISPLAY2 and DISPLAY3 (and a vask on DISPLAY4, which hides nothing).
    bars->registry.with([](std::vector<BarEntry>& entries) {
      // Entries are written by hand, without a sync and without windows: the hiding goes by label
      // and device.
      for (const auto& [label, device] :
           {std::pair{"bar-2", kD2}, std::pair{"bar-3", kD3}, std::pair{"top-4", kD4}}) {
        BarEntry e;
        e.label = label;
        e.device = device;
        entries.push_back(e);
      }
    });
  }
  // Visibility of Explorer's secondary taskbars on DISPLAY2, 3 and 4.
  static std::vector<bool> secondary_visible() {
    std::vector<bool> out;
    for (const char* device : {kD2, kD3, kD4}) {
      Hwnd h = 0;
      // Each call continues behind the handle found before it and returns 0 at the end. Looping
      // over devices outside makes the result follow DISPLAY2, 3, 4, whatever the z-order. A
      // monitor without a taskbar adds nothing, so the comparison would fail on length.
      while ((h = find_window_ex(0, h, std::string("Shell_SecondaryTrayWnd"), std::nullopt)) != 0) {
        const auto info = get_monitor_info(monitor_from_window(h, kMONITOR_DEFAULTTONEAREST));
        if (info && info->device == device) out.push_back(is_window_visible(h));
      }
    }
    return out;
  }
  std::string restore_file() const { return machine.velmoth("taskbar-before.txt"); }
};

// A taskbar is hidden only if something can bring it back after a crash: the guard must be alive
// and its restore file present. Hiding must also be wanted. Taking away any one of the three
// leaves all taskbars visible.
TEST_F(SecondaryTaskbarsUnderDocks, HiddenUnderTheDocksOnlyWhileTheGuardWouldGiveThemBack) {
  struct Case {
    const char* name;
    bool guard_alive;
    bool restore_file;
    bool wanted_hidden;
    std::vector<bool> visible;
  };
  // In the first case DISPLAY4 stays visible, as it has a vask and no dock.
  const Case cases[] = {
      {"all three hold", true, true, true, {false, false, true}},
      {"no guard", false, true, true, {true, true, true}},
      {"no restore file", true, false, true, {true, true, true}},
      {"not wanted hidden", true, true, false, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings all three taskbars back. The first case leaves two hidden, and the later ones, where
    // nothing is to be hidden, expect to find them visible.
    show_secondary_taskbars({kD2, kD3, kD4});  // each case starts from all hidden
    // With the automatic pump off, the calls take effect here; skipped, they would still be
    // waiting when the hiding starts.
    control::settle();
    // Captures the value, not the loop's case, so the guard stays valid after the table is gone.
    bars->guard.alive = [alive = c.guard_alive] { return alive; };
    if (c.restore_file) {
      test::write_host(restore_file(), "0");
    } else {
      // Removing a file that is not there is no error, so the case does not depend on the one
      // before it.
      std::filesystem::remove(restore_file());
    }
    taskbar_wanted_hidden().store(c.wanted_hidden);
    hide_secondary_taskbars(*bars);
    // Lets the hiding take effect before visibility is read; without it even the first case would
    // see all taskbars.
    control::settle();
    EXPECT_EQ(secondary_visible(), c.visible);
  }
}

}  // namespace
}  // namespace velmoth
