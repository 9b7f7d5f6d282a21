// The calendar feed: the thread velmoth-cal fetches every saved ICS link one after the other,
// keeps the last good text of each and the failure of each link that failed in the last pass,
// sends "cal" to every window (after storing the state, and again after the Google step), and
// waits up to 900 seconds or until wake_calendar. Each new text is read once, by the pass in
// the system zone before it stores the state; the commands reuse that reading until a pass
// brings a different text for its link, and read again only for another zone
// (day/cal_commands.hpp).
//
// Lock order: the calendar state first, the Google state second; no holder of the Google lock
// takes the calendar lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "day/cal_links.hpp"
#include "day/gcal_google.hpp"
#include "day/ics.hpp"

namespace velmoth::day {

struct CalFailure {
  std::string code;     // "HTTP 404", "network", ... (logged, compared between passes)
  std::string message;  // what the user reads
  bool operator==(const CalFailure&) const = default;
};

// Absent until the first pass has been stored (loaded false, maps empty).
struct CalState {
  std::map<std::string, KeptText> bodies;      // link -> text of its last successful fetch
  std::map<std::string, CalFailure> failures;  // link -> its failure in the last pass
  bool loaded = false;
  IcsReadings readings;  // readings of the bodies, made by the pass or the commands
};

// Exclusive access to the calendar state while the holder keeps it.
struct CalStateAccess {
  std::unique_lock<std::mutex> lock;
  CalState& state;
};
CalStateAccess lock_cal_state();

enum class GcalConnected { NotSet, No, Yes };

// The Google side (day/gcal_sync.hpp fills it in a build with a Google client; without one the
// feed's Google step empties it).
struct GcalState {
  std::vector<CalEvent> events;
  std::optional<std::string> error;
  std::optional<std::string> email;
  bool loaded = false;
  GcalConnected connected = GcalConnected::NotSet;
  bool pending = false;
};
struct GcalStateAccess {
  std::unique_lock<std::mutex> lock;
  GcalState& state;
};
GcalStateAccess lock_gcal_state();

struct GcalCredential {
  std::string refresh;
  std::string email;
};
// The saved key "gcal" while "gcal" is switched on, read as {"refresh": text, "email": text}
// (both required, once each; other members skipped); none for a missing or damaged key.
std::optional<GcalCredential> load_gcal_credential();
// The reading of such a text (exposed for the tests).
std::optional<GcalCredential> read_gcal_credential(std::string_view text);

// The saved links (top.json's ics list; empty when it cannot be read).
std::vector<std::string> load_ics_links();

// A body is read up to this many bytes; a larger one fails its link as "too big".
inline constexpr std::size_t kMaxIcsBytes = 32u << 20;

// One link fetched with a new client: 20 s for the whole request, body included; the text as
// UTF-8 (invalid sequences replaced), or why it failed.
std::expected<std::string, IcsFetchError> fetch_ics(const std::string& link);

// Starts another pass at once (a wake during a pass gives one more pass after it). Any thread.
void wake_calendar();

// What one pass needs from outside: the fetch, the event sink and the log (tests give theirs).
struct CalFeedOutlets {
  std::function<std::expected<std::string, IcsFetchError>(const std::string&)> fetch = fetch_ics;
  std::function<void()> emit_cal;  // "cal" to every window
  std::function<void(const std::string&)> log;
  // The Google step's client (none: the Google state is reset each pass) and addresses.
  std::optional<GoogleClient> google = built_in_google_client();
  GcalEndpoints google_endpoints = gcal_endpoints();
};

// One pass: fetch each link, read the new texts, store the state, "cal", the Google step (day/gcal_sync.hpp),
// "cal". Logs "calendar: fetch failed (codes)" when the set of failures or a code changed since the last
// pass.
void calendar_pass(const CalFeedOutlets& outlets);

// Waits until a wake is pending (true) or `most` has passed (false); clears nothing: the next
// pass does.
bool calendar_wait(std::chrono::milliseconds most);

// Starts velmoth-cal: passes for ever, 900 s apart unless woken. False when the thread could
// not be made.
bool start_calendar_thread(CalFeedOutlets outlets);

// Tests: a fresh state, no Google, no pending wake, nothing logged before.
void reset_calendar_for_tests();
// Tests: how many passes have begun.
std::uint64_t calendar_passes_begun();

}  // namespace velmoth::day
