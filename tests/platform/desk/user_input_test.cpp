// The user's pointer and keys routed as Windows routes them: which window takes an event (the
// hit, click-through windows, the capture of a held button), activation, the host's pages
// hearing their events in order, hot keys before the foreground window, the idle time, and bad
// input answered without leaving a button held.
#include "platform/standin/desk/user_input.hpp"

#include <gmock/gmock.h>

#include "desk_fixture.hpp"
#include "platform/standin/webview/host_desk.hpp"

namespace velmoth::platform::desk {
namespace {

using Kind = webview_host::DeskInput::Kind;

constexpr std::uint32_t kLButtonDown = 0x0201, kLButtonUp = 0x0202, kRButtonDown = 0x0204, kKeyDown = 0x0100,
                        kKeyUp = 0x0101, kChar = 0x0102;

// What the host's pages heard: window, kind, point, button, text.
struct Heard {
  Hwnd hwnd;
  Kind kind;
  int x, y;
  std::string text;
  friend bool operator==(const Heard&, const Heard&) = default;
};

class UserInput : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    host_ = webview_host::make_host_desk();
    set_input_sink([this](Hwnd h, const webview_host::DeskInput& in) -> std::expected<void, std::string> {
      std::lock_guard g(mu_);
      heard_.push_back({h, in.kind, in.x, in.y, in.kind == Kind::key_down ? in.key : in.text});
      if (refuse_ && in.kind == Kind::mouse_down) return std::unexpected("the window is gone");
      return {};
    });
  }
  void TearDown() override {
    set_input_sink(nullptr);
    host_.reset();
    DeskTest::TearDown();
  }
  // A window of the web-view host (this process), shown at `r`.
  Hwnd page_window(const std::string& title, WindowRect r, bool topmost = false) {
    return host_->add_window(title, title, {r, true, false, false, topmost});
  }
  std::vector<Heard> heard() {
    std::lock_guard g(mu_);
    return std::exchange(heard_, {});
  }
  // The messages another program's window was posted, of the given kinds.
  static std::vector<std::pair<std::uint32_t, std::int64_t>> posted(Hwnd h,
                                                                    std::vector<std::uint32_t> kinds) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> out;
    for (const auto& m : control::foreign_messages())
      if (m.hwnd == h && std::find(kinds.begin(), kinds.end(), m.msg) != kinds.end())
        out.emplace_back(m.msg, m.lparam);
    return out;
  }

  std::unique_ptr<webview_host::HostDesk> host_;
  std::mutex mu_;
  std::vector<Heard> heard_;
  bool refuse_ = false;
};

