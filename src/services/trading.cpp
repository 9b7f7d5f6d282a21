#include "services/trading.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/siphash.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "core/store.hpp"
#include "platform/http_client.hpp"
#include "services/connections.hpp"
#include "services/service_readers.hpp"

namespace velmoth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFileName = "trading.json";
constexpr auto kReadGap = std::chrono::seconds(5);
constexpr std::chrono::milliseconds kRequestTimeout{10'000};

Portfolio empty_portfolio(std::string status, std::int64_t updated, std::int64_t retry_s = 0) {
  Portfolio p;
  p.status = std::move(status);
  p.updated = updated;
  p.retry_s = retry_s;
  return p;
}
Portfolio with_status(const std::optional<Portfolio>& good, std::string status, std::int64_t retry_s) {
  if (!good) return empty_portfolio(std::move(status), 0, retry_s);
  Portfolio p = *good;
  p.status = std::move(status);
  p.retry_s = retry_s;
  return p;
}

// ---- the day record ----

std::string local_today(std::int64_t ms) {
  const date::sys_time<std::chrono::milliseconds> tp{std::chrono::milliseconds(ms)};
  date::local_days day{date::floor<date::days>(tp).time_since_epoch()};
  try {
    day = date::floor<date::days>(date::current_zone()->to_local(tp));
  } catch (...) {
  }
  return date::format("%Y-%m-%d", day);
}

std::optional<PortfolioDay> load_day() {
  const JsonCheck check = [](std::string_view text) -> std::optional<Json> {
    if (!read_portfolio_day(text)) return std::nullopt;
    return Json(std::string(text));
  };
  const Json stored = load_json(kFileName, check, Json(nullptr));
  if (!stored.is_string()) return std::nullopt;
  return read_portfolio_day(stored.get<std::string>());
}

// ---- the requests ----

enum class FetchKind { auth, denied, rate, net, bad };
struct FetchError {
  FetchKind kind;
  std::string text;
  std::int64_t wait_s = 0;
};

std::string error_text(std::optional<int> status, bool demo) {
  return (status ? std::to_string(*status) : std::string("no answer")) + (demo ? " demo" : " live");
}

std::expected<Json, FetchError> trading_fetch(bool demo, std::string_view path, const KeySecret& key) {
  platform::HttpRequest r;
  r.url = std::string(demo ? kTradingDemoApi : kTradingLiveApi) + std::string(path);
  r.timeout = kRequestTimeout;
  r.https_only = true;
  std::string authorization = key.secret ? "Basic " + base64_encode(key.key + ":" + *key.secret) : key.key;
  if (!header_value_ok(authorization))
    return std::unexpected(FetchError{FetchKind::auth, error_text({}, demo)});
  r.headers = {{"Authorization", std::move(authorization)}};
  const auto answer = platform::http_send(r);
  if (!answer) {
    if (answer.error().kind == platform::HttpErrorKind::TooLarge)
      return std::unexpected(FetchError{FetchKind::bad, error_text(200, demo)});
    return std::unexpected(FetchError{FetchKind::net, error_text({}, demo)});
  }
  const int status = answer->status;
  if (status == 401) return std::unexpected(FetchError{FetchKind::auth, error_text(status, demo)});
  if (status == 403) return std::unexpected(FetchError{FetchKind::denied, error_text(status, demo)});
  if (status == 429)
    return std::unexpected(
        FetchError{FetchKind::rate, error_text(status, demo),
                   rate_wait(answer->header("x-ratelimit-reset"), static_cast<std::int64_t>(now_secs()))});
  if (status < 200 || status > 299)
    return std::unexpected(FetchError{FetchKind::bad, error_text(status, demo)});
  auto body = parse_json(answer->body);
  if (!body) return std::unexpected(FetchError{FetchKind::bad, error_text(status, demo)});
  return std::move(*body);
}

std::expected<Portfolio, FetchError> read_account(const KeySecret& key) {
  const std::string tag = account_tag(key.key);
  const auto stored = load_day();
  bool demo = stored && stored->acct == tag ? stored->demo : false;
  auto summary = trading_fetch(demo, "/equity/account/summary", key);
  if (!summary && summary.error().kind == FetchKind::auth) {
    auto other = trading_fetch(!demo, "/equity/account/summary", key);
    if (!other) {
      const FetchKind kind = other.error().kind == FetchKind::denied ? FetchKind::denied : FetchKind::auth;
      return std::unexpected(FetchError{kind, summary.error().text + ", " + other.error().text});
    }
    demo = !demo;
    summary = std::move(other);
  }
  if (!summary) return std::unexpected(summary.error());
  // An unreadable summary ends the reading before the positions are asked for.
  const FetchError unreadable{FetchKind::bad,
                              std::string("200 ") + (demo ? "demo" : "live") + ", summary unreadable"};
  if (!read_portfolio(*summary, Json::array())) return std::unexpected(unreadable);
  const auto positions = trading_fetch(demo, "/equity/positions", key);
  if (!positions) return std::unexpected(positions.error());
  const auto reading = read_portfolio(*summary, *positions);
  if (!reading) return std::unexpected(unreadable);
  const auto now = static_cast<std::int64_t>(now_ms());
  const PortfolioDay day = update_day(stored, *reading, tag, demo, now, local_today(now));
  if (auto saved = save_json(data_file(kFileName), portfolio_day_text(day)); !saved)
    log_line("trading: snapshot not saved: " + saved.error().message);
  return build_portfolio(day, *reading, demo, now);
}

// ---- the cache ----

struct Cache {
  std::mutex mutex;
  std::optional<Portfolio> good, last;
  std::optional<Clock::time_point> attempt, retry_until;
  bool busy = false;
  std::uint64_t generation = 0;
};
Cache& cache() {
  static Cache c;
  return c;
}

void set_notice(StatusList* status, const Portfolio& p) {
  if (!status) return;
  const NoticeFix settings = fix_settings_tab("connections");
  std::optional<Notice> notice;
  if (p.status == "net")
    notice = make_notice("trading", NoticeCause::network, "Cannot reach Trading 212. Check your connection.",
                         {NoticeFixKind::retry, ""});
  else if (p.status == "bad")
    notice = make_notice("trading", NoticeCause::bug,
                         "Trading 212 sent an answer Larkspan cannot read. Try again in a moment.",
                         {NoticeFixKind::report, ""});
  else if (p.status == "rate")
    notice = make_notice_owned(
        "trading", NoticeCause::network,
        "Trading 212 asked for a pause. Larkspan tries again in " + std::to_string(p.retry_s) + " s.",
        {NoticeFixKind::none, ""});
  else if (p.status == "auth")
    notice =
        make_notice("trading", NoticeCause::user,
                    "Trading 212 did not accept the key or the secret. Check that both were pasted whole, "
                    "the key first and the secret second.",
                    settings);
  else if (p.status == "denied")
    notice =
        make_notice("trading", NoticeCause::user,
                    "Trading 212 accepted the key but may not let it read this. Tick the permissions for "
                    "account data and portfolio on the key, or check that it is not limited to other IP "
                    "addresses.",
                    settings);
  else if (p.status == "nosecret")
    notice = make_notice("trading", NoticeCause::user,
                         "Trading 212 did not accept the key without its secret. Paste the secret in the API "
                         "secret field.",
                         settings);
  if (notice)
    status->set(*notice);
  else
    status->clear("trading");
}

std::int64_t whole_seconds_left(Clock::time_point until, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(until - now).count();
}

}  // namespace

