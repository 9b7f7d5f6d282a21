// The window event handler over a host without a browser: what it records, remembers, writes,
// tells the pages and asks of the program for each window's events.
#include "app/window_event_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/fake_webview_host.hpp"
#include "apps/window_state.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::WindowEvent;
using platform::WindowEventKind;
using testing::ElementsAre;
using testing::IsEmpty;

// One delivery flattened to plain values, so a test can compare the whole list with ElementsAre.
// The match then covers target, name, payload and order at once, and an extra or missing delivery
// fails it.
struct Sent {
  std::string target;  // "*" for every window
  std::string name;
  std::string payload;
  bool operator==(const Sent&) const = default;
};

class Pages : public EventSink {
 public:
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    // A target without a value is recorded as "*". The payload text is copied out of the shared
    // pointer, so the record doesn't depend on how long the sender keeps it; a null payload would
    // crash here.
    sent.push_back({target.value_or("*"), std::move(name), *payload});
  }
  std::vector<std::string> window_labels() const override { return {}; }
  std::vector<Sent> sent;
};

// Leaves every field but the kind at its default; a test that needs a position or paths fills them
// in afterwards.
WindowEvent event_of(WindowEventKind kind) {
  WindowEvent e;
  e.kind = kind;
  return e;
}

class WindowEventHandlerTest : public test::StandinTest {
 protected:
  void SetUp() override {
    // The desk and the return window are reached through free functions, not fixture members, so
    // what an earlier test left in them would otherwise carry over.
    platform::desk::control::reset();
    return_window().store(0);
  }
  void fire(const std::string& label, WindowEventKind kind) {
    events.on_window_event(context, label, event_of(kind));
  }
  // Returns the raw text, so the tests also pin key order and spacing, not only the values.
  std::string geometry_file() const { return test::read_host(path); }

  test::FakeWebViewHost host;
  Pages pages;
  EventRing ring;
  int exits = 0, bar_starts = 0, terminal_ends = 0, attempts_forgotten = 0;
  // The four lambdas have the same shape, so only their position ties each counter to its
  // callback.
  WindowEventContext context{host,
                             pages,
                             ring,
                             [this] { ++exits; },
                             [this] { ++bar_starts; },
                             [this] { ++terminal_ends; },
                             [this] { ++attempts_forgotten; }};
  // The tests read and write the file through this host path, while the handler is given the same
  // path in Windows form.
  std::string path = machine.velmoth("settings-window.json");
  WindowEvents events{platform::to_windows_path(path)};
};

// Files dragged over a window whose external drop is off reach its page as the window's events.
TEST_F(WindowEventHandlerTest, DragAndDropEventsReachTheirWindowsPage) {
  const std::pair<WindowEventKind, const char*> cases[] = {
      {WindowEventKind::DragEnter, "window:drag-enter"},
      {WindowEventKind::DragOver, "window:drag-over"},
      {WindowEventKind::DragDrop, "window:drag-drop"},
      {WindowEventKind::DragLeave, "window:drag-leave"},
  };
  for (const auto& [kind, name] : cases) {
    WindowEvent e = event_of(kind);
    e.x = 30;
    e.y = 12;
    // Only enter and drop carry paths here; over and leave must still send an empty list along
    // with the position.
    if (kind == WindowEventKind::DragEnter || kind == WindowEventKind::DragDrop) e.paths = {"C:\\a b.txt"};
    events.on_window_event(context, "top-2", e);
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(pages.sent.empty());
    const Sent& sent = pages.sent.back();
    EXPECT_EQ(sent.target, "top-2");
    EXPECT_EQ(sent.name, name);
    EXPECT_EQ(sent.payload, e.paths.empty() ? R"({"paths":[],"position":{"x":30,"y":12}})"
                                            : R"({"paths":["C:\\a b.txt"],"position":{"x":30,"y":12}})");
  }
}

