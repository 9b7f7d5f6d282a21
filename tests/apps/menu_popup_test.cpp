// Native pop-up menus: the page's item tree as the person sees it, the id answered for a pick
// (0 for a dismiss), a main thread that keeps serving calls while a menu is open, and a menu the
// user closes by Escape or a click elsewhere, or the program's ending closes.
#include "apps/menu_popup.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "apps_fixture.hpp"
#include "platform/popup_menu.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/standin/desk/user_input.hpp"
#include "platform/webview.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using test::error_of;
using test::json_of;

TEST(MenuNodes, EachNodeBecomesItsEntry) {
  const auto nodes = read_menu_nodes(Json::parse(R"([
    {"text": "Open", "id": 1, "icon": "ignored"},
    {"text": "-"},
    {"text": "--"},
    {"text": "-", "id": 4},
    {"text": "Label", "id": 0},
    {"text": "More", "id": 9, "items": []}
  ])"));
  ASSERT_TRUE(nodes.has_value()) << nodes.error();
  const std::uint32_t flags[] = {platform::kMF_STRING, platform::kMF_SEPARATOR, platform::kMF_GRAYED,
                                 platform::kMF_STRING, platform::kMF_GRAYED,    platform::kMF_POPUP};
  ASSERT_EQ(nodes->size(), std::size(flags));
  for (std::size_t i = 0; i < nodes->size(); ++i) EXPECT_EQ(menu_entry_flags((*nodes)[i]), flags[i]) << i;
}

TEST(MenuNodes, ItemsThatCannotBeReadAreRefused) {
  Json deep = Json::array({{{"text", "leaf"}, {"id", 1}}});
  for (int i = 0; i <= kMaxMenuDepth; ++i) deep = Json::array({{{"text", "level"}, {"items", deep}}});
  const Json cases[] = {
      Json::parse(R"({"text": "x"})"),
      Json::parse(R"(["x"])"),
      Json::parse(R"([{"id": 1}])"),
      Json::parse(R"([{"text": 5}])"),
      Json::parse(R"([{"text": "x", "id": -1}])"),
      Json::parse(R"([{"text": "x", "id": 4294967296}])"),
      Json::parse(R"([{"text": "x", "id": "1"}])"),
      Json::parse(R"([{"text": "x", "items": {}}])"),
      Json::parse(R"([{"text": "x", "items": [{"text": "y", "items": [3]}]}])"),
      deep,
  };
  for (const auto& c : cases) EXPECT_FALSE(read_menu_nodes(c).has_value()) << c.dump();
  EXPECT_TRUE(read_menu_nodes(deep[0]["items"]).has_value());
}

// The program's main thread: a loop on a thread of its own that runs the menu jobs, and a
// window of another program to own the menus.
class MenuPopupTest : public test::AppsTest {
 protected:
  MenuPopupTest() {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
    control::FakeWindow w;
    w.exe = "C:\\Apps\\Viewer\\viewer.exe";
    owner_ = control::open_window(w);
    control::move_cursor({300, 400});
    main_ = std::thread([this] { loop_.run(); });
    change_handlers([this](CommandHandlers& h) {
      MenuShell shell;
      shell.window_handle = [this](const std::string& label) -> std::optional<platform::Hwnd> {
        if (label != "bar") return std::nullopt;
        return owner_;
      };
      shell.run_on_main = [this](std::function<void()> work) {
        if (loop_.quitting()) return false;
        loop_.post(std::move(work));
        return true;
      };
      shell.before_open = [this] {
        ++hides_;
        menu_was_open_at_hide_ = control::open_popup_menu().has_value();
      };
      install_menu_commands(h, std::move(shell));
    });
  }
  ~MenuPopupTest() override {
    (void)control::dismiss_popup_menu();
    loop_.quit(0);
    main_.join();
  }

  // Starts a menu_popup call from `label`; `caught` takes its answer.
  void open(const Json& items, test::Caught& caught, const std::string& label = "bar") {
    dispatcher->handle_invoke(test::request("menu_popup", {{"items", items}}, caught, label));
  }

  platform::Hwnd owner_ = 0;
  platform::EventLoop loop_;
  std::thread main_;
  std::atomic<int> hides_{0};
  std::atomic<bool> menu_was_open_at_hide_{false};
};

