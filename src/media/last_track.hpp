// The last track that played, kept across runs so that the vask can show it when no player is
// left: `lasttrack.json` (title, artist, app, id) and `lasttrack.img` (the player's thumbnail
// bytes, unchanged) in the data folder, the process-wide last-track cell, and the operations
// with which the live feed records the playing track. The cell's lock is the one meeting point
// of the feed and `media_forget`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

struct MediaState;

struct LastTrack {
  std::string title, artist, app, id;  // id: the app id without "#n"
  friend bool operator==(const LastTrack&, const LastTrack&) = default;
};

inline constexpr std::size_t kMaxStoredArt = 1'000'000;
inline constexpr std::uint64_t kMaxThumbnail = 8'000'000;
inline constexpr int kMaxArtAttempts = 3;

// The track of a state: its title, artist, app and id cut at its first "#".
LastTrack last_track_of(const MediaState& state);

// Reads lasttrack.json from the data folder; none when missing, damaged (moved to .bad and
// logged) or titled "". Leaves the file alone otherwise.
std::optional<LastTrack> load_last_track();
// The compact JSON object {title, artist, app, id}.
std::string write_last_track_json(const LastTrack& track);
Json last_track_json(const LastTrack& track);

// The shown session's thumbnail bytes (1 to kMaxThumbnail), or none.
std::optional<std::vector<std::uint8_t>> read_track_art();

// Records `track` as playing now (the feed, before it sends a titled state): loads the stored
// track at the first call, stores a track that differs (art first, then the JSON) and retries a
// missing art at most kMaxArtAttempts times per track. Failures are ignored.
void record_last_track(const LastTrack& track);

// The bytes of lasttrack.img when it holds 1 to kMaxStoredArt bytes.
std::optional<std::vector<std::uint8_t>> stored_art();

// Deletes both files and empties the cell, under the cell's lock.
void forget_last_track();

// Tests: the cell back to its start (not loaded, empty, no attempts).
void reset_last_track_cell();

}  // namespace velmoth
