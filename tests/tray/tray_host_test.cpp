// The tray host against the desk's notification area: other programs' records reach Explorer
// first and the table after, the dock's list follows, malformed or foreign records change
// nothing of ours, and Explorer keeps every icon across a restart of its own and the program's end.
#include "tray/tray_host.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bar/bars.hpp"
#include "bar/strips.hpp"
#include "platform/shell_shared.hpp"
#include "tray/tray_fixture.hpp"
#include "tray/tray_record.hpp"

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmoth {
namespace {

using test::control::TrayIcon;
using test::control::TrayRecordFields;
namespace control = test::control;

class TrayHostTest : public test::StandinTest {
 protected:
  void SetUp() override { fx.start(machine); }
  void TearDown() override { fx.stop(); }

  std::size_t table_size() {
    std::lock_guard lock(tray_state().table_mutex);
    return tray_state().table.size();
  }

  test::TrayHostFixture fx;
};

TEST_F(TrayHostTest, AddModifyDeleteReachExplorerFirstAndTheDockAfter) {
  platform::standin::set_version_resource("C:\\Apps\\chat-client.exe",
                                          {{{0x0407, 0x04b0}}, {{"040704b0", "  Chat Pro "}}});
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\chat-client.exe");
  EXPECT_EQ(control::tray_add(owner, TrayIcon{.uid = 3, .tip = "Chat", .version = 4}), 1)
      << "Explorer's answer";

  const Json added = fx.caught.next_list();
  ASSERT_EQ(added.size(), 1u) << added.dump();
  const std::string key = fmt::format("{:x}:3", owner);
  EXPECT_EQ(added[0]["key"], key);
  EXPECT_EQ(added[0]["tip"], "Chat");
  EXPECT_EQ(added[0]["attn"], false);
  EXPECT_EQ(added[0]["exe"], "C:\\Apps\\chat-client.exe");
  EXPECT_EQ(added[0]["name"], "Chat Pro");
  EXPECT_EQ(added[0]["icon"].get<std::uint32_t>() & 1u, 1u) << "a rendered picture's key";

  control::tray_modify(owner, 3, "Chat: 2 unread", 0x00ff00);
  const Json modified = fx.caught.next_list();
  ASSERT_EQ(modified.size(), 1u);
  EXPECT_NE(modified[0]["icon"], added[0]["icon"]) << "a new picture";
  EXPECT_EQ(modified[0]["tip"], "Chat: 2 unread");

  ASSERT_EQ(control::explorer_tray_icons().size(), 1u);
  EXPECT_EQ(control::explorer_tray_icons()[0].tip, "Chat: 2 unread");
  EXPECT_EQ(control::explorer_tray_icons()[0].version, 4u);

  control::tray_delete(owner, 3);
  EXPECT_EQ(fx.caught.next_list(), Json::array());
  EXPECT_TRUE(control::explorer_tray_icons().empty());
  EXPECT_EQ(control::explorer_tray_records(), 4u) << "add, version, modify and delete each relayed";
}

TEST_F(TrayHostTest, HiddenIconsBalloonsAndTipsChangeTheListAsTheDockShowsIt) {
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\sync.exe");
  control::tray_add(owner, TrayIcon{.uid = 1, .tip = "Sync", .hidden = true});
  control::tray_add(owner, TrayIcon{.uid = 2, .tip = "Backup"});
  Json list = fx.caught.next_list();
  ASSERT_EQ(list.size(), 1u) << "the hidden icon is not listed";
  EXPECT_EQ(list[0]["tip"], "Backup");

  // A tip alone is not news (no screen reader): the next list comes with the balloon.
  control::tray_modify(owner, 2, "Backup 40%");
  control::tray_modify(owner, 2, "Backup 41%", 0, {}, "Disk almost full");
  list = fx.caught.next_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["attn"], true);
  EXPECT_EQ(list[0]["tip"], "Backup 41%");

  // Showing the hidden icon lists it, asking for attention.
  control::tray_modify(owner, 1, "Sync", 0, false);
  list = fx.caught.next_list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["tip"], "Sync") << "the table's order";
  EXPECT_EQ(list[0]["attn"], true);
}