const Json kNested = Json::parse(R"([
  {"text": "Open", "id": 1},
  {"text": "-"},
  {"text": "Could not change start at sign-in."},
  {"text": "Shut down or sign out", "items": [
    {"text": "Lock", "id": 10},
    {"text": "Later", "items": []},
    {"text": "Restart", "id": 12}
  ]},
  {"text": "A && B\u0000C", "id": 5}
])");

TEST_F(MenuPopupTest, TheMenuShowsTheTreeAndAnswersThePickedId) {
  test::Caught caught;
  open(kNested, caught);
  const auto seen = control::wait_for_popup_menu();
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(menu_open());
  EXPECT_EQ(seen->owner, owner_);
  EXPECT_EQ(seen->at, (platform::Point{300, 400}));
  EXPECT_EQ(seen->flags, platform::kTPM_RETURNCMD | platform::kTPM_RIGHTBUTTON);
  // The preview was hidden before the menu was there.
  EXPECT_EQ(hides_.load(), 1);
  EXPECT_FALSE(menu_was_open_at_hide_.load());

  struct Entry {
    std::string text;
    std::uint32_t id, flags;
    std::size_t sub_items;
  };
  const Entry entries[] = {
      {"Open", 1, platform::kMF_STRING, 0},
      {"", 0, platform::kMF_SEPARATOR, 0},
      {"Could not change start at sign-in.", 0, platform::kMF_GRAYED, 0},
      {"Shut down or sign out", 0, platform::kMF_POPUP, 3},
      {"", 5, platform::kMF_STRING, 0},  // a label with a NUL shows empty
  };
  ASSERT_EQ(seen->items.size(), std::size(entries));
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    EXPECT_EQ(seen->items[i].text, entries[i].text) << i;
    EXPECT_EQ(seen->items[i].id, entries[i].id) << i;
    EXPECT_EQ(seen->items[i].flags, entries[i].flags) << i;
    EXPECT_EQ(seen->items[i].items.size(), entries[i].sub_items) << i;
  }
  const auto& sub = seen->items[3].items;
  EXPECT_EQ(sub[0].text, "Lock");
  EXPECT_EQ(sub[1].flags, platform::kMF_POPUP);
  EXPECT_TRUE(sub[1].items.empty());

  // What cannot be picked leaves the menu open.
  for (const std::vector<std::size_t>& path :
       std::vector<std::vector<std::size_t>>{{1}, {2}, {3}, {3, 1}, {3, 7}, {0, 0}, {9}})
    EXPECT_FALSE(control::pick_popup_menu_item(path)) << path.size() << ":" << path.back();
  EXPECT_FALSE(caught.answered());

  ASSERT_TRUE(control::pick_popup_menu_item({3, 2}));
  EXPECT_EQ(json_of(caught.wait()), 12);
  EXPECT_FALSE(menu_open());
  bool null_posted = false;
  for (const auto& m : control::foreign_messages())
    if (m.hwnd == owner_ && m.msg == platform::kWM_NULL) null_posted = true;
  EXPECT_TRUE(null_posted);
}

TEST_F(MenuPopupTest, TheMainThreadServesOtherCallsWhileTheMenuIsOpen) {
  test::Caught menu;
  open(kNested, menu);
  ASSERT_TRUE(control::wait_for_popup_menu().has_value());

  // A page's call reaches the main thread as queued work, as the web-view host delivers it.
  test::Caught other;
  loop_.post([&] { dispatcher->handle_invoke(test::request("display_name", Json::object(), other)); });
  EXPECT_TRUE(std::holds_alternative<Json>(other.wait()));
  EXPECT_EQ(other.thread, main_.get_id());
  EXPECT_TRUE(control::open_popup_menu().has_value());

  ASSERT_TRUE(control::dismiss_popup_menu());
  EXPECT_EQ(json_of(menu.wait()), 0);

  // The next menu opens again after the first closed.
  test::Caught again;
  open(kNested, again);
  ASSERT_TRUE(control::wait_for_popup_menu().has_value());
  ASSERT_TRUE(control::pick_popup_menu_item({0}));
  EXPECT_EQ(json_of(again.wait()), 1);
}

