/*
 * Turns the sessions Windows reports into a filtered, numbered list, picks the one to show and
 * writes its state as JSON. `media_snapshot` and `take_shown_session` each build a new list
 * through `media_sessions`, which obtains the manager from `session_manager`. Two cells outlive a
 * call, the manager and the user's chosen source, each under its own mutex. Neither mutex is held
 * while a Windows request is awaited, so a slow player does not block threads that only need a
 * cell.
 */
#include "media/media_sessions.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>

#include "base/full_case.hpp"
#include "base/text.hpp"

namespace velmoth {
namespace {

std::atomic<std::int64_t> wait_ms{kMediaWait.count()};

std::mutex manager_mutex;
std::shared_ptr<platform::MediaSessionManager> manager_cell;

std::mutex chosen_mutex;
std::optional<std::string> chosen;

// With the cell empty, the next `session_manager` call requests a new manager.
void empty_manager_cell() {
  std::lock_guard lock(manager_mutex);
  manager_cell.reset();
}

// Matches anywhere in the lower-cased id. "MSEdge" does not contain "msedgewebview2", so the
// browser's own sessions stay listed.
bool skipped_app(std::string_view app_id) {
  const std::string lower = lower_case(app_id);
  return lower.find("rillet") != std::string::npos || lower.find("msedgewebview2") != std::string::npos;
}

std::string cut_at_hash(std::string_view id) { return std::string(id.substr(0, id.find('#'))); }

}  // namespace

std::chrono::milliseconds media_wait() { return std::chrono::milliseconds(wait_ms.load()); }
void set_media_wait_for_tests(std::chrono::milliseconds bound) { wait_ms.store(bound.count()); }

std::string media_app_name(std::string_view app_id) {
  std::string_view part = app_id.substr(0, app_id.find_first_of("!_"));
  // ".exe" has to go before the cut at the last dot, or "Player.exe" would come out as "exe". For
  // "Vendor.ZuneMusic_x!App" the first cut leaves "Vendor.ZuneMusic", the dot cut "ZuneMusic", and
  // the table "Media Player".
  if (part.size() >= 4 && ascii_lower(part.substr(part.size() - 4)) == ".exe") part.remove_suffix(4);
  if (const auto cut = part.find_last_of(".\\"); cut != std::string_view::npos) part = part.substr(cut + 1);
  const std::string lower = lower_case(part);
  if (lower == "applemusicwin") return "Apple Music";
  if (lower == "zunemusic") return "Media Player";
  if (lower == "msedge") return "Edge";
  return upper_first(part);
}

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buf[32];
  // Widening 0.55f directly would give about 0.550000012. Writing the shortest digits that
  // identify the float and reading them back as a double gives 0.55.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  double back = 0;
  std::from_chars(buf, end, back);
  return back;
}

std::shared_ptr<platform::MediaSessionManager> session_manager() {
  {
    // The lock covers only the look into the cell and is released before the request, which can
    // take the whole media wait.
    std::lock_guard lock(manager_mutex);
    if (manager_cell) return manager_cell;
  }
  auto op = platform::request_media_session_manager();
  // The calling thread has not entered COM yet: enter the multithreaded apartment and try once
  // more.
  if (!op && op.error() == platform::kCO_E_NOTINITIALIZED) {
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    op = platform::request_media_session_manager();
  }
  if (!op) return nullptr;
  auto got = platform::await_bounded(*op, media_wait());
  if (!got || !*got) return nullptr;
  std::lock_guard lock(manager_mutex);
  // Two threads may have requested a manager at the same time. The first one stored stays, and the
  // later caller drops its own and returns the stored one.
  if (!manager_cell) manager_cell = *got;
  return manager_cell;
}

std::shared_ptr<platform::MediaSessionManager> cached_session_manager() {
  std::lock_guard lock(manager_mutex);
  return manager_cell;
}

std::optional<SessionList> media_sessions() {
  const auto manager = session_manager();
  if (!manager) return std::nullopt;
  // Stays empty when Windows names no current session or its id cannot be read; then no record is
  // marked current.
  std::optional<std::string> current_id;
  if (auto current = manager->get_current_session(); current && *current)
    if (auto id = (*current)->source_app_user_model_id()) current_id = std::move(*id);
  auto sessions = manager->get_sessions();
  if (!sessions) {
    // A manager that cannot list its sessions is not kept, so the next call starts with a new one.
    empty_manager_cell();
    return std::nullopt;
  }
  SessionList list;
  for (auto& session : *sessions) {
    if (!session) continue;
    const std::string app_id = session->source_app_user_model_id().value_or("");
    if (skipped_app(app_id)) continue;
    auto properties = platform::await_bounded(session->try_get_media_properties_async(), media_wait());
    // Sessions without a title are left out, as are those whose properties fail or time out. Each
    // wait is bounded separately, so several stuck players add up.
    if (!properties || !properties->title || properties->title->empty()) continue;
    MediaSession rec;
    if (auto info = session->get_playback_info(); info && info->playback_status)
      rec.playing = *info->playback_status == platform::kPlaybackPlaying;
    // Counts only sessions already listed, so skipped ones use up no number: with two of "app"
    // listed, the next becomes "app#3".
    std::size_t same = 0;
    for (const auto& listed : list.sessions)
      if (cut_at_hash(listed.id) == app_id) ++same;
    if (same > 0) {
      rec.id = app_id + "#" + std::to_string(same + 1);
    } else {
      rec.id = app_id;
      // Windows' current session is known here only by its app id, so the mark goes to that app's
      // first listed session alone.
      rec.current = current_id && *current_id == app_id;
    }
    rec.name = media_app_name(app_id);
    rec.session = session;
    rec.properties = std::move(*properties);
    list.sessions.push_back(std::move(rec));
  }
  // This return comes before the chosen source is checked, so a moment without sessions does not
  // forget the user's choice.
  if (list.sessions.empty()) return std::nullopt;
  const auto& s = list.sessions;
  auto first = [&](auto pred) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < s.size(); ++i)
      if (pred(s[i])) return i;
    return std::nullopt;
  };
  std::optional<std::size_t> shown;
  {
    // Held over both the search and the reset, so a choice made by another thread meanwhile is not
    // erased by mistake.
    std::lock_guard lock(chosen_mutex);
    if (chosen) {
      shown = first([&](const MediaSession& m) { return m.id == *chosen; });
      if (!shown) chosen.reset();
    }
  }
  // Without a valid choice, a playing current session comes first, then any playing one, then the
  // current one. Within a rule the earliest in the list wins.
  if (!shown) shown = first([](const MediaSession& m) { return m.playing && m.current; });
  if (!shown) shown = first([](const MediaSession& m) { return m.playing; });
  if (!shown) shown = first([](const MediaSession& m) { return m.current; });
  // The fallback is the last session; the list is known to be non-empty here, so the subtraction
  // cannot wrap.
  list.shown = shown.value_or(s.size() - 1);
  return list;
}