TEST_F(WindowEventHandlerTest, RecordsEveryEventOfEveryWindowInTheRing) {
  const std::pair<WindowEventKind, const char*> cases[] = {
      {WindowEventKind::Resized, "win:preview:resized"},
      {WindowEventKind::Moved, "win:preview:moved"},
      {WindowEventKind::Focused, "win:preview:focus"},
      {WindowEventKind::Blurred, "win:preview:blur"},
      {WindowEventKind::ScaleChanged, "win:preview:scale"},
      {WindowEventKind::DragDrop, "win:preview:drop"},
      {WindowEventKind::ThemeChanged, "win:preview:theme"},
      {WindowEventKind::CloseRequested, "win:preview:close"},
      {WindowEventKind::Destroyed, "win:preview:destroyed"},
  };
  for (const auto& [kind, name] : cases) fire("preview", kind);
  std::vector<std::string> recorded;
  for (const auto& slot : ring.snapshot()) recorded.emplace_back(slot.text());
  // An assertion rather than an expectation, because the loop below indexes the cases by recorded
  // position and would run past their end if there were more records.
  ASSERT_EQ(recorded.size(), std::size(cases));
  for (std::size_t i = 0; i < recorded.size(); ++i) EXPECT_EQ(recorded[i], cases[i].second);
  // A long label is cut at the ring's 40 bytes like any name.
  fire("top-" + std::string(60, '9'), WindowEventKind::Moved);
  // "win:top-" takes 8 of the 40 bytes, so 32 of the 60 nines remain and the ":moved" ending is
  // lost.
  EXPECT_EQ(ring.snapshot().back().text(), ("win:top-" + std::string(60, '9')).substr(0, 40));
}

TEST_F(WindowEventHandlerTest, OnlyDockAndVaskWindowsEndTheProgramWhenAskedToClose) {
  const std::pair<const char*, int> cases[] = {{"bar", 1},      {"top", 1},      {"bar-1", 1},
                                               {"top-2", 1},    {"settings", 0}, {"preview", 0},
                                               {"terminal", 0}, {"setup", 0}};
  for (const auto& [label, expected] : cases) {
    // The counter adds up across the fixture's life, so each label needs a fresh start.
    exits = 0;
    fire(label, WindowEventKind::CloseRequested);
    EXPECT_EQ(exits, expected) << label;
  }
}

TEST_F(WindowEventHandlerTest, RemembersTheLastNormalPlacementOfTheSettingsWindowAndWritesItOnClose) {
  auto& w = host.add("settings");
  // The two sizes differ on purpose: the expected key ends in 2560x1440, which shows it is made
  // from the first rectangle and not from the 1400-high second one.
  w.monitor = {"\\\\.\\DISPLAY2", 1920, 0, 2560, 1440, 1920, 0, 2560, 1400, 1.0};
  w.rect = {2000, 40, 1200, 800};
  fire("settings", WindowEventKind::Moved);
  w.rect = {2010, 50, 1300, 820};
  fire("settings", WindowEventKind::Resized);
  // Maximised and minimised placements are not noted.
  w.maximized = true;
  // Differs from the last normal placement, so noting it by mistake would show up in the written
  // file as 1920, 0, 2560, 1400.
  w.rect = {1920, 0, 2560, 1400};
  fire("settings", WindowEventKind::Resized);
  w.maximized = false;
  w.minimized = true;
  fire("settings", WindowEventKind::Moved);
  // Guards the dereference below, and shows that the maximised and minimised events kept the
  // earlier note instead of clearing it.
  ASSERT_TRUE(events.pending());
  EXPECT_EQ(events.pending()->key, "\\\\.\\DISPLAY2|2560x1440");

  // An entry for another monitor, in array form. Saving must keep it and writes it back in object
  // form, with 10, 20, 900, 700 becoming x, y, w and h.
  test::write_host(path, R"({"\\\\.\\DISPLAY1|1920x1080":[10,20,900,700]})");
  fire("settings", WindowEventKind::CloseRequested);
  EXPECT_EQ(geometry_file(), R"({"\\\\.\\DISPLAY1|1920x1080":{"x":10,"y":20,"w":900,"h":700},)"
                             R"("\\\\.\\DISPLAY2|2560x1440":{"x":2010,"y":50,"w":1300,"h":820}})");
  EXPECT_FALSE(events.pending());

  // The destruction that follows finds nothing to write, and forgets a failed install.
  test::write_host(path, "{}");
  fire("settings", WindowEventKind::Destroyed);
  EXPECT_EQ(geometry_file(), "{}");
  EXPECT_EQ(attempts_forgotten, 1);
}

