#include "day/cal_commands.hpp"

#include <algorithm>
#include <ctime>

#include "day/cal_feed.hpp"
#include "day/top_store.hpp"
#include "platform/locale_info.hpp"

namespace velmoth::day {

namespace {

constexpr std::int64_t kMonthSpan = 5'356'800;  // 62 days
constexpr std::string_view kGoogleEnded = "Google sign-in ended. Sign in again.";

CalStatus gcal_month_state(const std::vector<std::string>& links, const CalState& cal, GcalState& gcal) {
  if (gcal.connected == GcalConnected::NotSet) gcal.connected = GcalConnected::No;
  const bool connected = gcal.connected == GcalConnected::Yes;
  CalStatus status;
  status.configured = !links.empty() || connected || gcal.error.has_value();
  bool all_answered = true;
  bool some_fine = false;
  bool data = !gcal.events.empty();
  for (const auto& link : links) {
    const bool body = cal.bodies.contains(link);
    const auto failure = cal.failures.find(link);
    const bool failed = failure != cal.failures.end();
    if (!body && !failed) all_answered = false;
    if (!failed) some_fine = true;
    if (body) data = true;
    status.link_errors.push_back(failed ? std::optional(failure->second.message) : std::nullopt);
  }
  if (links.empty())
    status.loaded = connected ? gcal.loaded : true;
  else
    status.loaded = cal.loaded && all_answered && (!connected || gcal.loaded);
  status.google_auth = gcal.error == kGoogleEnded;
  if (status.configured && !some_fine) {
    const bool healthy = connected && !gcal.error;
    if (healthy || data) {
      status.stale = data && !healthy;
    } else if (gcal.error) {
      status.error = gcal.error;
    } else {
      for (const auto& message : status.link_errors)
        if (message) {
          status.error = message;
          break;
        }
    }
  }
  return status;
}

Json status_error(const CalStatus& s) { return s.error ? Json(*s.error) : Json(nullptr); }

Json event_list(const std::vector<CalEvent>& events) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(events.size());
  for (const auto& e : events) list.push_back(cal_event_json(e));
  return list;
}

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

std::vector<CalEvent> gcal_events_in_range(const GcalState& gcal, std::int64_t from, std::int64_t to) {
  std::vector<CalEvent> out;
  for (const auto& e : gcal.events)
    if (e.start < to && std::max(e.end, e.start + 1) > from) out.push_back(e);
  return out;
}

Json cal_state_answer(std::int64_t now, const Zone& zone) {
  const auto links = load_ics_links();
  auto cal = lock_cal_state();
  std::vector<CalEvent> all;
  CalStatus status;
  bool loaded_once = false;
  {
    auto gcal = lock_gcal_state();
    status = gcal_month_state(links, cal.state, gcal.state);
    loaded_once = cal.state.loaded;
    if (loaded_once) {
      const Date today = zone.date_at(now);
      const std::int64_t day = days_from_civil(today);
      const std::int64_t t0 = midnight(zone, today).value_or(now - 86'400);
      const auto t1_at = midnight(zone, civil_from_days(day + 1));
      const std::int64_t t1 = t1_at.value_or(now + 86'400);
      const std::int64_t t2 = midnight(zone, civil_from_days(day + 2)).value_or(t1 + 86'400);
      all = cal_events_in_range(links, cal.state.bodies, t0, t2, zone);
      for (auto& e : gcal_events_in_range(gcal.state, t0, t2)) all.push_back(std::move(e));
      sort_by_start(all);
      Json link_errors = Json::array();
      for (const auto& m : status.link_errors) link_errors.push_back(m ? Json(*m) : Json(nullptr));
      std::vector<CalEvent> day_list;
      Json next = nullptr;
      Json tomorrow = nullptr;
      for (const auto& e : all) {
        if (next.is_null() && e.start > now) next = cal_event_json(e);
        if (tomorrow.is_null() && !e.all_day && e.start >= t1 && e.start < t2) tomorrow = cal_event_json(e);
        if (e.start < t1) day_list.push_back(e);
      }
      return json_object_of({{"configured", status.configured},
                             {"loaded", status.loaded},
                             {"error", status_error(status)},
                             {"stale", status.stale},
                             {"google_auth", status.google_auth},
                             {"link_errors", std::move(link_errors)},
                             {"today", event_list(events_ending_after(day_list, now))},
                             {"next", std::move(next)},
                             {"day", event_list(day_list)},
                             {"tomorrow", std::move(tomorrow)}});
    }
  }
  Json link_errors = Json::array();
  for (const auto& m : status.link_errors) link_errors.push_back(m ? Json(*m) : Json(nullptr));
  return json_object_of({{"configured", status.configured},
                         {"loaded", status.loaded},
                         {"error", status_error(status)},
                         {"stale", status.stale},
                         {"google_auth", status.google_auth},
                         {"link_errors", std::move(link_errors)},
                         {"today", Json::array()},
                         {"next", nullptr},
                         {"day", Json::array()},
                         {"tomorrow", nullptr}});
}

Json cal_month_answer(std::int64_t from, std::int64_t to, const Zone& zone, int week_start) {
  const std::int64_t end = from > INT64_MAX - kMonthSpan ? to : std::min(to, from + kMonthSpan);
  const auto links = load_ics_links();
  auto cal = lock_cal_state();
  std::vector<CalEvent> events;
  CalStatus status;
  {
    auto gcal = lock_gcal_state();
    status = gcal_month_state(links, cal.state, gcal.state);
    if (cal.state.loaded)
      events = cal_events_in_range(links, cal.state.bodies, from, end, zone, People::Left);
    for (auto& e : gcal_events_in_range(gcal.state, from, end)) events.push_back(std::move(e));
  }
  sort_by_start(events);
  for (auto& e : events) {
    e.people.clear();
    e.others = 0;
  }
  return json_object_of({{"week_start", week_start},
                         {"events", event_list(events)},
                         {"loaded", status.loaded},
                         {"error", status_error(status)},
                         {"google_auth", status.google_auth},
                         {"configured", status.configured}});
}

std::optional<std::string> set_cal_links(const std::vector<std::string>& links) {
  {
    // One load serves the check and the save, so a damaged file is answered to this writer.
    std::lock_guard writers(top_store_lock());
    auto prefs = load_top_store(top_json_path());
    if (!prefs) return prefs.error();
    auto checked = check_cal_links(links, prefs->ics);
    if (!checked) return checked.error();
    prefs->ics = std::move(*checked);
    if (auto saved = save_top_prefs(*prefs); !saved) return saved.error();
  }
  wake_calendar();
  return std::nullopt;
}

int week_start_of_locale() {
  const auto first = platform::get_locale_first_day_of_week();
  if (!first || first->empty() || (*first)[0] < u'0' || (*first)[0] > u'6') return 1;
  return ((*first)[0] - u'0' + 1) % 7;
}

void install_cal_commands(CommandHandlers& h) {
  h.cal_links = [](Call&, CalLinksArgs&) -> Outcome {
    Json list = Json::array();
    for (const auto& link : load_ics_links()) list.push_back(link);
    return Answer(std::move(list));
  };
  h.set_cal_links = [](Call&, SetCalLinksArgs& a) -> Outcome {
    if (auto error = set_cal_links(a.links)) return std::unexpected(*error);
    return Answer(Json(nullptr));
  };
  h.cal_retry = [](Call&, CalRetryArgs&) -> Outcome {
    wake_calendar();
    return Answer(Json(nullptr));
  };
  h.cal_state = [](Call&, CalStateArgs&) -> Outcome {
    return Answer(cal_state_answer(unix_now(), system_zone()));
  };
  h.cal_month = [](Call&, CalMonthArgs& a) -> Outcome {
    return Answer(cal_month_answer(a.from, a.to, system_zone(), week_start_of_locale()));
  };
}

}  // namespace velmoth::day
