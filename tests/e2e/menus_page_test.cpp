// A page of a running application (Chromium through the web-view host) opens a native pop-up
// menu, keeps calling commands while the menu is open, and gets the picked id; it searches the
// profile's files and picks a picture through the file dialog, answered as a person would.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "app/builder.hpp"
#include "app/menu_shell.hpp"
#include "apps/icon_pick.hpp"
#include "apps/search_files.hpp"
#include "core/core_commands.hpp"
#include "e2e/page_app.hpp"
#include "platform/env.hpp"
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/standin/file_dialog_control.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;

class MenusPageTest : public test::StandinTest {
 protected:
  void SetUp() override {
    saved_profile_ = platform::get_env("USERPROFILE");
    platform::set_env("USERPROFILE", machine.win("Users/me"));
    platform::standin::reset_file_dialogs();
    auto cell = std::make_shared<AppCell>();
    CommandHandlers handlers;
    install_core_commands(handlers);
    install_search_commands(handlers);
    install_icon_pick_command(handlers, [] { return platform::Hwnd{0}; });
    install_menu_commands(handlers, program_menu_shell(cell, [this] { ++hides_; }));
    auto started = e2e::PageApp::start(
        machine, {.commands = std::move(handlers),
                  .setup = [cell](Application& app) { cell->set(app.weak_from_this()); }});
    ASSERT_TRUE(started) << started.error();
    pages = std::move(*started);
  }
  void TearDown() override {
    (void)control::dismiss_popup_menu();
    pages.reset();
    platform::standin::reset_file_dialogs();
    if (saved_profile_) platform::set_env("USERPROFILE", *saved_profile_);
  }

  bool wait_for(const std::function<bool()>& done) { return pages->wait_for(done); }
  std::optional<Json> answer_of(int id) { return pages->answer_of(id); }
  bool wait_answered(int id) { return pages->wait_answered(id); }
  void call_from_page(int id, const std::string& cmd, const Json& args) {
    pages->call_from("bar", id, cmd, args);
  }

  std::unique_ptr<e2e::PageApp> pages;
  std::atomic<int> hides_{0};

 private:
  std::optional<std::string> saved_profile_;
};

TEST_F(MenusPageTest, AMenuAnswersThePickWhileThePageKeepsCalling) {
  call_from_page(1, "menu_popup", {{"items", Json::parse(R"([
    {"text": "Settings", "id": 1},
    {"text": "-"},
    {"text": "Shut down or sign out", "items": [{"text": "Lock", "id": 21}, {"text": "Restart", "id": 22}]}
  ])")}});
  // The person at the desk: sees the menu, waits while the page calls again, then picks.
  bool other_answered_while_open = false;
  std::thread person([&] {
    const auto menu = control::wait_for_popup_menu();
    if (menu && menu->items.size() == 3 && menu->items[2].items.size() == 2) {
      call_from_page(2, "display_name", Json::object());
      other_answered_while_open = wait_answered(2) && control::open_popup_menu().has_value();
      (void)control::pick_popup_menu_item({2, 1});
    }
    (void)control::dismiss_popup_menu();  // never leaves the main thread in the menu
  });
  const bool answered = wait_for([&] { return answer_of(1).has_value(); });
  person.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(other_answered_while_open);
  EXPECT_EQ((*answer_of(1))["payload"], 22);
  EXPECT_EQ(hides_.load(), 1);

  // Dismissed: 0.
  call_from_page(3, "menu_popup", {{"items", Json::parse(R"([{"text": "Copy", "id": 1}])")}});
  std::thread dismisser([] {
    if (control::wait_for_popup_menu()) (void)control::dismiss_popup_menu();
  });
  ASSERT_TRUE(wait_for([&] { return answer_of(3).has_value(); }));
  dismisser.join();
  EXPECT_EQ((*answer_of(3))["payload"], 0);
}

TEST_F(MenusPageTest, ThePageFindsFilesAndPicksAPicture) {
  test::write_host(machine.host("Users/me/Documents/Quarterly report.docx"), "x");
  test::write_host(machine.host("Pictures/cat.png"), "cat");
  // One call at a time: a newer search overtakes an older one, and scripted answers go to the
  // dialogs in the order they are shown.
  const auto ask = [&](int id, const std::string& cmd, const Json& args) {
    call_from_page(id, cmd, args);
    return wait_for([&] { return answer_of(id).has_value(); });
  };
  ASSERT_TRUE(ask(1, "search_files", {{"q", "quart' OR '1'='1"}}));
  ASSERT_TRUE(ask(2, "search_files", {{"q", "quart"}}));
  platform::standin::script_file_dialog(machine.win("Pictures/cat.png"));
  ASSERT_TRUE(ask(3, "icon_custom_pick", Json::object()));
  platform::standin::script_file_dialog(std::nullopt);
  ASSERT_TRUE(ask(4, "icon_custom_pick", Json::object()));
  EXPECT_EQ((*answer_of(1))["payload"], Json::array());
  const Json found = (*answer_of(2))["payload"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], "Quarterly report.docx");
  EXPECT_EQ(found[0]["dir"], "Documents");
  EXPECT_EQ((*answer_of(3))["kind"], "bytes");
  EXPECT_EQ((*answer_of(3))["b64"], "Y2F0");  // "cat"
  EXPECT_EQ((*answer_of(4))["payload"], "cancel");
}

}  // namespace
}  // namespace velmoth
