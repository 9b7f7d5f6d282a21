// The month's spend on the two paid AI interfaces (anthropic, openai): spend.json in the data
// folder (one entry per service: the last reading, its state and the user's budget), the
// thread velmoth-spend that reads each switched-on service's organisation cost a few times a day,
// and the commands spend_retry and spend_budget. Every stored reading, budget change and
// answered retry sends "connections" with the service id.
//
// Every read-modify-write of spend.json happens under one process-wide lock, which also guards
// the per-service generations: a key change or switch-off raises the id's generation, and a
// reading begun before it stores nothing. The lock is never held across a request.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

class EventOutlet;

inline constexpr std::string_view kAnthropicApi = "https://api.anthropic.com";
inline constexpr std::string_view kOpenaiApi = "https://api.openai.com";

struct SpendEntry {
  std::optional<double> budget;  // US dollars; none when no budget is set
  std::string state;             // "" (unread), "ok", "auth", "admin", "rate", "bad" or "net"
  std::string text;              // the error line of an error state
  std::string currency;
  std::string month;    // "YYYY-MM" (UTC) of the reading
  std::int64_t at = 0;  // ms since 1970 of the last attempt; 0 when never
  double amount = 0;    // month to date, up to the start of the current UTC day
  bool operator==(const SpendEntry&) const = default;
};
using SpendEntries = std::map<std::string, SpendEntry, std::less<>>;

// The ids read, in order: anthropic, openai.
bool is_spend_service(std::string_view id);

// "YYYY-MM" of the UTC month of `ms`; "" outside years 0 to 9999.
std::string spend_month_text(std::int64_t ms);
// True when `at` is 0, lies in another UTC month than `now`, or six hours or more before it.
bool spend_due(std::int64_t at, std::int64_t now);

// spend.json's text, or why it is none: "at line L, column C (kind)", kind "syntax" or "eof" where
// the text is no JSON (the reader's place), "data" where it is JSON but no object of entries (a
// duplicate key, a value of the wrong type; placed at the text's last visible character). Every
// member of an entry is optional; unknown members are ignored; a null budget is no budget.
std::expected<SpendEntries, std::string> read_spend_entries(std::string_view text);
// The pretty-printed (two blanks) form: ids in byte order, members at, state, text, amount,
// currency, month, budget (left out when none; null when not finite).
std::string spend_entries_text(const SpendEntries& entries);

// spend.json as stored: empty when missing; a damaged file is moved to spend.json.bad (logged)
// and reads empty.
SpendEntries load_spend_entries();
// Saves; a failure is logged as "spend: not saved (<why>)" and the change is lost.
void save_spend_entries(const SpendEntries& entries);

// The entry as it should be shown now: an "ok" reading of an earlier month comes back unread
// (state, text, currency, month empty, amount 0; budget and at kept). None without an entry.
std::optional<SpendEntry> spend_lookup(std::string_view id);

// Reads the id's month to date and stores the outcome (blocking; up to 10 requests of 20 s
// each). Does nothing when the service is off, has no key, or was attempted less than a minute
// ago and is not due. A switch-off or key change while it runs drops the result silently.
void spend_refresh(std::string_view id, const EventOutlet* events);

// After a service's key or switch changed: resets its entry (keeping the budget), wakes the
// thread, and with `refetch` starts a reading on the blocking pool. Other ids: nothing.
void spend_key_changed(std::string_view id, bool refetch, const EventOutlet* events);

// spend_retry: nothing for another id or a switched-off service; an attempt less than 60 s ago
// only sends "connections"; else a reading starts on the blocking pool.
void spend_retry(std::string_view id, const EventOutlet* events);
// spend_budget: "Unknown service" outside the spend ids, "That is not an amount" above 1e9;
// otherwise a budget above 0 is set, anything else (none, 0, negative) clears it.
std::expected<void, std::string> spend_budget(std::string_view id, std::optional<double> usd,
                                              const EventOutlet* events);

// The body of velmoth-spend: registers the wake, then reads due services every 600 s, at each
// UTC month's start and when woken. Never returns.
void run_spend_thread(const EventOutlet* events);

// Tests: the clock every reading and pass uses (ms since 1970); nullptr restores the system's.
void set_spend_clock(std::function<std::int64_t()> clock);

}  // namespace velmoth