TEST_F(MenuPopupTest, EscapeOrAPressElsewhereClosesTheMenuAndGoesNoFurther) {
  // The owner's window takes presses as posted messages: what reached it.
  const auto presses = [this] {
    std::size_t n = 0;
    for (const auto& m : control::foreign_messages())
      if (m.hwnd == owner_ && m.msg >= 0x0201 && m.msg <= 0x0209) ++n;
    return n;
  };
  struct Case {
    const char* what;
    std::function<platform::desk::InputResult()> act;
  };
  const Case closing[] = {
      {"Escape", [] { return platform::desk::user_key("escape", 0); }},
      {"Alt", [] { return platform::desk::user_key("alt", 0); }},
      {"a left click",
       [] {
         return platform::desk::user_click({500, 300}, 0, false);
       }},
      {"a right click",
       [] {
         return platform::desk::user_click({500, 300}, 1, false);
       }},
  };
  for (const auto& c : closing) {
    SCOPED_TRACE(c.what);
    control::move_cursor({900, 700});  // the menu opens here, away from the clicks
    test::Caught caught;
    open(kNested, caught);
    ASSERT_TRUE(control::wait_for_popup_menu().has_value());
    // Other keys reach only the menu, which stays open.
    const auto typed = platform::desk::user_key("a", 0);
    ASSERT_TRUE(typed.has_value()) << typed.error();
    EXPECT_EQ(typed->cls, "#32768");
    EXPECT_TRUE(control::open_popup_menu().has_value());

    const std::size_t before = presses();
    const auto closed = c.act();
    ASSERT_TRUE(closed.has_value()) << closed.error();
    EXPECT_EQ(closed->hwnd, 0u);
    EXPECT_EQ(closed->cls, "#32768");
    EXPECT_EQ(json_of(caught.wait()), 0);
    EXPECT_FALSE(control::open_popup_menu().has_value());
    EXPECT_EQ(presses(), before) << "the press that closed the menu reached the window under it";
  }
  // With no menu open, the same click reaches the window.
  const std::size_t before = presses();
  ASSERT_TRUE(platform::desk::user_click({500, 300}, 0, false).has_value());
  EXPECT_EQ(presses(), before + 2);
}

TEST_F(MenuPopupTest, TheProgramsEndClosesAnOpenMenu) {
  test::Caught caught;
  open(kNested, caught);
  ASSERT_TRUE(control::wait_for_popup_menu().has_value());
  std::promise<void> ended;
  auto loop_ended = ended.get_future();
  // The exit runs as the main thread's work, inside the menu's loop.
  loop_.post([&] { loop_.quit(0); });
  std::thread watcher([&] {
    main_.join();
    ended.set_value();
  });
  const bool in_time = loop_ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!in_time) (void)control::dismiss_popup_menu();
  watcher.join();
  main_ = std::thread([] {});  // joined by the fixture
  EXPECT_TRUE(in_time) << "the loop kept running in the menu";
  EXPECT_EQ(json_of(caught.wait()), 0);
  EXPECT_FALSE(control::open_popup_menu().has_value());
}

TEST_F(MenuPopupTest, ACallThatCannotShowAMenuAnswersAtOnce) {
  struct Case {
    std::string label;
    Json items;
    Json answer;        // when it answers a value
    std::string error;  // when it answers an error (a part of its text)
  };
  const Case cases[] = {
      {"top", kNested, 0, ""},  // a window without a handle
      {"bar", Json::parse(R"([{"text": 3}])"), nullptr, "items"},
      {"bar", Json::parse(R"({"text": "x"})"), nullptr, "items"},
  };
  for (const auto& c : cases) {
    test::Caught caught;
    open(c.items, caught, c.label);
    const Reply r = caught.wait();
    if (c.error.empty())
      EXPECT_EQ(json_of(r), c.answer) << c.label;
    else
      EXPECT_NE(error_of(r).find(c.error), std::string::npos) << error_of(r);
  }
  test::Caught not_window;
  dispatcher->handle_invoke(Invoke{CommandRequest{"", false, "menu_popup", Json{{"items", kNested}}},
                                   ReplyHandle(not_window.responder())});
  EXPECT_NE(error_of(not_window.wait()), "<not an error>");

  // The program is ending: the main thread takes no more work.
  loop_.quit(0);
  test::Caught ending;
  open(kNested, ending);
  EXPECT_EQ(json_of(ending.wait()), 0);
  EXPECT_EQ(hides_.load(), 0);
}

}  // namespace
}  // namespace velmoth