Portfolio trading_state(StatusList* status) {
  Cache& c = cache();
  for (;;) {
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(c.mutex);
      generation = c.generation;
    }
    std::optional<Portfolio> answer;
    bool only_busy = false;
    const auto saved = load_service_key("trading212");
    const auto parts = saved ? split_key_secret(*saved) : std::nullopt;
    if (!saved) {
      answer = empty_portfolio("nokey", 0);
    } else if (!parts) {
      answer = empty_portfolio("auth", static_cast<std::int64_t>(now_ms()));
    } else {
      bool read = false;
      {
        std::lock_guard lock(c.mutex);
        if (c.generation != generation) continue;
        const auto now = Clock::now();
        if (c.retry_until && now < *c.retry_until) {
          answer = with_status(c.good, "rate", whole_seconds_left(*c.retry_until, now) + 1);
        } else if (!c.busy && (!c.attempt || now - *c.attempt >= kReadGap)) {
          read = true;
        } else if (c.last) {
          answer = c.last;
        } else if (c.good) {
          answer = c.good;
        } else if (c.busy) {
          answer = empty_portfolio("net", 0);
          only_busy = true;
        } else {
          read = true;
        }
        if (read) c.busy = true;
      }
      if (read) {
        auto result = read_account(*parts);
        std::lock_guard lock(c.mutex);
        if (c.generation != generation) continue;
        c.busy = false;
        c.attempt = Clock::now();
        if (result) {
          c.good = *result;
          c.retry_until.reset();
          answer = std::move(*result);
        } else {
          const FetchError& e = result.error();
          log_line("trading212: " + e.text);
          const auto now = static_cast<std::int64_t>(now_ms());
          switch (e.kind) {
            case FetchKind::denied: answer = empty_portfolio("denied", now); break;
            case FetchKind::rate:
              c.retry_until = Clock::now() + std::chrono::seconds(e.wait_s);
              answer = with_status(c.good, "rate", e.wait_s);
              break;
            case FetchKind::net: answer = with_status(c.good, "net", 0); break;
            case FetchKind::bad: answer = with_status(c.good, "bad", 0); break;
            case FetchKind::auth: answer = empty_portfolio(parts->secret ? "auth" : "nosecret", now); break;
          }
        }
      }
    }
    std::lock_guard lock(c.mutex);
    if (c.generation != generation) continue;
    // An answer that only says a reading is still running says nothing about the service.
    if (!only_busy) {
      c.last = answer;
      set_notice(status, *answer);
    }
    return *answer;
  }
}

void trading_key_changed() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  ++c.generation;
  c.good.reset();
  c.last.reset();
  c.attempt.reset();
  c.retry_until.reset();
  c.busy = false;
}

std::optional<std::string> trading_last_status() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.last) return std::nullopt;
  return c.last->status;
}

}  // namespace velmoth
