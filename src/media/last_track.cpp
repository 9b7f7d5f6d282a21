/*
 * Keeps one track and its picture on disk, rewriting them only when the playing track differs from
 * the one in the cell. Recording compares under the cell's mutex, then either stores both files or
 * retries a missing picture; forgetting takes the same mutex, so deletion and storing cannot
 * interleave. The picture is fetched from the shown media session with bounded waits, and during
 * recording these run while the mutex is held.
 */
#include "media/last_track.hpp"

#include <atomic>
#include <mutex>

#include "core/data_folder.hpp"
#include "core/store.hpp"
#include "media/media_sessions.hpp"
#include "platform/files.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kJsonName = "lasttrack.json";
constexpr std::string_view kArtName = "lasttrack.img";

struct Cell {
  std::mutex mutex;
  // True once the stored file has been considered; the track may still be empty then.
  bool loaded = false;
  std::optional<LastTrack> track;
};

Cell& cell() {
  static Cell c;
  return c;
}

// Retries for the current track's picture. The read in save_last_track is not counted, so a track
// gets at most four reads after being stored: one plus three.
std::atomic<int> art_attempts{0};

// All four keys must be present and hold strings; other keys are ignored.
std::optional<LastTrack> parse_track(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  LastTrack t;
  for (auto [key, slot] : {std::pair{"title", &t.title}, std::pair{"artist", &t.artist},
                           std::pair{"app", &t.app}, std::pair{"id", &t.id}}) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    *slot = it->get<std::string>();
  }
  return t;
}

void store_art(const std::optional<std::vector<std::uint8_t>>& art) {
  const std::string path = data_file(kArtName);
  if (art && !art->empty() && art->size() <= kMaxStoredArt)
    (void)save_json(path, std::string_view(reinterpret_cast<const char*>(art->data()), art->size()));
  else
    (void)platform::delete_file(path);
}

void save_last_track(const LastTrack& track) {
  art_attempts.store(0);
  const auto art = read_track_art();
  (void)platform::create_directories(data_folder());
  // The picture must precede the JSON. If the program ended in between, the old JSON would still
  // differ from the playing track and both would be stored again; in the other order the JSON
  // would match, and the old picture, being present, would be kept.
  store_art(art);
  (void)save_json(data_file(kJsonName), write_last_track_json(track));
}

void save_last_track_art() {
  if (platform::path_exists(data_file(kArtName))) return;
  if (art_attempts.load() >= kMaxArtAttempts) return;
  art_attempts.fetch_add(1);
  const auto art = read_track_art();
  // A picture between 1,000,000 and 8,000,000 bytes can be read but is not stored; it still uses
  // up an attempt.
  if (art && art->size() <= kMaxStoredArt) store_art(art);
}

}  // namespace

LastTrack last_track_of(const MediaState& state) {
  return {state.title, state.artist, state.app, state.id.substr(0, state.id.find('#'))};
}

Json last_track_json(const LastTrack& track) {
  Json j = Json::object();
  j["title"] = track.title;
  j["artist"] = track.artist;
  j["app"] = track.app;
  j["id"] = track.id;
  return j;
}

std::string write_last_track_json(const LastTrack& track) { return dump_json(last_track_json(track)); }

std::optional<LastTrack> load_last_track() {
  static const JsonCheck check = [](std::string_view text) -> std::optional<Json> {
    auto value = parse_json_strict(text);
    if (!value || !parse_track(*value)) return std::nullopt;
    return std::move(*value);
  };
  auto track = parse_track(load_json(kJsonName, check, nullptr));
  if (!track || track->title.empty()) return std::nullopt;
  return track;
}

std::optional<std::vector<std::uint8_t>> read_track_art() {
  const auto session = take_shown_session();
  if (!session) return std::nullopt;
  const auto properties = platform::await_bounded(session->try_get_media_properties_async(), media_wait());
  if (!properties || !properties->thumbnail) return std::nullopt;
  const auto stream = platform::await_bounded(properties->thumbnail->open_read_async(), media_wait());
  if (!stream || !*stream) return std::nullopt;
  const auto size = (*stream)->size();
  // The upper bound also keeps the cast to 32 bits below exact.
  if (!size || *size < 1 || *size > kMaxThumbnail) return std::nullopt;
  auto bytes =
      platform::await_bounded((*stream)->load_async(static_cast<std::uint32_t>(*size)), media_wait());
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

void record_last_track(const LastTrack& track) {
  Cell& c = cell();
  std::lock_guard lock(c.mutex);
  if (!c.loaded) {
    c.loaded = true;
    // The stored track is adopted only when it is the one playing; otherwise the cell stays empty
    // and the code below overwrites the files.
    if (auto stored = load_last_track(); stored && *stored == track) c.track = std::move(stored);
  }
  if (c.track && *c.track == track) {
    save_last_track_art();
    return;
  }
  save_last_track(track);
  // Set even when a write failed, so the JSON is not written again on each call for the same
  // track.
  c.track = track;
}

std::optional<std::vector<std::uint8_t>> stored_art() {
  auto bytes = platform::read_file(data_file(kArtName), kMaxStoredArt);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// A recording that waited for the lock finds an empty cell afterwards and writes both files
// afresh.
void forget_last_track() {
  Cell& c = cell();
  std::lock_guard lock(c.mutex);
  (void)platform::delete_file(data_file(kJsonName));
  (void)platform::delete_file(data_file(kArtName));
  c.track.reset();
  // The next titled state is stored afresh (the feed must not find a stale track loaded).
  c.loaded = true;
}

void reset_last_track_cell() {
  Cell& c = cell();
  std::lock_guard lock(c.mutex);
  c.loaded = false;
  c.track.reset();
  art_attempts.store(0);
}

}  // namespace velmoth
