// The control endpoint's media actions: the players, the endpoints and Windows' flyout of the
// running program's process, read and changed from outside, each argument read with its type.
#include "platform/standin/desk/media_control.hpp"
#include "platform/window.hpp"

namespace velmoth::platform::desk::media {
namespace {

using Json = nlohmann::ordered_json;

Json failure(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }

// A player that offers no repeat is listed with "repeat" null, which keeps it apart from one whose
// repeat mode is 0.
Json session_json(std::uint64_t id, const SimMediaSession& s) {
  return Json{{"id", id},
              {"app_id", s.app_id},
              {"title", s.title},
              {"artist", s.artist},
              {"status", s.status},
              {"position", s.position_s},
              {"repeat", s.repeat ? Json(*s.repeat) : Json(nullptr)}};
}

}  // namespace

// Compares the action with each known name in turn. Every branch answers by itself, and a missing
// or mistyped argument returns a failure before anything has been changed.
Json remote_action(const std::string& action, const Json& request) {
  if (action == "media_sessions") {
    Json rows = Json::array();
    // The ids are a snapshot and each player is then looked up under its own short lock, so a
    // player removed in between is left out of the rows.
    for (auto id : session_ids())
      if (auto s = session(id)) rows.push_back(session_json(id, *s));
    return Json{{"ok", true}, {"sessions", std::move(rows)}};
  }
  if (action == "media_player") {
    const auto index = request.find("index");
    // Only a non-negative integer passes: -1, 1.0 and "1" are all refused here.
    if (index == request.end() || !index->is_number_unsigned()) return failure("index is not a whole number");
    const auto ids = session_ids();
    // Compared in 64 bits before the index is narrowed for the subscript. With one player, index 0
    // passes and index 1 answers "there is no player 1".
    if (index->get<std::uint64_t>() >= ids.size()) return failure("there is no player " + index->dump());
    const auto id = ids[index->get<std::size_t>()];
    // The edits below go to a copy, so fields absent from the request keep their values, and a bad
    // later field leaves the player untouched even when an earlier one was good.
    auto s = *session(id);
    if (auto status = request.find("status"); status != request.end()) {
      if (!status->is_number_integer()) return failure("status is not a whole number");
      s.status = status->get<std::int32_t>();
    }
    if (auto title = request.find("title"); title != request.end()) {
      if (!title->is_string()) return failure("title is not text");
      s.title = title->get<std::string>();
    }
    if (auto position = request.find("position"); position != request.end()) {
      if (!position->is_number()) return failure("position is not a number");
      s.position_s = position->get<double>();
    }
    if (auto hung = request.find("hung"); hung != request.end()) {
      if (!hung->is_boolean()) return failure("hung is not true or false");
      s.hung = hung->get<bool>();
    }
    // The one write of this action. It runs the player's change handlers on this thread before the
    // answer is made, even when the request named no field to change.
    update_session(id, s);
    return Json{{"ok", true}};
  }
  if (action == "media_volume") {
    const auto volume = request.find("volume");
    if (volume == request.end() || !volume->is_number()) return failure("volume is not a number");
    std::string endpoint = "{0.0.0.00000000}.{speakers}";
    if (auto e = request.find("endpoint"); e != request.end()) {
      if (!e->is_string()) return failure("endpoint is not text");
      endpoint = e->get<std::string>();
    }
    // The id is looked up first so that an unknown endpoint is reported to the caller by name.
    if (!audio::endpoint(endpoint)) return failure("there is no endpoint " + endpoint);
    audio::set_endpoint_volume(endpoint, volume->get<float>());
    return Json{{"ok", true}};
  }
  if (action == "media_endpoints") {
    Json rows = Json::array();
    // Asks for three fixed ids in this order; one that does not exist at the moment is skipped.
    for (const char* id :
         {"{0.0.0.00000000}.{speakers}", "{0.0.1.00000000}.{mic-array}", "{0.0.1.00000000}.{headset-mic}"})
      if (auto e = audio::endpoint(id))
        rows.push_back(Json{{"id", e->id}, {"name", e->name}, {"volume", e->volume}, {"muted", e->muted}});
    return Json{{"ok", true}, {"endpoints", std::move(rows)}};
  }
  if (action == "media_flyout") return Json{{"ok", true}, {"hwnd", flyout::open_volume_flyout()}};
  if (action == "media_window") {
    const auto hwnd = request.find("hwnd");
    if (hwnd == request.end() || !hwnd->is_number_integer()) return failure("hwnd is not a whole number");
    const auto h = hwnd->get<Hwnd>();
    if (!is_window(h)) return failure("there is no window " + hwnd->dump());
    return Json{{"ok", true}, {"ex_style", get_window_long(h, kGWL_EXSTYLE)}, {"iconic", is_iconic(h)}};
  }
  // Reached only when no name above matched.
  return failure("action " + action + " is not known");
}

}  // namespace velmoth::platform::desk::media