TEST_F(WindowEventHandlerTest, LeavesTheFileAsItIsWhenThePlacementIsAlreadyThereAndReplacesADamagedOne) {
  auto& w = host.add("settings");
  w.rect = {100, 50, 1152, 749};
  // Same numbers as the window's rectangle, but with loose spacing and an extra "z". A rewrite
  // would come out in compact form, so identical text proves the file was not written.
  const std::string same =
      R"({ "\\\\.\\DISPLAY1|1920x1080" : { "x": 100, "y": 50, "w": 1152, "h": 749, "z": 1 } })";
  test::write_host(path, same);
  fire("settings", WindowEventKind::Moved);
  fire("settings", WindowEventKind::Destroyed);
  EXPECT_EQ(geometry_file(), same);

  // The entry has a string for x and lacks the other numbers, so it is dropped rather than carried
  // over. The flush is called directly this time, with no close event.
  test::write_host(path, R"({"other|1x1":{"x":"0"}})");
  fire("settings", WindowEventKind::Moved);
  events.flush_settings_geometry();
  EXPECT_EQ(geometry_file(), R"({"\\\\.\\DISPLAY1|1920x1080":{"x":100,"y":50,"w":1152,"h":749}})");
}

// The settings window is built hidden and put in its place by the program before it is shown;
// closed without the user moving it, it leaves the file as it was.
TEST_F(WindowEventHandlerTest, ThePlacementMadeBeforeTheWindowIsShownIsNotRemembered) {
  auto& w = host.add("settings");
  // Visibility is what keeps the next two events from being noted, so the close has nothing to
  // write and no file is created.
  w.visible = false;
  w.rect = {400, 180, 1152, 749};
  fire("settings", WindowEventKind::Moved);
  fire("settings", WindowEventKind::Resized);
  w.visible = true;  // shown once its page has drawn
  fire("settings", WindowEventKind::CloseRequested);
  fire("settings", WindowEventKind::Destroyed);
  EXPECT_FALSE(test::host_exists(path));

  // Once shown, the user's move counts.
  w.rect = {420, 200, 1152, 749};
  fire("settings", WindowEventKind::Moved);
  fire("settings", WindowEventKind::CloseRequested);
  EXPECT_EQ(geometry_file(), R"({"\\\\.\\DISPLAY1|1920x1080":{"x":420,"y":200,"w":1152,"h":749}})");
}

TEST_F(WindowEventHandlerTest, NothingIsNotedWhenTheWindowCannotBeAsked) {
  // The window does exist, so it is the failing queries that prevent the note.
  host.add("settings");
  host.fail_queries = true;
  fire("settings", WindowEventKind::Moved);
  fire("settings", WindowEventKind::CloseRequested);
  EXPECT_FALSE(events.pending());
  EXPECT_FALSE(test::host_exists(path));
}

