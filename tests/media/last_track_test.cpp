// The last track across runs: what the feed stores and when, the art rules, and what a damaged
// or odd lasttrack.json gives.
#include "media/last_track.hpp"

#include <gtest/gtest.h>

#include "core/store.hpp"
#include "media_fixture.hpp"

namespace velmoth::test {
namespace {

class LastTrackTest : public MediaTest {
 protected:
  // A playing player whose thumbnail is a file of `art_bytes` bytes (0: none).
  std::uint64_t play(const std::string& title, std::size_t art_bytes) {
    // The artist and the executable match those in track(), so the session and the recorded track
    // describe the same song. The art file is named after its size, so different sizes never share
    // a file.
    auto s = player("Tunes.exe", title);
    s.artist = "Artist";
    if (art_bytes > 0) {
      s.thumbnail = machine.host("art-" + std::to_string(art_bytes) + ".bin");
      write_host(s.thumbnail, std::string(art_bytes, 'x'));
    }
    return media::add_session(s);
  }
  LastTrack track(const std::string& title) { return {title, "Artist", "Tunes", "Tunes.exe"}; }
  std::string json_path() const { return machine.velmoth("lasttrack.json"); }
  std::string img_path() const { return machine.velmoth("lasttrack.img"); }
};

TEST_F(LastTrackTest, ANewTrackStoresItsJsonAndArt) {
  play("One", 100);
  record_last_track(track("One"));
  // The text is compared byte for byte, so key order and the lack of white space are part of what
  // is checked.
  EXPECT_EQ(read_host(json_path()), R"({"title":"One","artist":"Artist","app":"Tunes","id":"Tunes.exe"})");
  EXPECT_EQ(read_host(img_path()), std::string(100, 'x'));
  ASSERT_TRUE(load_last_track());
  EXPECT_EQ(*load_last_track(), track("One"));
}

TEST_F(LastTrackTest, ArtIsStoredUpToOneMillionBytes) {
  // The limit is a decimal million and inclusive; one byte more is refused. The second round
  // starts with the first round's image on disk, so its absence afterwards also shows that refused
  // art removes the old file.
  const std::pair<std::size_t, bool> cases[] = {{1'000'000, true}, {1'000'001, false}};
  for (auto [size, stored] : cases) {
    // Drops the session of the round before, so that the new player is the only one art can come
    // from.
    media::reset_media();
    play("Size " + std::to_string(size), size);
    record_last_track(track("Size " + std::to_string(size)));
    EXPECT_EQ(host_exists(img_path()), stored) << size;
    EXPECT_EQ(stored_art().has_value(), stored) << size;
  }
}

TEST_F(LastTrackTest, ANewTrackWithoutArtDeletesThePreviousArt) {
  play("With art", 10);
  record_last_track(track("With art"));
  ASSERT_TRUE(host_exists(img_path()));
  media::reset_media();
  play("Bare", 0);
  record_last_track(track("Bare"));
  // If the old image stayed, it would be paired with the title of a track it does not belong to.
  EXPECT_FALSE(host_exists(img_path()));
}

TEST_F(LastTrackTest, TheSameTrackAfterARestartRewritesNothing) {
  // The extra key is a marker: a rewrite would write just the four known keys and lose it. In the
  // same way the image text differs from the 50 bytes the player offers.
  write_host(json_path(), R"({"title":"One","artist":"Artist","app":"Tunes","id":"Tunes.exe","extra":1})");
  write_host(img_path(), "kept art");
  play("One", 50);
  record_last_track(track("One"));
  EXPECT_EQ(read_host(json_path()),
            R"({"title":"One","artist":"Artist","app":"Tunes","id":"Tunes.exe","extra":1})");
  EXPECT_EQ(read_host(img_path()), "kept art");
}

TEST_F(LastTrackTest, MissingArtOfTheSameTrackIsTriedThreeTimesAtMost) {
  play("One", 0);  // the player has no art yet
  record_last_track(track("One"));
  const auto id = media::session_ids().front();
  // The call above made the first attempt and these are the three retries, so the next call for
  // this track must not look for art again even though there is some by then.
  for (int pass = 0; pass < 3; ++pass) record_last_track(track("One"));  // three retries find none
  auto s = *media::session(id);
  s.thumbnail = machine.host("late.bin");
  write_host(s.thumbnail, "late art");
  media::update_session(id, s);
  record_last_track(track("One"));
  EXPECT_FALSE(host_exists(img_path()));  // no fourth try

  // The session is still titled One, so the art comes from the current session without its title
  // being compared with the track's.
  record_last_track(track("Two"));  // another track: attempts start again
  EXPECT_EQ(read_host(img_path()), "late art");
}

TEST_F(LastTrackTest, TheFileIsReadByTheStoreRules) {
  struct Case {
    const char* what;
    std::string text;
    bool track;
    bool set_aside;
  };
  // All four keys must be there, once each, with string values; otherwise the file is moved to
  // .bad. An empty title is well-formed, so that file stays in place but gives no track.
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"title\":\"T\",\"artist\":\"\",\"app\":\"A\",\"id\":\"a\"}", true,
       false},
      {"three keys", R"({"title":"T","artist":"","app":"A"})", false, true},
      {"a key twice", R"({"title":"T","title":"U","artist":"","app":"A","id":"a"})", false, true},
      {"a number", R"({"title":"T","artist":1,"app":"A","id":"a"})", false, true},
      {"empty title", R"({"title":"","artist":"","app":"A","id":"a"})", false, false},
  };
  for (const auto& c : cases) {
    // A .bad file from the case before would make the check below pass or fail for the wrong
    // reason.
    std::filesystem::remove(json_path() + ".bad");
    write_host(json_path(), c.text);
    EXPECT_EQ(load_last_track().has_value(), c.track) << c.what;
    EXPECT_EQ(host_exists(json_path() + ".bad"), c.set_aside) << c.what;
    EXPECT_EQ(host_exists(json_path()), !c.set_aside) << c.what;
  }
  EXPECT_NE(read_host(machine.velmoth("velmoth.log"))
                .find("lasttrack.json: damaged or unreadable, copy kept as .bad, started fresh"),
            std::string::npos);
}

TEST_F(LastTrackTest, ForgettingDeletesBothFilesAndTheNextStateStoresAfresh) {
  play("One", 10);
  record_last_track(track("One"));
  forget_last_track();
  EXPECT_FALSE(host_exists(json_path()));
  EXPECT_FALSE(host_exists(img_path()));
  // The same track is recorded again, which normally writes nothing. It is stored here only
  // because forgetting also clears what the feed remembers of the track and its art, not just the
  // files.
  record_last_track(track("One"));
  EXPECT_TRUE(host_exists(json_path()));
  EXPECT_TRUE(host_exists(img_path()));
}

}  // namespace
}  // namespace velmoth::test
