// The session list as the vask sees it: which players are listed and under which ids and
// names, which one is shown, and the MediaState written for it.
#include "media/media_sessions.hpp"

#include <gtest/gtest.h>

#include "media_fixture.hpp"

namespace velmoth::test {
namespace {

// Builds sets of simulated players and checks what media_sessions lists for them and what
// media_snapshot makes of the session shown. A session's id comes from its app id and its place
// among that app's sessions, the shown one is picked from the list, and the snapshot is finally
// written as JSON. The player helper of the fixture makes a playing session unless told otherwise,
// so tests pass the paused status where playing would decide the outcome.
constexpr int kSessionPlaying = 4, kSessionPaused = 5;

class MediaSessionsTest : public MediaTest {};

// Keeps the list order, so one comparison checks both the numbering and the order of the sessions.
std::vector<std::string> ids(const SessionList& list) {
  std::vector<std::string> out;
  for (const auto& s : list.sessions) out.push_back(s.id);
  return out;
}

TEST(MediaAppName, ComesFromTheAppId) {
  const std::pair<const char*, const char*> cases[] = {
      {"Player.exe", "Player"},
      {"Vendor.ZuneMusic_x1y2!App", "Media Player"},
      {"MSEdge", "Edge"},
      {"C:\\Tools\\player.exe", "Player"},
      {"tunes", "Tunes"},
      {"foo_bar.exe", "Foo"},
      {"AppleInc.AppleMusicWin_nzyj5cx40ttqa!App", "Apple Music"},
      {"straße.exe", "Straße"},
      {"ßound", "SSound"},
      {"\xEF\xAC\x81lms.exe", "FIlms"},  // the ligature ﬁ upper-cases to two letters
      {"\xC5\x89"
       "ap",
       "\xCA\xBC"
       "Nap"},  // ŉ -> ʼN
      {"Vendor.", ""},
      {"", ""},
  };
  for (auto [id, name] : cases) EXPECT_EQ(media_app_name(id), name) << id;
}

TEST_F(MediaSessionsTest, NothingListableGivesNone) {
  EXPECT_FALSE(media_sessions());
  // Each of the three is left out for its own reason: the first has no title, the other two are
  // dropped for their app ids although they have one.
  media::add_session(player("Untitled.exe", ""));
  media::add_session(player("Microsoft.MSEdgeWebView2", "A page"));
  media::add_session(player("Rillet.App", "Own sounds"));
  EXPECT_FALSE(media_sessions());
  // A missing state is written as the JSON word null, not as an empty object.
  EXPECT_EQ(write_media_state(media_snapshot()), "null");
}

TEST_F(MediaSessionsTest, AnAppsLaterSessionsAreNumberedAndNeverCurrent) {
  const auto a = media::add_session(player("A.exe", "one", kSessionPaused));
  media::add_session(player("B.exe", "two", kSessionPaused));
  media::add_session(player("A.exe", "three", kSessionPaused));
  media::add_session(player("A.exe", "four", kSessionPaused));
  // The current session is the first of A.exe. Its later sessions share the app id, so a
  // comparison by app id alone would mark them as current too.
  media::set_current_session(a);
  const auto list = media_sessions();
  ASSERT_TRUE(list);
  // Counting is per app: B.exe in between takes no number, and the third and fourth sessions
  // become #2 and #3 of A.exe.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"A.exe", "B.exe", "A.exe#2", "A.exe#3"}));
  EXPECT_TRUE(list->sessions[0].current);
  EXPECT_FALSE(list->sessions[2].current);
  EXPECT_EQ(list->shown, 0u);  // current, nothing playing
}

TEST_F(MediaSessionsTest, TheShownSessionFollowsPlayingThenCurrentThenTheLast) {
  struct Case {
    const char* what;
    std::vector<int> status;  // per session
    int current;              // index, -1 none
    std::size_t shown;
  };
  const Case cases[] = {
      {"playing and current first", {kSessionPlaying, kSessionPlaying}, 1, 1},
      {"playing beats current", {kSessionPaused, kSessionPlaying}, 0, 1},
      {"current when nothing plays", {kSessionPaused, kSessionPaused, kSessionPaused}, 1, 1},
      {"the last when nothing plays and nothing is current",
       {kSessionPaused, kSessionPaused, kSessionPaused},
       -1,
       2},
  };
  for (const auto& c : cases) {
    // The cases share one machine. The reset also has to drop the current session, or the last
    // case would not start without one.
    media::reset_media();
    std::vector<std::uint64_t> made;
    for (std::size_t i = 0; i < c.status.size(); ++i)
      made.push_back(media::add_session(player("App" + std::to_string(i) + ".exe", "t", c.status[i])));
    // Sessions get their handles only when added, so the case holds an index and it is turned into
    // a handle here.
    if (c.current >= 0) media::set_current_session(made[static_cast<std::size_t>(c.current)]);
    const auto list = media_sessions();
    ASSERT_TRUE(list) << c.what;
    EXPECT_EQ(list->shown, c.shown) << c.what;
  }
}

TEST_F(MediaSessionsTest, TheChosenSourceIsShownWhileListedAndForgottenAfter) {
  media::add_session(player("A.exe", "first"));
  const auto second = media::add_session(player("A.exe", "second", kSessionPaused));
  // The second session is paused while the first plays, so without the choice the first would be
  // shown.
  set_chosen_source("A.exe#2");
  auto state = media_snapshot();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->title, "second");
  EXPECT_EQ(state->id, "A.exe#2");