// The state sent comes from asking the host, not from the event kind: the last Focused event
// yields "open" because its queries fail. Destruction sends an empty tab list before "closed", and
// ends the terminal once.
TEST_F(WindowEventHandlerTest, TellsTheDockHowTheTerminalStandsOnlyWhenThatChanges) {
  auto& t = host.add("terminal");
  t.focused = true;
  fire("terminal", WindowEventKind::Focused);
  t.focused = false;
  fire("terminal", WindowEventKind::Blurred);
  fire("terminal", WindowEventKind::Resized);  // unchanged: nothing sent
  t.minimized = true;
  fire("terminal", WindowEventKind::Resized);
  host.fail_queries = true;  // queries that fail count as neither minimised nor focused
  fire("terminal", WindowEventKind::Focused);
  host.fail_queries = false;
  fire("terminal", WindowEventKind::Destroyed);
  EXPECT_THAT(pages.sent,
              ElementsAre(Sent{"*", "term-win", "\"front\""}, Sent{"*", "term-win", "\"open\""},
                          Sent{"*", "term-win", "\"minimised\""}, Sent{"*", "term-win", "\"open\""},
                          Sent{"*", "term-tabs", "[]"}, Sent{"*", "term-win", "\"closed\""}));
  EXPECT_EQ(terminal_ends, 1);
}

// "bar" and "top" count, as do labels that continue with a dash, even "top-" with nothing after
// it; "bars" does not. The second "bar" event is sent again, so repeats are not suppressed.
TEST_F(WindowEventHandlerTest, RescaleGoesOnlyToTheBarWindowWhoseScaleChanged) {
  for (const char* label : {"bar", "top", "bar-2", "top-1", "settings", "bar", "bars", "top-"})
    fire(label, WindowEventKind::ScaleChanged);
  EXPECT_THAT(pages.sent, ElementsAre(Sent{"bar", "rescale", "null"}, Sent{"top", "rescale", "null"},
                                      Sent{"bar-2", "rescale", "null"}, Sent{"top-1", "rescale", "null"},
                                      Sent{"bar", "rescale", "null"}, Sent{"top-", "rescale", "null"}));
}

// A close request alone starts nothing; the start waits for the destruction. Other windows being
// destroyed add no start, and none of these events ends the program.
TEST_F(WindowEventHandlerTest, TheSetupWindowGoingAwayStartsTheBars) {
  fire("setup", WindowEventKind::CloseRequested);
  EXPECT_EQ(bar_starts, 0);
  fire("setup", WindowEventKind::Destroyed);
  EXPECT_EQ(bar_starts, 1);
  fire("terminal", WindowEventKind::Destroyed);
  fire("settings", WindowEventKind::Destroyed);
  EXPECT_EQ(bar_starts, 1);
  EXPECT_EQ(exits, 0);
}

TEST_F(WindowEventHandlerTest, TheVaskLosingFocusToAnotherProgramForgetsTheKeyboardReturnWindow) {
  namespace control = platform::desk::control;
  control::FakeWindow notepad;
  notepad.title = "Notepad";
  const platform::Hwnd other = control::open_window(notepad);
  platform::WindowSpec spec;
  spec.class_name = "VelmothTest";
  const platform::Hwnd ours = platform::create_window(spec);
  ASSERT_NE(ours, 0);
  struct Case {
    const char* label;
    platform::Hwnd foreground;
    bool cleared;
  };
  // Both conditions must hold for clearing: the label is exactly "top" or "bar", and the
  // foreground window is not the program's own. "top-1" therefore keeps the value even when
  // another program is in front.
  const Case cases[] = {{"top", other, true},
                        {"bar", other, true},
                        {"top", ours, false},
                        {"top-1", other, false},
                        {"terminal", other, false}};
  for (const auto& c : cases) {
    // Any nonzero marker would do. It is set again on each pass because a clearing case leaves 0
    // behind, and the foreground is set before the event because the outcome depends on it.
    return_window().store(4242);
    control::set_foreground(c.foreground);
    fire(c.label, WindowEventKind::Blurred);
    EXPECT_EQ(return_window().load(), c.cleared ? 0 : 4242) << c.label;
  }
  platform::destroy_window(ours);
}

}  // namespace
}  // namespace velmoth