TEST_F(TrayHostTest, MalformedRecordsReachExplorerButNotTheTable) {
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\a.exe");
  const auto record = [&](TrayRecordFields f) {
    f.hwnd = static_cast<std::uint32_t>(owner);
    f.uid = 1;
    f.flags = kNIF_TIP | kNIF_MESSAGE;
    f.callback = 0x401;
    f.tip = u"x";
    return control::tray_record(f);
  };
  const auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
  };
  struct Case {
    const char* what;
    std::uint32_t build;
    platform::Hwnd from;
    std::vector<std::uint8_t> bytes;
    std::string logged;  // a line that must be in the log, or empty
  };
  const Case cases[] = {
      {"shorter than the header", 22631, owner, cut(record({}), 8), ""},
      {"wrong signature", 22631, owner, record({.signature = 0x12345678}), ""},
      {"under 964 bytes on Windows 10", 19045, owner, cut(record({}), 400),
       "tray: icon block of 400 bytes is not the known layout: passed to Explorer unread"},
  };
  std::size_t relayed = control::explorer_tray_records();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx.build = c.build;
    EXPECT_TRUE(control::tray_send(c.from, 1, c.bytes)) << "answered";
    EXPECT_EQ(control::explorer_tray_records(), ++relayed) << "passed on";
    EXPECT_EQ(table_size(), 0u);
    if (!c.logged.empty()) {
      EXPECT_EQ(test::occurrences(test::log_of(machine), c.logged), 1u);
    }
  }
  // The Windows 10 layout line is written once per process.
  fx.build = 19045;
  control::tray_send(owner, 1, cut(record({}), 12));
  EXPECT_EQ(test::occurrences(test::log_of(machine), "is not the known layout"), 1u);

  // Lengths past the block: cbSize claims more than was sent; only what is there is read.
  fx.build = 22631;
  auto longer = record({.cb_size = 100000});
  longer.resize(40);  // the tip's first 4 units are in the block, the rest is not
  control::tray_send(owner, 1, longer);
  std::lock_guard lock(tray_state().table_mutex);
  ASSERT_EQ(tray_state().table.size(), 1u);
  EXPECT_EQ(tray_state().table[0].tip, "x");
  EXPECT_EQ(tray_state().table[0].callback, 0x401u);
}

// WM_COPYDATA's wParam is whatever the sender puts there (Explorer takes any): the icon is the
// named window's, counted against that window's process, whoever relayed the record.
TEST_F(TrayHostTest, AnIconBelongsToTheWindowItNamesWhateverTheSenderWord) {
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\a.exe");
  const platform::Hwnd other = control::open_tray_program("C:\\Apps\\b.exe");
  const std::uint32_t owner_pid = platform::get_window_thread_process_id(owner).process_id;
  std::uint32_t uid = 1;
  for (const platform::Hwnd from : {other, platform::Hwnd{0}}) {
    TrayRecordFields f;
    f.hwnd = static_cast<std::uint32_t>(owner);
    f.uid = uid++;
    f.flags = kNIF_TIP | kNIF_MESSAGE;
    f.callback = 0x401;
    f.tip = u"x";
    EXPECT_TRUE(control::tray_send(from, 1, control::tray_record(f)));
  }
  std::lock_guard lock(tray_state().table_mutex);
  ASSERT_EQ(tray_state().table.size(), 2u);
  for (const auto& e : tray_state().table) EXPECT_EQ(e.process_id, owner_pid) << e.uid;
}