  // The snapshot that misses the chosen id falls back to the usual rule and also clears the
  // choice; that is why the same id added again below is not picked up.
  media::remove_session(second);
  state = media_snapshot();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->title, "first");
  EXPECT_FALSE(chosen_source());
  // The same id coming back later does not bring the choice back.
  media::add_session(player("A.exe", "again", kSessionPaused));
  EXPECT_EQ(media_snapshot()->title, "first");
}

TEST_F(MediaSessionsTest, AHangingPlayerIsLeftOutAndTheOthersListed) {
  auto hung = player("Hung.exe", "stuck");
  // Its requests never complete, so the listing gives up on it after the fixture's 100 ms and goes
  // on with the next player.
  hung.hung = true;
  media::add_session(hung);
  media::add_session(player("Fine.exe", "fine"));
  const auto list = media_sessions();
  ASSERT_TRUE(list);
  EXPECT_EQ(ids(*list), std::vector<std::string>{"Fine.exe"});
}

TEST_F(MediaSessionsTest, TheStateHasItsFourteenKeysInOrder) {
  auto s = player("Vendor.Tunes_abc!App", "Evening Tide");
  s.artist = "The Lanterns";
  s.position_s = 42.5;
  s.duration_s = 215;
  s.shuffle = true;
  s.repeat = 2;
  s.next = false;
  media::add_session(s);
  media::add_session(player("Other.exe", "other", kSessionPaused));
  // The whole text is compared, which fixes the key order and the number form as well: a duration
  // of 215 is written 215.0, and repeat 2 becomes "list". Sources holds the shown session too, in
  // list order.
  EXPECT_EQ(write_media_state(media_snapshot()),
            R"({"title":"Evening Tide","artist":"The Lanterns","app":"Tunes","id":"Vendor.Tunes_abc!App",)"
            R"("playing":true,"position":42.5,"duration":215.0,"sources":[)"
            R"({"id":"Vendor.Tunes_abc!App","name":"Tunes","playing":true},)"
            R"({"id":"Other.exe","name":"Other","playing":false}],)"
            R"("shuffle":true,"repeat":"list","seek":true,"prev":true,"next":false,"toggle":true})");
}

TEST_F(MediaSessionsTest, MissingControlsGiveTheirFixedValues) {
  auto plain = player("Plain.exe", "no shuffle, no repeat");
  media::add_session(plain);
  auto state = media_snapshot();
  ASSERT_TRUE(state);
  // The helper leaves shuffle and repeat unset, and null tells such a player apart from one whose
  // shuffle is merely off.
  EXPECT_EQ(media_state_json(state)["shuffle"], nullptr);
  EXPECT_EQ(media_state_json(state)["repeat"], nullptr);

  media::reset_media();
  auto broken = player("Broken.exe", "controls fail", kSessionPaused);
  broken.controls_fail = true;
  broken.seek = true;
  // The flags are set to the opposite of what is expected, so the results can only be the fixed
  // values used when the controls cannot be read: previous, next and toggle offered, seeking not.
  broken.next = broken.previous = broken.toggle = broken.play = false;
  media::add_session(broken);
  state = media_snapshot();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->prev);
  EXPECT_TRUE(state->next);
  EXPECT_TRUE(state->toggle);
  EXPECT_FALSE(state->seek);
  EXPECT_FALSE(state->shuffle);
}

TEST_F(MediaSessionsTest, ToggleIsPlayOrPauseByStateOrTheToggle) {
  struct Case {
    int status;
    // While playing, pause or toggle must be offered; while paused, play or toggle. An offered
    // play does not help a player that is already playing, as the second case shows.
    bool play, pause, toggle, expected;
  };
  const Case cases[] = {
      {kSessionPlaying, false, true, false, true},   // pause offered while playing
      {kSessionPlaying, true, false, false, false},  // only play offered while playing
      {kSessionPaused, true, false, false, true},
      {kSessionPaused, false, false, true, true},  // the toggle alone
  };
  for (const auto& c : cases) {
    media::reset_media();
    auto s = player("P.exe", "t", c.status);
    s.play = c.play;
    s.pause = c.pause;
    s.toggle = c.toggle;
    media::add_session(s);
    EXPECT_EQ(media_snapshot()->toggle, c.expected) << c.status << c.play << c.pause << c.toggle;
  }
}

TEST_F(MediaSessionsTest, AFailingManagerRequestGivesNoneAndIsAskedAgainNextTime) {
  media::add_session(player("A.exe", "t"));
  // The failure must not be remembered: once requests work again, the very next snapshot succeeds.
  media::fail_manager(true);
  EXPECT_FALSE(media_snapshot());
  media::fail_manager(false);
  EXPECT_TRUE(media_snapshot());
  // Counted after the first success, so an unchanged count means that the next snapshot reused the
  // manager.
  const auto asked = media::manager_requests();
  EXPECT_TRUE(media_snapshot());
  EXPECT_EQ(media::manager_requests(), asked);  // the manager is kept once had
}

TEST(FloatJson, IsTheFloatsShortestForm) {
  // Widened to a double, 0.55f would print as 0.550000011920929, so the digits have to come from
  // the float itself.
  EXPECT_EQ(dump_json(float_json(0.55f)), "0.55");
  EXPECT_EQ(dump_json(float_json(1.0f)), "1.0");
  EXPECT_EQ(dump_json(float_json(0.0f)), "0.0");
  // JSON has no form for a value that is not a number, so null is written.
  EXPECT_EQ(dump_json(float_json(std::numeric_limits<float>::quiet_NaN())), "null");
}

}  // namespace
}  // namespace velmoth::test
