/*
 * Answers the calendar commands from the link readings and Google events held in shared state, and
 * saves the list of links. A query copies what it needs into a Snapshot under both state locks,
 * then expands, sorts and writes JSON after they are released. cal_state_answer covers today and
 * tomorrow, cal_month_answer a range of limited length. set_cal_links works under the store's own
 * lock and then wakes the calendar.
 */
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

// Folds all links and Google into one status; link_errors gets one entry per link, in the order of
// `links`. It may change `gcal` (NotSet becomes No), so the caller must hold that state's lock.
CalStatus gcal_month_state(const std::vector<std::string>& links, const CalState& cal, GcalState& gcal) {
  if (gcal.connected == GcalConnected::NotSet) gcal.connected = GcalConnected::No;
  const bool connected = gcal.connected == GcalConnected::Yes;
  CalStatus status;
  // An error alone counts as configured: without links or a connection, the error branch below
  // would otherwise be skipped and the message lost.
  status.configured = !links.empty() || connected || gcal.error.has_value();
  bool all_answered = true;
  bool some_fine = false;
  bool data = !gcal.events.empty();
  for (const auto& link : links) {
    const bool body = cal.bodies.contains(link);
    const auto failure = cal.failures.find(link);
    const bool failed = failure != cal.failures.end();
    // A link has answered once it has a body or a failure, so one with neither yet keeps `loaded`
    // false.
    if (!body && !failed) all_answered = false;
    if (!failed) some_fine = true;
    if (body) data = true;
    status.link_errors.push_back(failed ? std::optional(failure->second.message) : std::nullopt);
  }
  // With neither links nor a connection there is nothing to wait for, so `loaded` is true.
  if (links.empty())
    status.loaded = connected ? gcal.loaded : true;
  else
    status.loaded = cal.loaded && all_answered && (!connected || gcal.loaded);
  status.google_auth = gcal.error == kGoogleEnded;
  // One link without a failure, even one still waiting, keeps the overall error and stale flag
  // unset. Otherwise older data is preferred to an error: if both links failed but one has a body
  // and Google is not connected, the status is stale with no error. With no data at all, Google's
  // message goes before the first link's.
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

Json link_error_list(const CalStatus& s) {
  Json list = Json::array();
  for (const auto& m : s.link_errors) list.push_back(m ? Json(*m) : Json(nullptr));
  return list;
}

Json occurrence_json(const Occurrence& o, People people) {
  return cal_event_json(*o.record, o.start, o.end, o.cal, people);
}

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// What a query holds once the locks are released: the links' readings (shared, immutable), the
// Google events of the window (copied), and the status.
struct Snapshot {
  CalStatus status;
  bool loaded_once = false;
  std::vector<LinkReading> readings;
  std::vector<CalEvent> google;
};

// The Google events are those overlapping [from, to).
Snapshot take_snapshot(const Zone& zone, std::int64_t from, std::int64_t to) {
  // Read before the state locks are taken, so loading the links does not hold up other users of
  // either state.
  const auto links = load_ics_links();
  Snapshot snap;
  // Calendar first, then Google: code that needs both locks must take them in this order, or two
  // threads could block each other.
  auto cal = lock_cal_state();
  auto gcal = lock_gcal_state();
  snap.status = gcal_month_state(links, cal.state, gcal.state);
  snap.loaded_once = cal.state.loaded;
  if (snap.loaded_once) snap.readings = cal.state.readings.for_links(links, cal.state.bodies, zone);
  snap.google = gcal_events_in_range(gcal.state, from, to);
  return snap;
}

// The occurrences of the snapshot's links and its Google events over [from, to), sorted.
std::vector<Occurrence> sorted_occurrences(const Snapshot& snap, std::int64_t from, std::int64_t to) {
  auto all = occurrences_in_range(snap.readings, from, to);
  all.reserve(all.size() + snap.google.size());
  // Each entry points into snap.google, so the snapshot must outlive the returned list.
  for (const auto& e : snap.google) all.push_back(Occurrence{e.start, e.end, &e, e.cal});
  sort_by_start(all);
  return all;
}

}  // namespace