TEST_F(TrayHostTest, OneProgramsIconsAreCappedAndExplorerStillGetsThemAll) {
  const platform::Hwnd owner = control::open_tray_program("C:\\Apps\\flood.exe");
  const platform::Hicon icon = platform::create_icon(1, 1, {0, 0, 255, 255}, {0});
  for (std::uint32_t uid = 0; uid < 10'000; ++uid) {
    TrayRecordFields f{.message = kNIM_ADD,
                       .hwnd = static_cast<std::uint32_t>(owner),
                       .uid = uid,
                       .flags = kNIF_ICON,
                       .icon = static_cast<std::uint32_t>(icon)};
    control::tray_send(owner, 1, control::tray_record(f));
  }
  EXPECT_EQ(table_size(), kTrayEntriesPerProcess);
  EXPECT_EQ(control::explorer_tray_icons().size(), 10'000u);
  EXPECT_EQ(test::occurrences(test::log_of(machine), "further icons are passed to Explorer only"), 1u);

  // Another program still gets its icons in.
  const platform::Hwnd polite = control::open_tray_program("C:\\Apps\\polite.exe");
  control::tray_add(polite, TrayIcon{.uid = 1, .tip = "Polite"});
  EXPECT_EQ(table_size(), kTrayEntriesPerProcess + 1);
}

TEST_F(TrayHostTest, ExplorerRestartingGetsTheIconsBackAndTheProgramsEndLeavesThemWithExplorer) {
  const platform::Hwnd mail = control::open_tray_program("C:\\Apps\\mail.exe");
  control::tray_add(mail, TrayIcon{.uid = 1, .tip = "Mail"});
  ASSERT_EQ(fx.caught.next_list().size(), 1u);

  // The new Explorer starts empty; "TaskbarCreated" brings the icon back to it.
  control::restart_explorer();
  control::tray_settle();
  ASSERT_EQ(control::explorer_tray_icons().size(), 1u);
  EXPECT_TRUE(fx.caught.wait_kinds(WindowEventMessage::explorer_restarted, 1));

  // Explorer's shown taskbar comes first: a new program's icon goes there alone. Once the
  // taskbar is hidden again the host's check finds itself first and asks every program to add
  // its icons once more.
  const platform::Hwnd news = control::open_tray_program("C:\\Apps\\news.exe");
  control::tray_add(news, TrayIcon{.uid = 1, .tip = "News"});
  control::show(control::explorer_tray(), platform::kSW_HIDE);
  const Json list = fx.caught.next_list();
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[1]["tip"], "News");
  EXPECT_EQ(fx.caught.kinds(WindowEventMessage::explorer_restarted), 1u) << "the host's own broadcast";

  // The program ends: its host closes, programs hear "TaskbarCreated", Explorer holds the icons.
  Bars bars;
  bars.neighbours.tray_host_window = tray_host_window;
  bars.neighbours.tray_host_ended = tray_host_ended;
  stop_tray_host(bars);
  EXPECT_TRUE(tray_host_ended());
  EXPECT_EQ(platform::find_window_ex(0, 0, std::string("Shell_TrayWnd"), std::nullopt),
            control::explorer_tray());
  control::tray_settle();
  const auto kept = control::explorer_tray_icons();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].tip, "Mail");
  EXPECT_EQ(kept[1].tip, "News");
}

TEST_F(TrayHostTest, AppBarBlocksTravelToExplorerInABlockOfItsOwnAndBack) {
  const platform::Hwnd sender = control::open_tray_program("C:\\Apps\\bar.exe");
  const std::uint32_t pid = platform::get_window_thread_process_id(sender).process_id;
  std::vector<std::uint8_t> data(kAppBarDataSize, 0);
  data[0] = 40;
  const platform::SharedHandle block = platform::sh_alloc_shared(data, pid);
  std::vector<std::uint8_t> rec(kAppBarRecordSize, 0);
  rec[0] = 40;
  rec[40] = 5;  // ABM_GETTASKBARPOS
  rewrite_app_bar_record(rec, block, pid);
  EXPECT_EQ(control::tray_send(sender, 0, rec), 1);

  const auto calls = control::explorer_app_bar_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, 5u);
  EXPECT_EQ(calls[0].block.size(), kAppBarDataSize) << "opened in Explorer's own process";
  const auto theirs = platform::sh_lock_shared(block, pid);
  const auto rect = platform::get_window_rect(control::explorer_tray());
  ASSERT_TRUE(rect);
  std::int32_t top = 0;
  std::memcpy(&top, theirs.data() + 20, 4);
  EXPECT_EQ(top, rect->top) << "Explorer's answer came back into the sender's block";
  platform::sh_unlock_shared(theirs);

  // Windows 10 takes only its own layout, and says so once.
  fx.build = 19045;
  rec.push_back(0);
  EXPECT_EQ(control::tray_send(sender, 0, rec), 0);
  EXPECT_EQ(
      test::occurrences(test::log_of(machine), "tray: appbar block of 65 bytes is not the known layout"), 1u);
}

}  // namespace
}  // namespace velmoth
