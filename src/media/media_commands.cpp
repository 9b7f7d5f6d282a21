/*
 * Fills the command table with handlers that read and drive media, sound, battery and capture
 * state. A handler that needs a COM thread takes the reply out of its call, queues a job through
 * `run_on` and returns at once; the job's result later goes out through the taken reply. Handlers
 * that only touch stored or published values answer directly. Media jobs look the session up anew
 * through `media_sessions()` or `take_shown_session()`, so no session object is kept here between
 * commands.
 */
#include "media/media_commands.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include "base/text.hpp"
#include "core/com_workers.hpp"
#include "core/core_services.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "media/app_audio.hpp"
#include "media/capture_use.hpp"
#include "media/last_track.hpp"
#include "media/media_sessions.hpp"
#include "media/mixer.hpp"
#include "media/sound.hpp"
#include "media/volume_osd.hpp"

namespace velmoth {
namespace {

// A job that never answers still answers once, with an error: the job's own failure, or
// "COM thread unavailable" when the worker is gone or dropped it. Never a neutral value that
// would read as "nothing playing" or "no device".
template <class Job, class Answer>
void run_on(ComWorker& worker, ReplyHandle reply, Job job, Answer answer) {
  // The destructor is the fallback: it runs when the last reference goes, whether the job ran,
  // threw or was never taken. After a normal answer the reply is no longer pending, so nothing is
  // sent twice.
  struct Held {
    explicit Held(ReplyHandle r) : reply(std::move(r)) {}
    ReplyHandle reply;
    ~Held() {
      if (reply.pending()) reply.answer_error(com_unanswered_error());
    }
  };
  // Held by both this function and the queued lambda. If the worker refuses the job, the lambda's
  // copy is dropped and this one answers when `run_on` returns.
  auto held = std::make_shared<Held>(std::move(reply));
  // `job()` is evaluated before `answer` is entered, so a job that throws leaves the reply pending
  // for `Held` to answer.
  const bool taken = worker.submit(
      [held, job = std::move(job), answer = std::move(answer)]() mutable { answer(held->reply, job()); });
  (void)taken;  // a refused job was dropped: `held` answers
}

// The result is a view into the argument, which must outlive it. The ending matches in any ASCII
// case: "Player.EXE" gives "Player", and ".exe" alone gives "".
std::string_view without_exe(std::string_view s) {
  if (s.size() >= 4 && ascii_lower(s.substr(s.size() - 4)) == ".exe") s.remove_suffix(4);
  return s;
}

std::string file_name_lower(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return lower_case(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

// Window order decides before the kind of match: an earlier window that matches by exe name wins
// over a later one that matches by aumid.
std::optional<platform::Hwnd> match_front_window(std::string_view id, std::span<const FrontWindow> windows) {
  if (id.empty()) return std::nullopt;
  // Windows carry no session number, so "Player.exe#2" is searched as "player.exe". Without a "#",
  // `find` gives npos and the whole id is kept.
  const std::string key = lower_case(id.substr(0, id.find('#')));
  // An id such as "#2" has nothing before the hash and must not go on to the comparisons.
  if (key.empty()) return std::nullopt;
  for (const auto& w : windows) {
    if (!w.aumid.empty() && ascii_lower(w.aumid) == ascii_lower(key)) return w.hwnd;
    // Both sides lose ".exe", so the key "player.exe" and the path "C:\Tools\Player.exe" meet as
    // "player".
    if (!w.exe.empty() && without_exe(file_name_lower(w.exe)) == without_exe(key)) return w.hwnd;
  }
  return std::nullopt;
}

// For example 1.5 gives 15,000,000 and -3 gives 0. `secs` must not be NaN, which `std::max` would
// pass through; `media_seek_to` refuses non-finite values before it calls this.
std::int64_t seek_ticks(double secs) {
  const double ticks = std::max(secs, 0.0) * 10'000'000.0;
  // The limit is 2^63, the first double beyond the 64-bit range. It has to be tested before the
  // cast, because converting an out-of-range double is undefined.
  if (ticks >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ticks);
}

bool media_control_action(std::string_view action) {
  static constexpr std::pair<std::string_view, int> kWords[] = {
      {"playPause", 0}, {"next", 1}, {"previous", 2}, {"shuffle", 3}, {"repeat", 4}};
  int which = -1;
  for (auto [word, n] : kWords)
    if (word == action) which = n;
  // An unknown word ends here, before any session is looked up.
  if (which < 0) return false;
  const auto session = take_shown_session();
  if (!session) return false;
  platform::AsyncOp<bool> op;
  switch (which) {
    case 0: op = session->try_toggle_play_pause_async(); break;
    case 1: op = session->try_skip_next_async(); break;
    case 2: op = session->try_skip_previous_async(); break;
    case 3: {
      const auto info = session->get_playback_info();
      const bool active = info && info->is_shuffle_active ? *info->is_shuffle_active : false;
      // A known shuffle state is inverted; when the player reports none, shuffle is asked to turn
      // on.
      op = session->try_change_shuffle_active_async(info && info->is_shuffle_active ? !active : true);
      break;
    }
    default: {
      const auto info = session->get_playback_info();
      // Repeat cycles none, list, track and back to none. An unreported or unknown mode keeps this
      // starting value, so the cycle enters at list.
      std::int32_t next = platform::kRepeatList;
      if (info && info->auto_repeat_mode) {
        switch (*info->auto_repeat_mode) {
          case platform::kRepeatNone: next = platform::kRepeatList; break;
          case platform::kRepeatList: next = platform::kRepeatTrack; break;
          case platform::kRepeatTrack: next = platform::kRepeatNone; break;
          default: break;
        }
      }
      op = session->try_change_auto_repeat_mode_async(next);
    }
  }
  // Two things must hold: the request finished within the wait, and the player reported that it
  // accepted the action.
  const auto done = platform::await_bounded(op, media_wait());
  return done && *done;
}

// The list is rebuilt here, so a numbered id such as "app#2" is matched against the numbering of
// this moment, not that of when the page received it.
bool media_seek_to(std::string_view id, double secs) {
  if (!std::isfinite(secs)) return false;
  const auto list = media_sessions();
  if (!list) return false;
  for (const auto& s : list->sessions) {
    if (s.id != id) continue;
    const auto info = s.session->get_playback_info();
    // A player that does not report seeking as enabled gets no request; a missing flag counts as
    // disabled.
    if (!info || !info->controls || !info->controls->is_playback_position_enabled.value_or(false))
      return false;
    const auto done = platform::await_bounded(s.session->try_change_playback_position_async(seek_ticks(secs)),
                                              media_wait());
    return done && *done;
  }
  return false;
}

// "top" itself does not start with "top-", so the loop cannot send to it a second time.
void emit_feed_to_top(const EventOutlet& events, std::string_view name, const Json& payload) {
  events.emit_to("top", name, payload);
  for (const auto& label : events.labels())
    if (label.starts_with("top-")) events.emit_to(label, name, payload);
}

void install_media_commands(CommandHandlers& h, MediaWindowHooks hooks) {
  // Shared ownership keeps the hooks alive for a queued `media_front` job as well as for the
  // handler itself.
  auto shared = std::make_shared<MediaWindowHooks>(std::move(hooks));

  h.media_state = [](Call& call, MediaStateArgs&) -> Outcome {
    run_on(
        com_mta_worker(), call.take_reply(), [] { return media_state_json(media_snapshot()); },
        [](ReplyHandle& r, Json j) { r.answer_json(std::move(j)); });
    return Answer(Json(nullptr));
  };
  h.media_art = [](Call& call, MediaArtArgs&) -> Outcome {
    // The job returns an optional so that missing art becomes the error "no art" and not an empty
    // byte answer.
    run_on(
        com_mta_worker(), call.take_reply(), [] { return read_track_art(); },
        [](ReplyHandle& r, std::optional<std::vector<std::uint8_t>> art) {
          if (art) return r.answer_bytes(std::move(*art));
          r.answer_error("no art");
        });
    return Answer(Json(nullptr));
  };
  // The action is moved into the job, which can run after this handler has returned.
  h.media_control = [](Call& call, MediaControlArgs& a) -> Outcome {
    run_on(
        com_mta_worker(), call.take_reply(),
        [action = std::move(a.action)] { return media_control_action(action); },
        [](ReplyHandle& r, bool ok) { r.answer_bool(ok); });
    return Answer(Json(nullptr));
  };
  h.media_seek = [](Call& call, MediaSeekArgs& a) -> Outcome {
    run_on(
        com_mta_worker(), call.take_reply(),
        [id = std::move(a.id), secs = a.secs] { return media_seek_to(id, secs); },
        [](ReplyHandle& r, bool ok) { r.answer_bool(ok); });
    return Answer(Json(nullptr));
  };
  h.media_front = [shared](Call& call, MediaFrontArgs& a) -> Outcome {
    // The search runs on the STA worker; the window is raised back on the run time's thread.
    run_on(
        com_sta_worker(), call.take_reply(),
        [shared, id = std::move(a.id)]() -> std::optional<platform::Hwnd> {
          // An unset `windows` hook counts as no match, so the page gets false.
          if (!shared->windows) return std::nullopt;
          const auto windows = shared->windows();
          return match_front_window(id, windows);
        },
        [shared](ReplyHandle& r, std::optional<platform::Hwnd> hwnd) {
          if (hwnd && shared->bring_to_front) shared->bring_to_front(*hwnd);
          // True says that a window matched; it is also the answer when no `bring_to_front` hook
          // is set.
          r.answer_bool(hwnd.has_value());
        });
    return Answer(Json(nullptr));
  };
  // Only stores the id, so it needs no worker. The choice takes effect when the session list is
  // next built.
  h.media_source = [](Call&, MediaSourceArgs& a) -> Outcome {
    set_chosen_source(std::move(a.id));
    return Answer(Json(nullptr));
  };
  h.media_last = [](Call&, MediaLastArgs&) -> Outcome {
    const auto track = load_last_track();
    return Answer(track ? last_track_json(*track) : Json(nullptr));
  };
  // Serves the art kept with the last track, so it works without a media session; `media_art` goes
  // through the COM worker instead.
  h.media_last_art = [](Call&, MediaLastArtArgs&) -> Outcome {
    auto art = stored_art();
    if (!art) return std::unexpected(std::string("no art"));
    return Answer(Bytes(std::move(*art)));
  };
  h.media_forget = [](Call& call, MediaForgetArgs&) -> Outcome {
    // The record goes before the event, so a window that asks for `media_last` on hearing it does
    // not get the old track from before the call.
    forget_last_track();
    emit_feed_to_top(call.services().events, "media-forget");
    return Answer(Json(nullptr));
  };
  h.sound_state = [](Call& call, SoundStateArgs&) -> Outcome {
    run_on(
        com_mta_worker(), call.take_reply(), [] { return sound_state_json(default_output_state()); },
        [](ReplyHandle& r, Json j) { r.answer_json(std::move(j)); });
    return Answer(Json(nullptr));
  };
  h.set_volume = [](Call& call, SetVolumeArgs& a) -> Outcome {
    // `run_on` hands the job's result to `answer`, so a job with nothing to return yields a dummy
    // 0 through the comma operator, and the answer ignores it.
    run_on(
        com_mta_worker(), call.take_reply(), [v = a.v] { return (set_output_volume(v), 0); },
        [](ReplyHandle& r, int) { r.answer_null(); });
    return Answer(Json(nullptr));
  };
  h.toggle_mute = [](Call& call, ToggleMuteArgs& a) -> Outcome {
    run_on(
        com_mta_worker(), call.take_reply(), [mic = a.mic] { return (toggle_output_mute(mic), 0); },
        [](ReplyHandle& r, int) { r.answer_null(); });
    return Answer(Json(nullptr));
  };
  h.battery = [](Call&, BatteryArgs&) -> Outcome { return Answer(battery_json(read_battery())); };
  h.capture_use = [](Call& call, CaptureUseArgs&) -> Outcome {
    // A read that never runs still answers: an empty list.
    struct Held {
      explicit Held(ReplyHandle r) : reply(std::move(r)) {}
      ReplyHandle reply;
      ~Held() {
        if (reply.pending()) reply.answer_json(Json::array());
      }
    };
    auto held = std::make_shared<Held>(call.take_reply());
    // If the read throws or the task is dropped unrun, the lambda's reference goes with it and the
    // destructor above answers.
    spawn_blocking([held] { held->reply.answer_json(capture_json(capture_in_use())); });
    return Answer(Json(nullptr));
  };
  h.osd_vask_open = [](Call&, OsdVaskOpenArgs& a) -> Outcome {
    vask_open_flag().store(a.open);
    return Answer(Json(nullptr));
  };
  // Returns the list already published elsewhere, without starting an audio read.
  h.tiles_audio = [](Call&, TilesAudioArgs&) -> Outcome {
    return Answer(app_audio_json(published_app_audio()));
  };
  h.mixer_state = [](Call& call, MixerStateArgs&) -> Outcome {
    run_on(
        com_mta_worker(), call.take_reply(), [] { return mixer_state(); },
        [](ReplyHandle& r, Json j) { r.answer_json(std::move(j)); });
    return Answer(Json(nullptr));
  };
  h.mixer_volume = [](Call& call, MixerVolumeArgs& a) -> Outcome {
    // The key is moved and the two values copied into the job, which therefore does not depend on
    // the arguments' lifetime.
    run_on(
        com_mta_worker(), call.take_reply(),
        [key = std::move(a.key), volume = a.volume, muted = a.muted] {
          return (mixer_volume(key, volume, muted), 0);
        },
        [](ReplyHandle& r, int) { r.answer_null(); });
    return Answer(Json(nullptr));
  };
  h.media_peak = [](Call& call, MediaPeakArgs&) -> Outcome {
    // The peak passes through `float_json`, so the page gets short decimals, and null for a value
    // that is not finite.
    run_on(
        com_mta_worker(), call.take_reply(), [] { return media_peak(); },
        [](ReplyHandle& r, float peak) { r.answer_json(float_json(peak)); });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
