// The system media transport controls' session manager
// (GlobalSystemMediaTransportControlsSessionManager) and the sessions it hands out: every app
// that publishes what it plays, with its media properties, playback info, timeline and the
// transport requests. Texts are UTF-8 (unpaired surrogates already U+FFFD); a read that fails
// is none or an error code, as the projection's getters would fail.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async_operation.hpp"
#include "platform/com.hpp"

namespace velmoth::platform {

// GlobalSystemMediaTransportControlsSessionPlaybackStatus.
inline constexpr std::int32_t kPlaybackClosed = 0;
inline constexpr std::int32_t kPlaybackOpened = 1;
inline constexpr std::int32_t kPlaybackChanging = 2;
inline constexpr std::int32_t kPlaybackStopped = 3;
inline constexpr std::int32_t kPlaybackPlaying = 4;
inline constexpr std::int32_t kPlaybackPaused = 5;
// MediaPlaybackAutoRepeatMode.
inline constexpr std::int32_t kRepeatNone = 0;
inline constexpr std::int32_t kRepeatTrack = 1;
inline constexpr std::int32_t kRepeatList = 2;

// The Controls of a playback info; each member none when its getter fails.
struct MediaPlaybackControls {
  std::optional<bool> is_play_enabled, is_pause_enabled, is_play_pause_toggle_enabled, is_next_enabled,
      is_previous_enabled, is_shuffle_enabled, is_repeat_enabled, is_playback_position_enabled;
};

struct MediaPlaybackInfo {
  std::optional<std::int32_t> playback_status;
  std::optional<MediaPlaybackControls> controls;  // none: Controls cannot be read
  std::optional<bool> is_shuffle_active;          // none: null or unreadable
  std::optional<std::int32_t> auto_repeat_mode;   // none: null or unreadable
};

// Time spans in 100-nanosecond units.
struct MediaTimeline {
  std::optional<std::int64_t> position, end_time;
};

// IRandomAccessStreamWithContentType as a DataReader reads it.
class MediaStream {
 public:
  virtual ~MediaStream() = default;
  virtual std::expected<std::uint64_t, HResult> size() = 0;
  // DataReader::LoadAsync(count) then ReadBytes: the bytes loaded (at most `count`).
  virtual AsyncOp<std::vector<std::uint8_t>> load_async(std::uint32_t count) = 0;
};

// IRandomAccessStreamReference.
class MediaStreamReference {
 public:
  virtual ~MediaStreamReference() = default;
  virtual AsyncOp<std::shared_ptr<MediaStream>> open_read_async() = 0;
};

struct MediaProperties {
  std::optional<std::string> title, artist;
  std::shared_ptr<MediaStreamReference> thumbnail;  // null: none
};

using EventToken = std::uint64_t;
using EventHandler = std::function<void()>;

class MediaSession {
 public:
  virtual ~MediaSession() = default;
  virtual std::expected<std::string, HResult> source_app_user_model_id() = 0;
  virtual AsyncOp<MediaProperties> try_get_media_properties_async() = 0;
  virtual std::expected<MediaPlaybackInfo, HResult> get_playback_info() = 0;
  virtual std::expected<MediaTimeline, HResult> get_timeline_properties() = 0;
  virtual AsyncOp<bool> try_toggle_play_pause_async() = 0;
  virtual AsyncOp<bool> try_skip_next_async() = 0;
  virtual AsyncOp<bool> try_skip_previous_async() = 0;
  virtual AsyncOp<bool> try_change_shuffle_active_async(bool active) = 0;
  virtual AsyncOp<bool> try_change_auto_repeat_mode_async(std::int32_t mode) = 0;
  virtual AsyncOp<bool> try_change_playback_position_async(std::int64_t position) = 0;
  // PlaybackInfoChanged and MediaPropertiesChanged; handlers run on the stand-in's threads.
  virtual EventToken add_playback_info_changed(EventHandler handler) = 0;
  virtual void remove_playback_info_changed(EventToken token) = 0;
  virtual EventToken add_media_properties_changed(EventHandler handler) = 0;
  virtual void remove_media_properties_changed(EventToken token) = 0;
};

class MediaSessionManager {
 public:
  virtual ~MediaSessionManager() = default;
  // GetCurrentSession: null when there is none.
  virtual std::expected<std::shared_ptr<MediaSession>, HResult> get_current_session() = 0;
  virtual std::expected<std::vector<std::shared_ptr<MediaSession>>, HResult> get_sessions() = 0;
  virtual EventToken add_current_session_changed(EventHandler handler) = 0;
  virtual void remove_current_session_changed(EventToken token) = 0;
  virtual EventToken add_sessions_changed(EventHandler handler) = 0;
  virtual void remove_sessions_changed(EventToken token) = 0;
};

// The activation factory's RequestAsync: CO_E_NOTINITIALIZED on a thread without COM.
std::expected<AsyncOp<std::shared_ptr<MediaSessionManager>>, HResult> request_media_session_manager();

}  // namespace velmoth::platform
