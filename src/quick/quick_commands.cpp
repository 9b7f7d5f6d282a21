/*
 * Connects the quick-settings commands to the code that does their work, on the thread each job
 * needs. Most handlers move the call's reply into a shared Held, hand a job to a COM worker, a
 * thread of its own or the blocking pool, and return at once; the job answers through that Held
 * later. If the job is dropped, the last Held reference answers the fallback instead. A few short
 * commands, such as energy_saver and touch_count, work directly in the handler and answer with its
 * return value.
 */
#include "quick/quick_commands.hpp"

#include <exception>
#include <memory>
#include <thread>
#include <type_traits>

#include "core/com_workers.hpp"
#include "core/runtime.hpp"
#include "quick/audio_outputs.hpp"
#include "quick/brightness.hpp"
#include "quick/device_batteries.hpp"
#include "quick/hotspot.hpp"
#include "quick/power.hpp"
#include "quick/quick_state.hpp"
#include "quick/recycle_bin.hpp"
#include "quick/theme.hpp"
#include "quick/wifi.hpp"

namespace velmoth {
namespace {

// Holds a call's reply while its job is away; a reply still pending when the last holder goes
// (the worker refused or dropped the job) gets the command's own fallback.
struct Held {
  Held(ReplyHandle r, std::function<void(ReplyHandle&)> fallback)
      : reply(std::move(r)), unanswered(std::move(fallback)) {}
  // Held is shared by pointer and not copied, so its destructor, and with it the fallback, runs
  // once per call.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Runs on whichever thread lets go of the last reference: the handler's when the job is refused,
  // else usually the one that ran or dropped the job. The fallback must therefore not depend on a
  // particular thread.
  ~Held() {
    if (reply.pending()) unanswered(reply);
  }
  ReplyHandle reply;
  std::function<void(ReplyHandle&)> unanswered;
};

// Runs `job` on the worker and passes its result to `answer` on that same thread. The lambda holds
// one reference to the Held and this function the other; when the worker refuses the job, both are
// gone on return and the fallback has been answered. Job and answer must own what they use,
// because the handler has returned by the time they run.
template <class Job, class Answer>
void run_on(ComWorker& worker, Call& call, std::function<void(ReplyHandle&)> fallback, Job job,
            Answer answer) {
  auto held = std::make_shared<Held>(call.take_reply(), std::move(fallback));
  (void)worker.submit(
      [held, job = std::move(job), answer = std::move(answer)]() mutable { answer(held->reply, job()); });
}

// Shared by the commands that change something and then answer the new quick state; on failure the
// page gets the error text.
void answer_state(ReplyHandle& r, const std::expected<QuickState, std::string>& s) {
  if (s)
    r.answer_json(quick_state_json(*s));
  else
    r.answer_error(s.error());
}

auto com_error() {
  return [](ReplyHandle& r) { r.answer_error(com_unanswered_error()); };
}

// Starts the MTA worker with an empty job (as every Wi-Fi call does first), then runs `work` on a
// fresh thread of its own that a blocking-pool task waits for. Answers `fallback` when the worker
// cannot take the job or the thread cannot be made.
template <class Work, class Answer>
void on_own_thread(Call& call, std::function<void(ReplyHandle&)> fallback, Work work, Answer answer) {
  // Each step passes the Held on to the next, so a drop at the worker or at the pool both end in
  // the fallback.
  auto held = std::make_shared<Held>(call.take_reply(), std::move(fallback));
  (void)com_mta_worker().submit([held, work = std::move(work), answer = std::move(answer)]() mutable {
    // The worker just hands the work on and is free again, so a long scan or connect does not hold
    // up the audio and radio jobs queued behind it.
    spawn_blocking([held, work = std::move(work), answer = std::move(answer)]() mutable {
      try {
        std::optional<std::invoke_result_t<Work&>> result;
        // Capturing by reference is allowed here because join returns before `result` and `work`
        // go out of scope. An exception that leaves `work` on this thread would end the process
        // and not reach the catch below, so `work` has to report failure through its result.
        std::thread thread([&] { result = work(); });
        thread.join();
        if (result) answer(held->reply, std::move(*result));
      } catch (const std::exception&) {
        // the thread could not be made: `held` answers the fallback
      }
    });
  });
}

}  // namespace

// Fills the handler table. The argument structs are references that last for the handler call, so
// the handlers copy the fields their jobs need into the lambda captures.
void install_quick_commands(CommandHandlers& h) {
  h.wifi_list = [](Call& call, WifiListArgs& a) -> Outcome {
    on_own_thread(
        call,
        [](ReplyHandle& r) {
          // The "error" status with an empty list tells the page that the scan did not run at all.
          r.answer_json(wifi_list_json({"error", {}}));
        },
        [scan = a.scan] { return wifi_scan(scan); },
        [](ReplyHandle& r, const WifiList& list) { r.answer_json(wifi_list_json(list)); });
    return Answer(Json(nullptr));
  };
  // bt_list and devbat_list give the same answer, so both handlers hold a copy of this lambda; a
  // reference to it would dangle once this function returns.
  const auto devices = [](Call& call) {
    on_own_thread(
        call,
        [](ReplyHandle& r) {
          // device_batteries itself sets "ok", "off" or "none"; "error" comes from this fallback,
          // when it did not run.
          r.answer_json(device_list_json({"error", {}}));
        },
        [] { return device_batteries(); },
        [](ReplyHandle& r, const DeviceList& list) { r.answer_json(device_list_json(list)); });
    return Outcome(Answer(Json(nullptr)));
  };
  h.bt_list = [devices](Call& call, BtListArgs&) -> Outcome { return devices(call); };
  h.devbat_list = [devices](Call& call, DevbatListArgs&) -> Outcome { return devices(call); };
  h.wifi_connect = [](Call& call, WifiConnectArgs& a) -> Outcome {
    // The result is a plain word, so a connect that could not be started reads as "failed",
    // without a separate error path for the page.
    on_own_thread(
        call, [](ReplyHandle& r) { r.answer_json("failed"); },
        [ssid = a.ssid, password = a.password] { return wifi_connect_worker(ssid, password); },
        [](ReplyHandle& r, const std::string& word) { r.answer_json(word); });
    return Answer(Json(nullptr));
  };
  h.quick_state = [](Call& call, QuickStateArgs&) -> Outcome {
    // A dropped job answers a default QuickState and not an error, so the page gets the same shape
    // in both cases.
    run_on(
        com_mta_worker(), call, [](ReplyHandle& r) { r.answer_json(quick_state_json(QuickState{})); },
        [] { return quick_state_read(); },
        [](ReplyHandle& r, const QuickState& s) { r.answer_json(quick_state_json(s)); });
    return Answer(Json(nullptr));
  };
  h.quick_radio = [](Call& call, QuickRadioArgs& a) -> Outcome {
    run_on(
        com_mta_worker(), call, com_error(), [kind = a.kind, on = a.on] { return quick_radio(kind, on); },
        answer_state);
    return Answer(Json(nullptr));
  };
  h.quick_outputs = [](Call& call, QuickOutputsArgs&) -> Outcome {
    run_on(
        com_mta_worker(), call, [](ReplyHandle& r) { r.answer_error("outputs unreadable"); },
        [] { return audio_outputs(); },
        [](ReplyHandle& r, const std::optional<std::vector<AudioOutput>>& outputs) {
          // No value means the outputs could not be read and is an error, as for a dropped job. An
          // empty vector is a valid reading and answers an empty list.
          if (!outputs) return r.answer_error("outputs unreadable");
          Json list = Json::array();
          for (const auto& o : *outputs) list.push_back(audio_output_json(o));
          r.answer_json(std::move(list));
        });
    return Answer(Json(nullptr));
  };
  h.quick_sound_set = [](Call& call, QuickSoundSetArgs& a) -> Outcome {
    run_on(
        com_mta_worker(), call, com_error(), [id = a.id] { return set_default_output(id); }, answer_state);
    return Answer(Json(nullptr));
  };
  h.quick_sound_next = [](Call& call, QuickSoundNextArgs&) -> Outcome {
    run_on(
        com_mta_worker(), call, com_error(), [] { return next_default_output(); }, answer_state);
    return Answer(Json(nullptr));
  };
  h.quick_output_volume = [](Call& call, QuickOutputVolumeArgs& a) -> Outcome {
    run_on(
        com_mta_worker(), call, [](ReplyHandle& r) { r.answer_bool(false); },
        [id = a.id, v = a.v] { return set_output_volume_of(id, v); },
        [](ReplyHandle& r, bool ok) { r.answer_bool(ok); });
    return Answer(Json(nullptr));
  };
  h.quick_brightness = [](Call& call, QuickBrightnessArgs&) -> Outcome {
    // Null covers both a brightness that cannot be read and a job that did not run; the page
    // cannot tell them apart.
    run_on(
        com_mta_worker(), call, [](ReplyHandle& r) { r.answer_null(); }, [] { return brightness_read(); },
        [](ReplyHandle& r, std::optional<std::uint32_t> v) { r.answer_json(v ? Json(*v) : Json(nullptr)); });
    return Answer(Json(nullptr));
  };
  h.quick_set_brightness = [](Call&, QuickSetBrightnessArgs& a) -> Outcome {
    // Stores the value and answers at once, without holding a reply: the applier thread sets the
    // brightness later, and a failure there does not reach this call.
    brightness_store(a.v);
    return Answer(Json(nullptr));
  };
  h.hotspot_state = [](Call& call, HotspotStateArgs&) -> Outcome {
    // The fallback is the empty state, whose `cap` and `state` are "", so it differs from each
    // state that hotspot_state builds.
    run_on(
        com_mta_worker(), call, [](ReplyHandle& r) { r.answer_json(hotspot_state_json({})); },
        [] { return hotspot_state(); },
        [](ReplyHandle& r, const HotspotState& s) { r.answer_json(hotspot_state_json(s)); });
    return Answer(Json(nullptr));
  };
  h.hotspot_set = [](Call& call, HotspotSetArgs& a) -> Outcome {
    // The switch waits on the MTA worker itself, so later jobs there wait as well, for as long as
    // the bound set in hotspot.cpp allows.
    run_on(
        com_mta_worker(), call, [](ReplyHandle& r) { r.answer_json(hotspot_state_json({})); },
        [on = a.on] { return hotspot_switch(on); },
        [](ReplyHandle& r, const HotspotState& s) { r.answer_json(hotspot_state_json(s)); });
    return Answer(Json(nullptr));
  };
  h.quick_theme = [](Call& call, QuickThemeArgs& a) -> Outcome {
    // A switch that never completes is told as an error, never as the theme that was asked for.
    auto held = std::make_shared<Held>(
        call.take_reply(), [](ReplyHandle& r) { r.answer_error("the theme could not be switched"); });
    // Goes straight to the blocking pool, without a COM worker. If the pool drops the task, the
    // Held answers the error.
    spawn_blocking([held, light = a.light] {
      try {
        held->reply.answer_bool(theme_set(light));
      } catch (const std::exception& e) {
        held->reply.answer_error(std::string("the theme could not be switched: ") + e.what());
      }
    });
    return Answer(Json(nullptr));
  };
  h.quick_show_desktop = [](Call& call, QuickShowDesktopArgs&) -> Outcome {
    // The desktop toggle, the recycle bin and the Copilot lookup go to the STA worker, unlike the
    // radio, sound and brightness jobs above.
    run_on(
        com_sta_worker(), call, [](ReplyHandle& r) { r.answer_bool(false); },
        [] { return show_desktop_toggle(); }, [](ReplyHandle& r, bool ok) { r.answer_bool(ok); });
    return Answer(Json(nullptr));
  };
  h.quick_bin = [](Call& call, QuickBinArgs&) -> Outcome {
    run_on(
        com_sta_worker(), call, [](ReplyHandle& r) { r.answer_null(); }, [] { return quick_bin(); },
        [](ReplyHandle& r, const std::optional<std::string>& text) { r.reply_optional_text(text); });
    return Answer(Json(nullptr));
  };
  h.quick_bin_empty = [](Call& call, QuickBinEmptyArgs&) -> Outcome {
    run_on(
        com_sta_worker(), call, [](ReplyHandle& r) { r.answer_null(); }, [] { return quick_bin_empty(); },
        [](ReplyHandle& r, const std::optional<std::string>& text) { r.reply_optional_text(text); });
    return Answer(Json(nullptr));
  };
  h.energy_saver = [](Call&, EnergySaverArgs&) -> Outcome {
    const auto on = energy_saver();
    return Answer(on ? Json(*on) : Json(nullptr));
  };
  h.power_state = [](Call&, PowerStateArgs&) -> Outcome { return Answer(power_state_json(power_state())); };
  h.power = [](Call&, PowerArgs& a) -> Outcome {
    // A program that cannot be started is an error the page hears, not a silent success.
    auto started = start_power_action(a.action);
    // An empty error stands for an action word that start_power_action does not know. Nothing was
    // started, and the page gets null as it does after a successful start.
    if (!started && !started.error().empty()) return std::unexpected(started.error());
    return Answer(Json(nullptr));
  };
  h.touch_count = [](Call&, TouchCountArgs&) -> Outcome { return Answer(Json(touch_count())); };
  h.touch_keyboard = [](Call& call, TouchKeyboardArgs&) -> Outcome {
    // The pauses between tries wait on the blocking pool, never on the worker or a task thread.
    auto held = std::make_shared<Held>(call.take_reply(), [](ReplyHandle& r) { r.answer_bool(false); });
    // touch_keyboard queues its toggles on the STA worker and waits for them, so it has to run on
    // another thread than that worker.
    spawn_blocking([held] { held->reply.answer_bool(touch_keyboard()); });
    return Answer(Json(nullptr));
  };
  h.copilot_app = [](Call& call, CopilotAppArgs&) -> Outcome {
    // The lookup asks the shell to resolve app paths; null means that neither app was found or
    // that the job did not run.
    run_on(
        com_sta_worker(), call, [](ReplyHandle& r) { r.answer_null(); }, [] { return copilot_app_path(); },
        [](ReplyHandle& r, const std::optional<std::string>& path) { r.reply_optional_text(path); });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
