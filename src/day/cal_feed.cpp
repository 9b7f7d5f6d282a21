/*
 * Runs the calendar passes and holds their results in one process-wide Feed. A pass copies the
 * previous state under the lock, fetches and reads the texts without it, and then stores the new
 * state in one step, so a slow server does not hold up those who read the calendar state. Other
 * threads reach the results through the two lock functions. wake_calendar raises a flag,
 * calendar_wait watches it, and calendar_pass lowers it at its start.
 */
#include "day/cal_feed.hpp"

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <ctime>

#include "base/panic.hpp"
#include "base/text.hpp"
#include "day/gcal_sync.hpp"
#include "day/top_store.hpp"
#include "platform/http_client.hpp"
#include "services/connections.hpp"

namespace velmoth::day {

namespace {

constexpr std::chrono::seconds kPassEvery{900};

// state_mutex guards state, gcal_mutex guards gcal, and wake_mutex serves the condition variable.
// last_logged has no lock, so two passes must not run at once, nor a pass beside
// reset_calendar_for_tests.
struct Feed {
  std::mutex state_mutex;
  CalState state;
  std::mutex gcal_mutex;
  GcalState gcal;
  std::atomic<bool> refresh{false};
  std::mutex wake_mutex;
  std::condition_variable wake;
  std::atomic<std::uint64_t> passes{0};
  std::map<std::string, CalFailure> last_logged;  // the feed thread's own
};

Feed& feed() {
  static Feed f;
  return f;
}

}  // namespace

// The reference may be used only while the returned lock is held. The mutex is not recursive:
// asking again on the same thread before letting go would block for ever.
CalStateAccess lock_cal_state() { return {std::unique_lock(feed().state_mutex), feed().state}; }
GcalStateAccess lock_gcal_state() { return {std::unique_lock(feed().gcal_mutex), feed().gcal}; }

std::optional<GcalCredential> read_gcal_credential(std::string_view text) {
  auto value = parse_json_strict(text, JsonLimits{64u << 10, 64});
  if (!value || !value->is_object()) return std::nullopt;
  const auto refresh = value->find("refresh");
  const auto email = value->find("email");
  if (refresh == value->end() || email == value->end() || !refresh->is_string() || !email->is_string())
    return std::nullopt;
  return GcalCredential{refresh->get<std::string>(), email->get<std::string>()};
}

std::optional<GcalCredential> load_gcal_credential() {
  auto key = load_service_key("gcal");
  if (!key) return std::nullopt;
  auto credential = read_gcal_credential(*key);
  // Wipes the loaded text whether or not it could be read. sodium_memzero is meant for this, as an
  // ordinary memset before the memory is freed may be optimised away.
  sodium_memzero(key->data(), key->size());
  return credential;
}

std::vector<std::string> load_ics_links() { return load_top_or_default().ics; }

std::expected<std::string, IcsFetchError> fetch_ics(const std::string& link) {
  platform::HttpRequest request;
  request.url = link;
  request.timeout = std::chrono::seconds(20);
  request.max_body_bytes = kMaxIcsBytes;
  const auto answer = platform::http_get(request);
  if (!answer) {
    return std::unexpected(IcsFetchError{answer.error().kind == platform::HttpErrorKind::TooLarge
                                             ? IcsFetchError::Kind::TooBig
                                             : IcsFetchError::Kind::Network});
  }
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(
        IcsFetchError{IcsFetchError::Kind::HttpStatus, static_cast<std::uint16_t>(answer->status)});
  // This comes before the classification, which counts characters by their UTF-8 bytes and needs
  // valid text.
  std::string text = to_valid_utf8(answer->body);
  if (const auto error = classify_ics_body(text)) return std::unexpected(*error);
  return text;
}

void wake_calendar() {
  Feed& f = feed();
  f.refresh.store(true);
  // Taking the mutex after setting the flag closes a gap: a waiter that has just seen the flag
  // unset still holds the mutex until it sleeps, so the notification cannot fall between its test
  // and its sleep and be lost.
  std::lock_guard lock(f.wake_mutex);
  f.wake.notify_all();
}

void calendar_pass(const CalFeedOutlets& outlets) {
  Feed& f = feed();
  // Cleared before the links are loaded. A wake that arrives during the pass sets the flag again,
  // and the next calendar_wait returns at once; clearing it at the end would lose that wake.
  f.refresh.store(false);
  f.passes.fetch_add(1);
  const std::vector<std::string> links = load_ics_links();
  std::map<std::string, KeptText> old_bodies;
  IcsReadings readings;
  {
    auto access = lock_cal_state();
    old_bodies = access.state.bodies;
    readings = access.state.readings;
  }
  std::map<std::string, KeptText> bodies;
  std::map<std::string, CalFailure> failures;
  for (const auto& link : links) {
    const auto old = old_bodies.find(link);
    auto fetched = outlets.fetch(link);
    if (fetched) {
      // The same text keeps its object, so the commands keep their reading of it.
      if (old != old_bodies.end() && *old->second == *fetched)
        bodies[link] = old->second;
      else
        bodies[link] = std::make_shared<const std::string>(std::move(*fetched));
      continue;
    }
    failures[link] =
        CalFailure{fetch_error_code(fetched.error()), fetch_error_message(fetched.error(), link)};
    // A failed link keeps its previous text, so its events stay. `bodies` starts empty, so texts
    // of links no longer saved are dropped here.
    if (old != old_bodies.end()) bodies[link] = old->second;
  }

  bool changed = false;
  // Only a newly failing link or a different code counts as a change. If two links failed before
  // and one recovers, nothing is logged; if it fails again later, it is.
  for (const auto& [link, failure] : failures) {
    const auto old = f.last_logged.find(link);
    if (old == f.last_logged.end() || old->second.code != failure.code) changed = true;
  }
  if (!failures.empty() && changed && outlets.log) {
    std::string codes;
    // Walks the links rather than the map, so the codes appear in the order of the saved list.
    for (const auto& link : links) {
      const auto failure = failures.find(link);
      if (failure == failures.end()) continue;
      if (!codes.empty()) codes += ", ";
      codes += failure->second.code;
    }
    outlets.log("calendar: fetch failed (" + codes + ")");
  }
  f.last_logged = failures;

  // New texts are read here, off the main thread and outside the lock, in the zone the
  // commands will ask in unless it changes.
  (void)readings.for_links(links, bodies, system_zone());
  {
    // All four members change under one lock, so a reader never sees the texts of one pass with
    // the failures of another.
    auto access = lock_cal_state();
    access.state.bodies = std::move(bodies);
    access.state.failures = std::move(failures);
    access.state.loaded = true;
    access.state.readings = std::move(readings);
  }
  // Sent before the Google step so that the fetched calendars can be shown without waiting for it.
  if (outlets.emit_cal) outlets.emit_cal();
  gcal_pass_step(outlets.google, outlets.google_endpoints, system_zone(),
                 static_cast<std::int64_t>(std::time(nullptr)));
  if (outlets.emit_cal) outlets.emit_cal();
}

bool calendar_wait(std::chrono::milliseconds most) {
  Feed& f = feed();
  std::unique_lock lock(f.wake_mutex);
  // The flag is tested before sleeping, so a wake from before this call returns true at once, and
  // a spurious wake-up goes on waiting.
  return f.wake.wait_for(lock, most, [&] { return f.refresh.load(); });
}

bool start_calendar_thread(CalFeedOutlets outlets) {
  auto started = spawn_thread("velmoth-cal", [out = std::move(outlets)] {
    for (;;) {
      calendar_pass(out);
      (void)calendar_wait(kPassEvery);
    }
  });
  if (!started) return false;
  // The loop has no exit, so nobody could join the thread. The lambda owns the outlets; whatever
  // their functions refer to must live as long as the thread.
  started->detach();
  return true;
}

// The pass counter is not reset, so tests should compare it with an earlier reading.
void reset_calendar_for_tests() {
  Feed& f = feed();
  {
    auto access = lock_cal_state();
    access.state = CalState{};
  }
  {
    auto access = lock_gcal_state();
    access.state = GcalState{};
  }
  f.refresh.store(false);
  f.last_logged.clear();
}

std::uint64_t calendar_passes_begun() { return feed().passes.load(); }

}  // namespace velmoth::day
