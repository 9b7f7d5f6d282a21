// The program's view of the media sessions that Windows knows of: the listed sessions with
// stable ids ("#2" for an app's second session) and short names, the one the vask shows, and
// MediaState, the record its media card draws. Synchronous operations on the caller's thread
// (the live feed, the COM workers); the only state kept between calls is the cached session
// manager and the source the user chose.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "platform/media_sessions.hpp"

namespace velmoth {

// How long any one media request of Windows is waited for before it is cancelled.
inline constexpr std::chrono::milliseconds kMediaWait{2000};
// The bound in use: kMediaWait unless a test shortened it.
std::chrono::milliseconds media_wait();
void set_media_wait_for_tests(std::chrono::milliseconds bound);

struct MediaSession {
  std::string id;  // the app id, with "#n" for an app's n-th session (n >= 2)
  std::string name;
  bool playing = false;
  bool current = false;
  std::shared_ptr<platform::MediaSession> session;
  platform::MediaProperties properties;
};

struct SessionList {
  std::vector<MediaSession> sessions;  // never empty
  std::size_t shown = 0;
};

struct MediaSource {
  std::string id, name;
  bool playing = false;
  friend bool operator==(const MediaSource&, const MediaSource&) = default;
};

struct MediaState {
  std::string title, artist, app, id;
  bool playing = false;
  double position = 0, duration = 0;  // seconds
  std::vector<MediaSource> sources;
  std::optional<bool> shuffle;        // none: the player offers no shuffle
  std::optional<std::string> repeat;  // "none", "track", "list"; none: no repeat
  bool seek = false, prev = true, next = true, toggle = true;
};

// The cached session manager, requested when the cell is empty; null when that fails or times out.
std::shared_ptr<platform::MediaSessionManager> session_manager();
// The manager the cell holds now, without requesting one (null when empty).
std::shared_ptr<platform::MediaSessionManager> cached_session_manager();
// The session list with its shown session; none when there is no listed session.
std::optional<SessionList> media_sessions();
// The state of the shown session; none when there is none.
std::optional<MediaState> media_snapshot();
// The shown session's object (the rest of the list released); null when there is none.
std::shared_ptr<platform::MediaSession> take_shown_session();
// The MediaState JSON (keys in their order), or null for none. The `media` event and the
// `media_state` reply both come from here.
Json media_state_json(const std::optional<MediaState>& state);
std::string write_media_state(const std::optional<MediaState>& state);

// The chosen source (`media_source`): the list build shows it while a session carries that id,
// and forgets it at the first build where none does.
void set_chosen_source(std::string id);
std::optional<std::string> chosen_source();
// Tests: both cells empty again.
void reset_media_cells();

// The display name of an app id: "Player.exe" -> "Player", "Vendor.ZuneMusic_x!App" ->
// "Media Player", "MSEdge" -> "Edge", "C:\Tools\player.exe" -> "Player".
std::string media_app_name(std::string_view app_id);

// A 32-bit float as JSON in its shortest decimal form (0.55f is 0.55); null when not finite.
Json float_json(float value);

}  // namespace velmoth