TEST_F(UserInput, APressGoesToTheTopmostWindowThatTakesClicksAndActivatesIt) {
  const Hwnd below = open("C:\\Apps\\below.exe", "Below", {0, 0, 800, 600});
  control::FakeWindow glass;
  glass.exe = "C:\\Apps\\glass.exe";
  glass.rect = {100, 100, 400, 300};
  glass.topmost = true;
  glass.ex_style = kWS_EX_LAYERED | kWS_EX_TRANSPARENT;
  const Hwnd through = control::open_window(glass);
  glass.exe = "C:\\Apps\\tool.exe";
  glass.rect = {500, 100, 700, 300};
  glass.ex_style = kWS_EX_NOACTIVATE;
  const Hwnd no_activate = control::open_window(glass);
  const Hwnd other = open("C:\\Apps\\other.exe", "Other", {900, 100, 1200, 400});
  control::set_foreground(other);
  const Hwnd desktop = get_shell_window();
  ASSERT_NE(desktop, 0);

  struct Case {
    const char* name;
    Point at;
    Hwnd taker;
    Hwnd foreground_after;
  } cases[] = {
      {"through the click-through glass", {150, 150}, below, below},
      {"a window that is never activated", {550, 150}, no_activate, below},
      {"the desktop, which is never activated", {1500, 900}, desktop, below},
      {"another window", {1000, 200}, other, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reach = user_click(c.at, 0, false);
    ASSERT_TRUE(reach) << reach.error();
    EXPECT_EQ(reach->hwnd, c.taker);
    EXPECT_EQ(get_foreground_window(), c.foreground_after);
    EXPECT_EQ(get_cursor_pos(), c.at);
  }
  EXPECT_EQ(posted(through, {kLButtonDown, kLButtonUp}).size(), 0u);
  // Client coordinates: the point less the window's corner.
  EXPECT_THAT(posted(below, {kLButtonDown, kLButtonUp}),
              testing::ElementsAre(std::pair{kLButtonDown, std::int64_t{(150 << 16) | 150}},
                                   std::pair{kLButtonUp, std::int64_t{(150 << 16) | 150}}));
  const auto z = control::z_order();
  EXPECT_LT(std::find(z.begin(), z.end(), other), std::find(z.begin(), z.end(), below))
      << "the activated window came above the one activated before it";
}

TEST_F(UserInput, ThePagesHearMovesPressesAndTheirFocusInOrderAtWindowRelativePoints) {
  const Hwnd dock = page_window("Dock", {600, 1000, 700, 80}, true);
  const Hwnd panel = page_window("Panel", {600, 500, 700, 400});
  const Hwnd app = open("C:\\Apps\\app.exe", "App", {0, 0, 500, 500});
  control::set_foreground(app);
  const Hwnd desktop = get_shell_window();

  ASSERT_TRUE(user_move({610, 1010}));
  ASSERT_TRUE(user_click({620, 1020}, 0, false));
  EXPECT_THAT(heard(), testing::ElementsAre(Heard{dock, Kind::mouse_move, 10, 10, ""},
                                            Heard{dock, Kind::mouse_move, 20, 20, ""},
                                            Heard{dock, Kind::focus, 0, 0, ""},
                                            Heard{dock, Kind::mouse_down, 20, 20, ""},
                                            Heard{dock, Kind::mouse_up, 20, 20, ""}));
  EXPECT_EQ(get_foreground_window(), dock);

  // A drag from the dock up into the panel: the dock keeps the pointer's capture until the
  // release; then the pointer is over the panel, and the dock hears it leave.
  ASSERT_TRUE(user_button({620, 1020}, 0, true));
  ASSERT_TRUE(user_move({620, 700}));
  const auto released = user_button({620, 700}, 0, false);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->hwnd, dock);
  EXPECT_THAT(heard(), testing::ElementsAre(Heard{dock, Kind::mouse_down, 20, 20, ""},
                                            Heard{dock, Kind::mouse_move, 20, -300, ""},
                                            Heard{dock, Kind::mouse_up, 20, -300, ""}));
  ASSERT_TRUE(user_move({621, 700}));
  EXPECT_THAT(heard(), testing::ElementsAre(Heard{dock, Kind::mouse_move, 21, -300, ""},
                                            Heard{panel, Kind::mouse_move, 21, 200, ""}));

  // A click on another program's window takes the focus from the page; keys and text go there.
  ASSERT_TRUE(user_click({100, 100}, 1, false));
  EXPECT_THAT(heard(), testing::Contains(Heard{dock, Kind::blur, 0, 0, ""}));
  ASSERT_TRUE(user_key("a", kMOD_SHIFT));
  ASSERT_TRUE(user_text("hé"));
  EXPECT_EQ(posted(app, {kRButtonDown}).size(), 1u);
  EXPECT_THAT(
      posted(app, {kKeyDown, kKeyUp, kChar}),
      testing::ElementsAre(std::pair{kKeyDown, std::int64_t{1}}, std::pair{kKeyUp, std::int64_t{0xC0000001}},
                           std::pair{kChar, std::int64_t{1}}, std::pair{kChar, std::int64_t{1}}));

  // The page in the foreground takes keys and text.
  ASSERT_TRUE(user_click({700, 600}, 0, false));
  (void)heard();
  ASSERT_TRUE(user_key("A", kMOD_SHIFT));
  ASSERT_TRUE(user_text("hé"));
  EXPECT_THAT(heard(), testing::ElementsAre(Heard{panel, Kind::key_down, 0, 0, "A"},
                                            Heard{panel, Kind::key_up, 0, 0, ""},
                                            Heard{panel, Kind::text, 0, 0, "hé"}));

  // Hidden, the panel takes nothing: the click goes to what is beneath.
  control::show(panel, kSW_HIDE);
  const auto beneath = user_click({700, 600}, 0, false);
  ASSERT_TRUE(beneath);
  EXPECT_EQ(beneath->hwnd, desktop);
  EXPECT_THAT(heard(), testing::Not(testing::Contains(testing::Field(&Heard::hwnd, panel))));
}

