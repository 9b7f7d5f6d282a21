#include "services/spend.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "core/store.hpp"
#include "platform/http_client.hpp"
#include "services/connections.hpp"
#include "services/service_readers.hpp"

namespace velmoth {

namespace {

using namespace std::chrono;

constexpr std::string_view kFileName = "spend.json";
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kRetryGapMs = 60'000;
constexpr std::int64_t kPassMs = 600'000;
constexpr int kMaxPages = 10;
constexpr milliseconds kRequestTimeout{20'000};
constexpr double kMaxBudget = 1e9;

std::mutex& spend_lock() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::uint64_t, std::less<>>& generations() {
  static std::map<std::string, std::uint64_t, std::less<>> g;
  return g;
}
std::uint64_t generation_of(std::string_view id) {
  const auto found = generations().find(id);
  return found == generations().end() ? 0 : found->second;
}

std::mutex clock_mutex;
std::function<std::int64_t()> test_clock;
std::int64_t clock_ms() {
  {
    std::lock_guard lock(clock_mutex);
    if (test_clock) return test_clock();
  }
  return static_cast<std::int64_t>(now_ms());
}

// The thread's wake: a wake given while the thread is busy ends its next wait at once.
struct Wake {
  std::mutex mutex;
  std::condition_variable cv;
  bool registered = false;
  bool pending = false;
};
Wake& wake() {
  static Wake w;
  return w;
}
void wake_thread() {
  Wake& w = wake();
  std::lock_guard lock(w.mutex);
  if (!w.registered) return;
  w.pending = true;
  w.cv.notify_all();
}

sys_days day_of(std::int64_t ms) { return sys_days(floor<days>(sys_time<milliseconds>(milliseconds(ms)))); }
std::string date_text(year_month_day d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}
std::int64_t unix_secs(sys_days d) { return d.time_since_epoch().count() * (kDayMs / 1000); }

struct Reading {
  std::string state;  // "ok" or an error state
  std::string text;
  double total = 0;
  std::string currency = "USD";
};
Reading failed(std::string state, std::string text) { return {std::move(state), std::move(text), 0, ""}; }
Reading unexpected_answer() { return failed("bad", "Could not read: unexpected answer"); }

std::optional<double> decimal_text(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Adds one page's amounts; false when the page does not have the providers' shape.
bool sum_page(std::string_view id, const Json& page, Reading& out) {
  if (!page.is_object() || !page.contains("data") || !page["data"].is_array()) return false;
  std::string currency = "USD";
  double total = 0;
  if (id == "anthropic") {
    for (const auto& item : page["data"]) {
      if (!item.is_object() || !item.contains("cost") || !item["cost"].is_object()) return false;
      const Json& cost = item["cost"];
      if (!cost.contains("amount") || !cost["amount"].is_string()) return false;
      const auto amount = decimal_text(cost["amount"].get<std::string>());
      if (!amount) return false;
      total += *amount;
      if (cost.contains("currency") && cost["currency"].is_string())
        currency = cost["currency"].get<std::string>();
    }
    total /= 100;
  } else {
    for (const auto& bucket : page["data"]) {
      if (!bucket.is_object() || !bucket.contains("results") || !bucket["results"].is_array()) continue;
      for (const auto& result : bucket["results"]) {
        if (!result.is_object() || !result.contains("amount")) return false;
        const Json& amount = result["amount"];
        if (!amount.is_object()) continue;
        if (amount.contains("value") && amount["value"].is_number()) total += amount["value"].get<double>();
        if (amount.contains("currency") && amount["currency"].is_string())
          currency = amount["currency"].get<std::string>();
      }
    }
  }
  out.total += total;
  out.currency = currency;
  return true;
}

platform::HttpRequest cost_request(std::string_view id, std::string_view key, sys_days start, sys_days today,
                                   const std::string& cursor) {
  platform::HttpRequest r;
  if (id == "anthropic") {
    r.url = std::string(kAnthropicApi) +
            "/v1/organizations/analytics/cost?starting_at=" + date_text(year_month_day(start)) +
            "T00:00:00Z&ending_at=" + date_text(year_month_day(today)) + "T00:00:00Z";
    r.headers = {{"x-api-key", std::string(key)},
                 {"anthropic-version", "2026-10-21"},
                 {"anthropic-beta", "analytics-usage-cost-2026-08-24"}};
  } else {
    r.url = std::string(kOpenaiApi) +
            "/v1/organization/costs?start_time=" + std::to_string(unix_secs(start)) +
            "&end_time=" + std::to_string(unix_secs(today)) + "&bucket_width=1d&limit=31";
    r.headers = {{"Authorization", "Bearer " + std::string(key)}};
  }
  if (!cursor.empty()) r.url += "&page=" + percent_encode(cursor);
  r.timeout = kRequestTimeout;
  r.follow_redirects = false;
  r.https_only = true;
  return r;
}

bool still_current(std::string_view id, std::uint64_t generation) {
  return generation_of(id) == generation && service_on(id);
}

// Steps through the pages; "gone" when the service went off or its key changed meanwhile.
Reading read_pages(std::string_view id, std::string_view key, std::uint64_t generation, sys_days start,
                   sys_days today) {
  const bool admin_key = key.starts_with(id == "anthropic" ? "sk-ant-admin" : "sk-admin-");
  // A key the client cannot put in a header is no key the provider would take.
  if (!header_value_ok(key)) return failed("auth", "Key rejected");
  Reading out{"ok", "", 0, "USD"};
  std::string cursor;
  for (int page = 0;; ++page) {
    {
      std::lock_guard lock(spend_lock());
      if (!still_current(id, generation)) return failed("gone", "Disconnected");
    }
    if (page == kMaxPages) return failed("bad", "Could not read: too many pages");
    const auto answer = platform::http_send(cost_request(id, key, start, today, cursor));
    if (!answer) {
      if (answer.error().kind == platform::HttpErrorKind::TooLarge) return unexpected_answer();
      return failed("net", "Offline");
    }
    const int status = answer->status;
    if (status == 401 || status == 403)
      return admin_key ? failed("auth", "Key rejected") : failed("admin", "Admin key needed");
    if (status == 429) return failed("rate", "Rate limited");
    if (status < 200 || status > 299) return failed("bad", "Could not read (" + std::to_string(status) + ")");
    const auto body = parse_json(answer->body);
    if (!body || !sum_page(id, *body, out)) return unexpected_answer();
    const auto more = body->find("has_more");
    if (more == body->end() || *more != Json(true)) return out;
    const auto next = body->find("next_page");
    if (next == body->end() || !next->is_string() || next->get<std::string>().empty())
      return unexpected_answer();
    cursor = next->get<std::string>();
  }
}

SpendEntry shown(SpendEntry entry, std::int64_t now) {
  if (entry.state == "ok" && entry.month != spend_month_text(now)) {
    entry.state.clear();
    entry.text.clear();
    entry.currency.clear();
    entry.month.clear();
    entry.amount = 0;
  }
  return entry;
}

void announce(const EventOutlet* events, std::string_view id) {
  if (events) events->emit_all("connections", Json(std::string(id)));
}

// A read on the blocking pool, which may end after the caller's services are gone: it holds its
// own copy of the outlet.
void refresh_later(std::string_view id, const EventOutlet* events) {
  std::optional<EventOutlet> own;
  if (events) own.emplace(*events);
  spawn_blocking([id = std::string(id), own = std::move(own)] { spend_refresh(id, own ? &*own : nullptr); });
}

}  // namespace

SpendEntries load_spend_entries() {
  const JsonCheck check = [](std::string_view text) -> std::optional<Json> {
    if (const auto entries = read_spend_entries(text); !entries) {
      log_line("spend: invalid JSON " + entries.error());
      return std::nullopt;
    }
    return Json(std::string(text));
  };
  const Json stored = load_json(kFileName, check, Json(nullptr));
  if (!stored.is_string()) return {};
  return read_spend_entries(stored.get<std::string>()).value_or(SpendEntries{});
}

void save_spend_entries(const SpendEntries& entries) {
  if (auto saved = save_json(data_file(kFileName), spend_entries_text(entries)); !saved)
    log_line("spend: not saved (" + saved.error().message + ")");
}

std::optional<SpendEntry> spend_lookup(std::string_view id) {
  std::lock_guard lock(spend_lock());
  const SpendEntries entries = load_spend_entries();
  const auto found = entries.find(id);
  if (found == entries.end()) return std::nullopt;
  return shown(found->second, clock_ms());
}

void spend_refresh(std::string_view id, const EventOutlet* events) {
  std::int64_t now = 0;
  std::uint64_t generation = 0;
  std::string key;
  {
    std::lock_guard lock(spend_lock());
    if (!service_on(id)) return;
    now = clock_ms();
    SpendEntries entries = load_spend_entries();
    SpendEntry& entry = entries[std::string(id)];
    if (!spend_due(entry.at, now) && now - entry.at < kRetryGapMs) return;
    auto saved_key = load_service_key(id);
    if (!saved_key) return;
    key = std::move(*saved_key);
    entry.at = now;
    save_spend_entries(entries);
    generation = generation_of(id);
  }
  const sys_days today = day_of(now);
  const year_month_day ymd(today);
  const bool day_one = ymd.day() == day{1};
  const sys_days start = day_one ? today - days{1} : sys_days(ymd.year() / ymd.month() / 1);
  const Reading reading = read_pages(id, key, generation, start, today);
  {
    std::lock_guard lock(spend_lock());
    if (!still_current(id, generation)) return;
    SpendEntries entries = load_spend_entries();
    SpendEntry& entry = entries[std::string(id)];
    entry.state = reading.state;
    entry.text = reading.text;
    if (reading.state == "ok") {
      entry.amount = day_one ? 0 : reading.total;
      entry.currency = reading.currency;
      entry.month = spend_month_text(now);
    }
    save_spend_entries(entries);
  }
  announce(events, id);
}

void spend_key_changed(std::string_view id, bool refetch, const EventOutlet* events) {
  if (!is_spend_service(id)) return;
  {
    std::lock_guard lock(spend_lock());
    ++generations()[std::string(id)];
    SpendEntries entries = load_spend_entries();
    SpendEntry& entry = entries[std::string(id)];
    const std::optional<double> budget = entry.budget;
    entry = SpendEntry{};
    entry.budget = budget;
    save_spend_entries(entries);
  }
  wake_thread();
  if (refetch) refresh_later(id, events);
}

void spend_retry(std::string_view id, const EventOutlet* events) {
  if (!is_spend_service(id) || !service_on(id)) return;
  const auto entry = spend_lookup(id);
  if (entry && entry->at != 0 && clock_ms() - entry->at < kRetryGapMs) {
    announce(events, id);
    return;
  }
  refresh_later(id, events);
}

std::expected<void, std::string> spend_budget(std::string_view id, std::optional<double> usd,
                                              const EventOutlet* events) {
  if (!is_spend_service(id)) return std::unexpected("Unknown service");
  if (usd && (*usd > kMaxBudget || std::isnan(*usd))) return std::unexpected("That is not an amount");
  {
    std::lock_guard lock(spend_lock());
    SpendEntries entries = load_spend_entries();
    SpendEntry& entry = entries[std::string(id)];
    entry.budget = usd && *usd > 0 ? usd : std::nullopt;
    save_spend_entries(entries);
  }
  announce(events, id);
  return {};
}

void run_spend_thread(const EventOutlet* events) {
  Wake& w = wake();
  {
    std::lock_guard lock(w.mutex);
    w.registered = true;
  }
  for (;;) {
    const std::int64_t now = clock_ms();
    std::int64_t until = now + kPassMs;
    if (service_on("anthropic") || service_on("openai")) {
      for (const std::string_view id : {std::string_view("anthropic"), std::string_view("openai")}) {
        if (!service_on(id)) continue;
        const auto entry = spend_lookup(id);
        if (!entry || spend_due(entry->at, now)) spend_refresh(id, events);
      }
      const year_month_day ymd(day_of(now));
      const sys_days next_month(year_month_day(ymd.year() / ymd.month() / 1) + months{1});
      until = std::min(until, next_month.time_since_epoch().count() * kDayMs);
    }
    std::int64_t wait = until - clock_ms();
    if (wait < 2) wait = 1;
    std::unique_lock lock(w.mutex);
    w.cv.wait_for(lock, milliseconds(wait), [&w] { return w.pending; });
    w.pending = false;
  }
}

void set_spend_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(clock_mutex);
  test_clock = std::move(clock);
}

}  // namespace velmoth
