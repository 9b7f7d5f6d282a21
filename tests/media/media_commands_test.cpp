// The media card's commands through the dispatcher: the exact action words and what they do to
// the player, seeking, the window a player's id brings to the front, the cover art limits and
// the last track's commands.
#include "media/media_commands.hpp"

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "support/command_fixture.hpp"

namespace velmoth::test {
namespace {

// Sends media commands through the dispatcher and then reads the simulated players back, so a test
// checks the effect as well as the answer. The fixture installs the handlers with hooks that take
// their windows from a list the test fills and note which windows were raised. Players, media
// cells and the wait live outside the fixture object, so its constructor empties or sets them and
// nothing carries over from an earlier test. Two plain tests check the tick conversion and the
// window matching without any player.
constexpr int kPlaying = 4, kPaused = 5;

class MediaCommandsTest : public CommandTest {
 protected:
  // Builds on CommandTest for the dispatcher, so it repeats the player, cell, wait and COM set-up
  // that MediaTest has for the tests without commands.
  MediaCommandsTest() {
    media::reset_media();
    audio::reset_audio();
    reset_media_cells();
    reset_last_track_cell();
    set_media_wait_for_tests(std::chrono::milliseconds(100));
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    MediaWindowHooks hooks;
    // The hook reads the member when a command runs, so a test can fill the list after the
    // handlers were installed.
    hooks.windows = [this] { return windows; };
    hooks.bring_to_front = [this](platform::Hwnd h) { raised.push_back(h); };
    change_handlers([&](CommandHandlers& h) { install_media_commands(h, hooks); });
  }
  // The wait is global: left at 100 ms it would also shorten the wait of later tests.
  ~MediaCommandsTest() override {
    set_media_wait_for_tests(kMediaWait);
    media::reset_media();
  }
  // Adds a player and gives back the handle for media::session. Repeat and shuffle get a value
  // here because a player without one reports null for that control, and the tests need both to be
  // changeable.
  std::uint64_t add(const std::string& app_id, const std::string& title, int status = kPlaying) {
    media::SimMediaSession s;
    s.app_id = app_id;
    s.title = title;
    s.status = status;
    s.repeat = 0;
    s.shuffle = false;
    return media::add_session(s);
  }
  std::vector<FrontWindow> windows;
  std::vector<platform::Hwnd> raised;
};

TEST_F(MediaCommandsTest, OnlyTheExactActionWordsAct) {
  const auto id = add("P.exe", "t");
  // Words differ by case as well: PlayPause is refused although playPause, further down, pauses
  // the same player.
  const std::pair<const char*, bool> cases[] = {{"PlayPause", false}, {"stop", false}, {"", false}};
  for (auto [word, answer] : cases) {
    EXPECT_EQ(json_of(call("media_control", {{"action", word}})), answer) << word;
    EXPECT_EQ(media::session(id)->status, kPlaying) << word;
  }
  EXPECT_EQ(json_of(call("media_control", {{"action", "playPause"}})), true);
  EXPECT_EQ(media::session(id)->status, kPaused);
  EXPECT_EQ(json_of(call("media_state"))["playing"], false);
}

TEST_F(MediaCommandsTest, RepeatGoesListTrackNoneAndShuffleFlips) {
  const auto id = add("P.exe", "t");
  // The player starts at 0, so three calls go once round the cycle: 0 to 2 (list), 2 to 1 (track),
  // 1 back to 0.
  for (int expected : {2, 1, 0}) {
    EXPECT_EQ(json_of(call("media_control", {{"action", "repeat"}})), true);
    EXPECT_EQ(media::session(id)->repeat, expected);
  }
  EXPECT_EQ(json_of(call("media_control", {{"action", "shuffle"}})), true);
  EXPECT_EQ(media::session(id)->shuffle, true);
}

TEST_F(MediaCommandsTest, NothingShownOrAHangingPlayerAnswersFalse) {
  EXPECT_EQ(json_of(call("media_control", {{"action", "next"}})), false);
  EXPECT_EQ(json_of(call("media_state")), nullptr);
  const auto id = add("Hung.exe", "t");
  // A player whose requests never complete: the answer comes once the wait ran out.
  media::SimMediaSession hung = *media::session(id);
  // The session is copied, changed and written back, since update_session takes the complete
  // description.
  hung.hung = true;
  media::update_session(id, hung);
  EXPECT_EQ(json_of(call("media_control", {{"action", "playPause"}})), false);
  EXPECT_EQ(json_of(call("media_seek", {{"id", "Hung.exe"}, {"secs", 1.0}})), false);
}

TEST_F(MediaCommandsTest, SeekMovesTheSessionOfThatIdClampedAtZero) {
  const auto first = add("X.exe", "one");
  const auto second = add("X.exe", "two", kPaused);
  // Two sessions of one app share the app id; the second in list order is addressed with the
  // suffix #2. It is paused and still takes the seek.
  EXPECT_EQ(json_of(call("media_seek", {{"id", "X.exe#2"}, {"secs", 61.5}})), true);
  EXPECT_DOUBLE_EQ(media::session(second)->position_s, 61.5);
  EXPECT_EQ(json_of(call("media_seek", {{"id", "X.exe"}, {"secs", -3}})), true);
  EXPECT_DOUBLE_EQ(media::session(first)->position_s, 0);

  media::remove_session(first);  // the second is now "X.exe"
  // The number belongs to the place in the list, not to the player, so the old id now names nobody
  // and the seek answers false.
  EXPECT_EQ(json_of(call("media_seek", {{"id", "X.exe#2"}, {"secs", 5}})), false);
  // A missing argument is an error whose text names it, unlike a seek that found no player, which
  // answers false.
  EXPECT_EQ(error_of(call("media_seek", {{"id", "X.exe"}})).find("secs") != std::string::npos, true);
}

TEST(SeekTicks, TruncateClampAndSaturate) {
  // A tick is 100 ns, so 1.23456789 s is 12,345,678.9 ticks and the fraction is cut off, not
  // rounded up.
  EXPECT_EQ(seek_ticks(1.23456789), 12'345'678);
  EXPECT_EQ(seek_ticks(-3), 0);
  // The value is far beyond 64 bits; converting it directly would be undefined, so the largest
  // tick count stands in.
  EXPECT_EQ(seek_ticks(1e300), std::numeric_limits<std::int64_t>::max());
}

TEST_F(MediaCommandsTest, SeekWantsAPlayerThatAcceptsPositions) {
  media::SimMediaSession s;
  s.app_id = "NoSeek.exe";
  s.title = "t";
  s.seek = false;
  media::add_session(s);
  EXPECT_EQ(json_of(call("media_seek", {{"id", "NoSeek.exe"}, {"secs", 3}})), false);
}

// Ids match without regard to case, against a window's app id or its program file with or without
// the ending. The number after # is dropped first, so "#2" becomes an empty id and matches
// nothing, and "Player.exe#2" finds window 3 ahead of window 4.
TEST(MediaFrontMatch, ByAppIdOrProgramFile) {
  const std::vector<FrontWindow> windows = {
      {1, "C:\\Apps\\other.exe", ""},  {2, "", "Vendor.Tunes_abc!App"},  {3, "C:\\Apps\\Player.EXE", ""},
      {4, "C:\\Apps\\player.exe", ""}, {5, "C:\\Apps\\noaumid.exe", ""},
  };
  const std::pair<const char*, std::optional<platform::Hwnd>> cases[] = {
      {"vendor.tunes_ABC!app", 2},
      {"Player.exe#2", 3},  // the app's window for its second session; the first in list order
      {"player", 3},
      {"Background.exe", std::nullopt},
      {"", std::nullopt},  // an empty id matches no window, not the windows without an app id
      {"#2", std::nullopt},
  };
  for (auto [id, hwnd] : cases) EXPECT_EQ(match_front_window(id, windows), hwnd) << id;
}

TEST_F(MediaCommandsTest, FrontRaisesTheMatchedWindowOnly) {
  windows = {{7, "C:\\Apps\\player.exe", ""}};
  EXPECT_EQ(json_of(call("media_front", {{"id", "Player.exe"}})), true);
  // The listed window has no app id, so a plain comparison with the empty id would raise it; the
  // single entry in raised shows that it does not.
  EXPECT_EQ(json_of(call("media_front", {{"id", ""}})), false);
  EXPECT_EQ(raised, std::vector<platform::Hwnd>{7});
}

TEST_F(MediaCommandsTest, ArtIsThePlayersBytesUpToEightMillion) {
  const auto id = add("P.exe", "t");
  const std::pair<std::size_t, bool> cases[] = {{3, true}, {9'000'000, false}};
  for (auto [size, served] : cases) {
    // Both sizes go through the same player, so the second round also shows that the refused
    // picture does not fall back to the earlier one.
    auto s = *media::session(id);
    s.thumbnail = machine.host("thumb.bin");
    write_host(s.thumbnail, std::string(size, 'a'));
    media::update_session(id, s);
    const Reply r = call("media_art");
    if (served)
      EXPECT_EQ(std::get<Bytes>(r).size(), size);
    else
      EXPECT_EQ(error_of(r), "no art");
  }
}

TEST_F(MediaCommandsTest, TheLastTrackCommands) {
  EXPECT_EQ(json_of(call("media_last")), nullptr);
  EXPECT_EQ(error_of(call("media_last_art")), "no art");
  // The files are written straight to the data folder, with no player present: the last track is
  // answered from them.
  write_host(data("lasttrack.json"), R"({"title":"T","artist":"A","app":"P","id":"P.exe"})");
  write_host(data("lasttrack.img"), "PIC");
  EXPECT_EQ(dump_json(json_of(call("media_last"))), R"({"title":"T","artist":"A","app":"P","id":"P.exe"})");
  EXPECT_EQ(std::get<Bytes>(call("media_last_art")), (Bytes{'P', 'I', 'C'}));

  // The label bar is there to be left out: the forget event goes to the top windows one by one, in
  // label order.
  sink->labels = {"bar", "top", "top-2"};
  EXPECT_EQ(json_of(call("media_forget")), nullptr);
  EXPECT_FALSE(host_exists(data("lasttrack.json")));
  EXPECT_FALSE(host_exists(data("lasttrack.img")));
  std::vector<std::string> to;
  for (const auto& e : sink->events())
    if (e.name == "media-forget") to.push_back(e.target.value_or("*"));
  EXPECT_EQ(to, (std::vector<std::string>{"top", "top-2"}));
}

TEST_F(MediaCommandsTest, SourceIsTakenWithoutCheckingAndForgottenWhenUnlisted) {
  add("A.exe", "a");
  add("B.exe", "b", kPaused);
  // Without a choice the playing A.exe would be shown, so B.exe in the state proves that the
  // choice wins over playing.
  EXPECT_EQ(json_of(call("media_source", {{"id", "B.exe"}})), nullptr);
  EXPECT_EQ(json_of(call("media_state"))["id"], "B.exe");
  // The unknown id is accepted with the same null answer and replaces B.exe. The next media_state
  // finds it unlisted, falls back to A.exe and clears the choice.
  EXPECT_EQ(json_of(call("media_source", {{"id", "Gone.exe"}})), nullptr);
  EXPECT_EQ(json_of(call("media_state"))["id"], "A.exe");
  EXPECT_FALSE(chosen_source());
}

}  // namespace
}  // namespace velmoth::test