TEST_F(UserInput, HotKeysTakeTheirKeysBeforeTheForegroundWindow) {
  const Hwnd app = open("C:\\Apps\\app.exe", "App");
  control::set_foreground(app);
  std::atomic<int> hot{0};  // before the loop, whose handler writes it until the loop ends
  LoopThread loop;
  loop.on_message = [&](const Msg& m) {
    if (m.message == kWM_HOTKEY) hot = static_cast<int>(m.wparam);
  };
  ASSERT_TRUE(loop.run([] { return register_hot_key(0, 7, kMOD_CONTROL | kMOD_ALT, 'B'); }));
  control::take_hot_key(kMOD_WIN, 'N');

  const auto ours = user_key("b", kMOD_CONTROL | kMOD_ALT);
  ASSERT_TRUE(ours);
  EXPECT_TRUE(ours->hot_key);
  EXPECT_TRUE(eventually([&] { return hot == 7; }));
  const auto theirs = user_key("n", kMOD_WIN);
  ASSERT_TRUE(theirs);
  EXPECT_TRUE(theirs->hot_key);
  EXPECT_EQ(posted(app, {kKeyDown, kKeyUp}).size(), 0u) << "the foreground window heard a hot key";

  const auto plain = user_key("b", kMOD_CONTROL);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->hwnd, app);
  EXPECT_FALSE(plain->hot_key);
  EXPECT_EQ(posted(app, {kKeyDown, kKeyUp}).size(), 2u);
}

TEST_F(UserInput, InputResetsTheIdleTime) {
  control::set_idle_ms(600'000);
  ASSERT_GE(get_tick_count() - *get_last_input_info(), 600'000u);
  ASSERT_TRUE(user_move({300, 300}));
  EXPECT_LT(get_tick_count() - *get_last_input_info(), 60'000u);
  control::set_idle_ms(600'000);
  ASSERT_TRUE(user_key("space", 0));
  EXPECT_LT(get_tick_count() - *get_last_input_info(), 60'000u);
}

TEST_F(UserInput, BadInputIsAnErrorAndNoButtonStaysHeld) {
  const auto left_held = [] { return (get_async_key_state(kVK_LBUTTON) & 0x8000) != 0; };
  page_window("Page", {0, 0, 400, 400});
  struct Case {
    const char* name;
    std::function<InputResult()> input;
    const char* error;
  } cases[] = {
      {"a point off every monitor",
       [] {
         return user_click({5000, 5000}, 0, false);
       },
       "off every monitor"},
      {"a drag's end off every monitor",
       [] {
         return user_drag({10, 10}, {-10, 5000}, 4);
       },
       "off every monitor"},
      {"an unknown key", [] { return user_key("hyper", 0); }, "unknown key hyper"},
      {"no text", [] { return user_text(""); }, "no text"},
      {"files dragged out of a page",
       [] {
         return user_drag({10, 10}, {20, 20}, 2, {"C:\\a.txt"});
       },
       "another program's window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = c.input();
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), testing::HasSubstr(c.error));
    EXPECT_FALSE(left_held());
  }

  // A page that cannot take the press: the press is answered as failed and let go.
  refuse_ = true;
  const auto refused = user_button({100, 100}, 0, true);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), testing::HasSubstr("the button is released"));
  EXPECT_FALSE(left_held());

  // A press whose window goes before the release: the release still lets go.
  refuse_ = false;
  const Hwnd brief = open("C:\\Apps\\brief.exe", "Brief", {500, 500, 700, 700});
  ASSERT_TRUE(user_button({600, 600}, 0, true));
  EXPECT_TRUE(left_held());
  control::close_window(brief);
  (void)user_button({600, 600}, 0, false);
  EXPECT_FALSE(left_held());
}

TEST_F(UserInput, FilesDraggedOutOfAnotherProgramsWindowAreDroppedOnThePageUnderTheRelease) {
  const Hwnd explorer = open("C:\\Windows\\explorer.exe", "Downloads", {0, 0, 600, 600});
  const Hwnd dock = page_window("Dock", {600, 1000, 700, 80}, true);
  const auto dropped = user_drag({100, 100}, {700, 1040}, 4, {"C:\\Users\\a b.txt"});
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_EQ(dropped->hwnd, dock);
  std::vector<Kind> kinds;
  for (const Heard& h : heard())
    if (h.hwnd == dock) kinds.push_back(h.kind);
  // Only the last step is over the dock: it enters, moves and drops there.
  EXPECT_THAT(kinds, testing::ElementsAre(Kind::drag_enter, Kind::drag_over, Kind::drag_drop));
  EXPECT_EQ(posted(explorer, {kLButtonDown}).size(), 1u);
  EXPECT_FALSE((get_async_key_state(kVK_LBUTTON) & 0x8000) != 0);
}

}  // namespace
}  // namespace velmoth::platform::desk