// Half-open overlap: an event that ends exactly at `from` is out. One with no length counts as one
// second, so start = end = `from` is still in.
std::vector<CalEvent> gcal_events_in_range(const GcalState& gcal, std::int64_t from, std::int64_t to) {
  std::vector<CalEvent> out;
  for (const auto& e : gcal.events)
    if (e.start < to && std::max(e.end, e.start + 1) > from) out.push_back(e);
  return out;
}

Json cal_state_answer(std::int64_t now, const Zone& zone) {
  const Date today = zone.date_at(now);
  const std::int64_t day = days_from_civil(today);
  // Each midnight is asked of the zone, since a day on which the clocks change is not 86,400
  // seconds long; the fixed length serves only when the zone gives none.
  const std::int64_t t0 = midnight(zone, today).value_or(now - 86'400);
  const std::int64_t t1 = midnight(zone, civil_from_days(day + 1)).value_or(now + 86'400);
  const std::int64_t t2 = midnight(zone, civil_from_days(day + 2)).value_or(t1 + 86'400);
  // Without a first pass there is nothing to show, Google's events included.
  const Snapshot snap = take_snapshot(zone, t0, t2);
  Json day_list = Json::array();
  Json today_list = Json::array();
  Json next = nullptr;
  Json tomorrow = nullptr;
  if (snap.loaded_once) {
    for (const auto& o : sorted_occurrences(snap, t0, t2)) {
      // The list is sorted, so the first hit is the earliest. It may be an all-day event or one of
      // tomorrow's, but nothing from t2 on.
      if (next.is_null() && o.start > now) next = occurrence_json(o, People::Named);
      // Requiring a start at or after t1 leaves out events that merely run past midnight.
      if (tomorrow.is_null() && !o.record->all_day && o.start >= t1 && o.start < t2)
        tomorrow = occurrence_json(o, People::Named);
      if (o.start >= t1) continue;
      Json event = occurrence_json(o, People::Named);
      // `day` keeps what is over and `today` does not: at noon, a 9 to 10 o'clock event is only in
      // `day`. The copy has to come before the move below.
      if (std::max(o.end, o.start + 1) > now) today_list.push_back(event);
      day_list.push_back(std::move(event));
    }
  }
  // Built member by member: json_object_of's list form would copy the lists.
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(10);
  members.emplace_back("configured", snap.status.configured);
  members.emplace_back("loaded", snap.status.loaded);
  members.emplace_back("error", status_error(snap.status));
  members.emplace_back("stale", snap.status.stale);
  members.emplace_back("google_auth", snap.status.google_auth);
  members.emplace_back("link_errors", link_error_list(snap.status));
  members.emplace_back("today", std::move(today_list));
  members.emplace_back("next", std::move(next));
  members.emplace_back("day", std::move(day_list));
  members.emplace_back("tomorrow", std::move(tomorrow));
  return json_object_of(std::move(members));
}

Json cal_month_answer(std::int64_t from, std::int64_t to, const Zone& zone, int week_start) {
  // The first test keeps from + kMonthSpan from overflowing; that close to the maximum, `to`
  // cannot be further away than the span. Example: from 0 to 10,000,000 ends at 5,356,800.
  const std::int64_t end = from > INT64_MAX - kMonthSpan ? to : std::min(to, from + kMonthSpan);
  const Snapshot snap = take_snapshot(zone, from, end);
  const auto all = sorted_occurrences(snap, from, end);
  Json events = Json::array();
  auto& list = events.get_ref<Json::array_t&>();
  list.reserve(all.size());
  for (const auto& o : all) list.push_back(occurrence_json(o, People::Left));
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(6);
  members.emplace_back("week_start", week_start);
  members.emplace_back("events", std::move(events));
  members.emplace_back("loaded", snap.status.loaded);
  members.emplace_back("error", status_error(snap.status));
  members.emplace_back("google_auth", snap.status.google_auth);
  members.emplace_back("configured", snap.status.configured);
  return json_object_of(std::move(members));
}

// Gives the error text, or nothing on success. Any error returns before the save or from it, and
// the calendar is then not woken.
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
  // Called after the store lock is released, so a woken reader need not wait for this writer.
  wake_calendar();
  return std::nullopt;
}

// Windows counts from Monday as '0', the result from Sunday as 0: '0' gives 1, and '6' gives 7 % 7
// = 0. A missing or out-of-range value gives Monday.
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
    // set_cal_links returns a value for failure, so a filled optional becomes the error outcome
    // and an empty one the null answer.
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