std::optional<MediaState> media_snapshot() {
  auto list = media_sessions();
  if (!list) return std::nullopt;
  const MediaSession& s = list->sessions[list->shown];
  MediaState state;
  state.title = s.properties.title.value_or("");
  state.artist = s.properties.artist.value_or("");
  state.app = s.name;
  state.id = s.id;
  state.playing = s.playing;
  if (auto timeline = s.session->get_timeline_properties()) {
    // Windows counts in 100-nanosecond units: 15,000,000 becomes 1.5 seconds. A missing value
    // leaves the field at 0.
    if (timeline->position) state.position = static_cast<double>(*timeline->position) / 10'000'000.0;
    if (timeline->end_time) state.duration = static_cast<double>(*timeline->end_time) / 10'000'000.0;
  }
  for (const auto& m : list->sessions) state.sources.push_back({m.id, m.name, m.playing});
  const auto info = s.session->get_playback_info();
  // Without reported controls the defaults of `MediaState` stand: no seek, shuffle or repeat, but
  // previous, next and toggle offered.
  if (info && info->controls) {
    const auto& c = *info->controls;
    // An offered shuffle whose state is unknown reads as off; one that is not offered stays none,
    // which the JSON shows as null.
    if (c.is_shuffle_enabled && *c.is_shuffle_enabled)
      state.shuffle = info->is_shuffle_active.value_or(false);
    if (c.is_repeat_enabled && *c.is_repeat_enabled) {
      const auto mode = info->auto_repeat_mode;
      state.repeat = mode == platform::kRepeatTrack  ? "track"
                     : mode == platform::kRepeatList ? "list"
                                                     : "none";
    }
    state.seek = c.is_playback_position_enabled.value_or(false);
    state.prev = c.is_previous_enabled.value_or(true);
    state.next = c.is_next_enabled.value_or(true);
    // Pause counts while playing, play otherwise. The combined toggle also suffices and counts as
    // enabled when unreported, so the button is off only if that toggle is reported disabled and
    // the fitting action is not enabled.
    const bool either = (s.playing ? c.is_pause_enabled : c.is_play_enabled).value_or(false);
    state.toggle = either || c.is_play_pause_toggle_enabled.value_or(true);
  }
  return state;
}

std::shared_ptr<platform::MediaSession> take_shown_session() {
  auto list = media_sessions();
  if (!list) return nullptr;
  // Moving the pointer out keeps this session alive after the list is destroyed.
  return std::move(list->sessions[list->shown].session);
}

Json media_state_json(const std::optional<MediaState>& state) {
  if (!state) return nullptr;
  Json j = Json::object();
  j["title"] = state->title;
  j["artist"] = state->artist;
  j["app"] = state->app;
  j["id"] = state->id;
  j["playing"] = state->playing;
  j["position"] = state->position;
  j["duration"] = state->duration;
  Json sources = Json::array();
  for (const auto& s : state->sources) {
    Json o = Json::object();
    o["id"] = s.id;
    o["name"] = s.name;
    o["playing"] = s.playing;
    sources.push_back(std::move(o));
  }
  j["sources"] = std::move(sources);
  j["shuffle"] = state->shuffle ? Json(*state->shuffle) : Json(nullptr);
  j["repeat"] = state->repeat ? Json(*state->repeat) : Json(nullptr);
  j["seek"] = state->seek;
  j["prev"] = state->prev;
  j["next"] = state->next;
  j["toggle"] = state->toggle;
  return j;
}

std::string write_media_state(const std::optional<MediaState>& state) {
  return dump_json(media_state_json(state));
}

// The id is not checked here; `media_sessions` compares it with the listed ids at its next build.
void set_chosen_source(std::string id) {
  std::lock_guard lock(chosen_mutex);
  chosen = std::move(id);
}

std::optional<std::string> chosen_source() {
  std::lock_guard lock(chosen_mutex);
  return chosen;
}

void reset_media_cells() {
  // This takes and releases the manager's lock before the other is taken, so the two are not
  // nested.
  empty_manager_cell();
  std::lock_guard lock(chosen_mutex);
  chosen.reset();
}

}  // namespace velmoth
