/*
 * Gathers usage cards for several services, by HTTP requests or from stored spend readings, and
 * keeps a short status per provider in a map behind one mutex. A card builder that fails writes
 * the reason into the card's note and returns early, so the later status can be judged from which
 * card fields are filled. The combined reading takes the generation first, builds its cards
 * without holding the lock, then locks once to store statuses if the generation is unchanged. A
 * key change raises that generation and erases the entry under the same mutex, so an outdated
 * result can't bring it back.
 */
#include "services/provider_usage.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "services/ai_settings.hpp"
#include "services/connections.hpp"
#include "services/github.hpp"
#include "services/spend.hpp"

namespace velmoth {

namespace {

struct Cache {
  std::mutex mutex;
  // The transparent comparator lets find() take a string_view without building a string first.
  std::map<std::string, ProviderStatus, std::less<>> entries;
  std::uint64_t generation = 0;
};

// The function-local static is built on the first call, and the language makes that construction
// thread-safe.
Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::optional<ProviderStatus> provider_status(std::string_view id) {
  std::lock_guard lock(cache().mutex);
  const auto found = cache().entries.find(id);
  if (found == cache().entries.end()) return std::nullopt;
  // The copy is made while the lock is held, so the caller keeps no reference to an entry that a
  // key change may erase.
  return found->second;
}

std::uint64_t provider_usage_generation() {
  std::lock_guard lock(cache().mutex);
  return cache().generation;
}

bool store_provider_status(std::uint64_t generation, std::string_view id, ProviderStatus status) {
  std::lock_guard lock(cache().mutex);
  // Test and write share one lock, so no key change fits between them. A reading begun at
  // generation 4 that finishes at 5 stores nothing.
  if (cache().generation != generation) return false;
  cache().entries[std::string(id)] = std::move(status);
  return true;
}

void ai_key_changed(std::string_view id) {
  if (id != "xai" && id != "deepseek" && id != "gemini") return;
  std::lock_guard lock(cache().mutex);
  // One counter serves the three ids: a new xai key also makes a running reading drop its deepseek
  // and gemini statuses.
  ++cache().generation;
  cache().entries.erase(std::string(id));
}

namespace {

constexpr std::string_view kNoKey = "No key stored";

// A non-object, a missing member and a member that is not text all become "", so callers need just
// one test for empty.
std::string text_at(const Json& value, std::string_view key) {
  if (!value.is_object()) return "";
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : "";
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string two_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The whole text must be a number: "12.5" gives 12.5, while "12.5x" and "" give nothing.
// from_chars also accepts "inf" and "nan", hence the test for a finite value.
std::optional<double> decimal_number(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

platform::HttpRequest bearer_get(std::string url, std::string_view key) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + std::string(key)}};
  return request;
}

// Needs two requests in this order, because the address of the usage report contains the login
// name from the first answer.
UsageCard copilot_card() {
  UsageCard card;
  card.service = "Copilot";
  const auto token = github_token();
  if (!token) {
    card.note = kNotSignedInToGh;
    return card;
  }
  auto user = send_json(github_headers(std::string(kGithubApi) + "/user", *token), "GitHub");
  if (!user) {
    card.note = user.error();
    return card;
  }
  const std::string login = text_at(*user, "login");
  auto report = send_json(github_headers(std::string(kGithubApi) + "/users/" + path_segment(login) +
                                             "/settings/billing/premium_request/usage",
                                         *token),
                          "GitHub");
  if (!report) {
    // The 404 case is recognised by the end of the error text, so this branch depends on send_json
    // putting the status last.
    card.note =
        report.error().ends_with("404")
            ? "No personal Copilot usage found (org seats and gh sign-ins without billing access show none)"
            : report.error();
    return card;
  }
  const CopilotUsage usage = read_copilot_usage(*report);
  // The largest double prints as 309 digits with %.0f, so 400 bytes hold any finite sum.
  char whole[400];
  // Rounding first matters for halves: 2.5 shows as 3, where %.0f alone would normally print 2.
  std::snprintf(whole, sizeof whole, "%.0f", std::round(usage.gross));  // halves away from zero
  card.value = std::string(whole) + " requests";
  card.note = usage.net <= 0 ? "Premium requests this month"
                             : "Premium requests this month, " + two_decimals(usage.net) + " USD billed";
  return card;
}

std::expected<Json, std::string> code_assist(std::string_view method, std::string_view token,
                                             const Json& body) {
  platform::HttpRequest request;
  // The method follows a colon, not a slash, as in "v1internal:loadCodeAssist".
  request.url = std::string(kCodeAssistApi) + ":" + std::string(method);
  request.post = true;
  request.body = dump_json(body);
  request.headers = {{"Authorization", "Bearer " + std::string(token)}, {"Content-Type", "application/json"}};
  return send_json(std::move(request), "Google");
}

// Works through settings, credentials, project and quota, stopping at the first step that can't go
// on. It leaves either limits or a note, or neither when the answer holds no usable bucket;
// gemini_card fills in the note for that case. note_final is set where a failed request ends the
// reading, which turns the status from pending into error.
void gemini_steps(UsageCard& card) {
  if (auto settings = read_home_json(".gemini\\settings.json")) {
    // The first of the two places that holds text decides: "oauth-personal" leads on to the
    // credentials, any other type ends the reading. With no type in either place the credentials
    // are tried as well.
    for (const char* pointer : {"/security/auth/selectedType", "/selectedAuthType"}) {
      const Json::json_pointer at(pointer);
      if (!settings->contains(at) || !settings->at(at).is_string()) continue;
      const std::string type = settings->at(at).get<std::string>();
      if (type == "oauth-personal") break;
      card.note = "Preview: the Gemini CLI signs in with " + type + ", which has no quota to read";
      return;
    }
  }
  auto creds = read_home_json(".gemini\\oauth_creds.json");
  if (!creds) {
    card.note = "Preview: not signed in to the Gemini CLI";
    return;
  }
  const std::string token = text_at(*creds, "access_token");
  // Without an integer expiry_date the maximum stays, so the token counts as unexpired. The value
  // is compared with now_ms(), so it is read as milliseconds since the epoch.
  std::int64_t expiry = std::numeric_limits<std::int64_t>::max();
  if (creds->is_object() && creds->contains("expiry_date")) {
    const Json& e = (*creds)["expiry_date"];
    if (e.is_number_integer()) expiry = e.get<std::int64_t>();
    if (e.is_number_unsigned() && e.get<std::uint64_t>() > static_cast<std::uint64_t>(expiry))
      expiry = std::numeric_limits<std::int64_t>::max();
  }
  if (expiry < now_ms() || token.empty()) {
    card.note = "Sign-in expired: open the Gemini CLI once to refresh it";
    return;
  }
  const Json metadata = json_object_of(
      {{"ideType", "IDE_UNSPECIFIED"}, {"platform", "PLATFORM_UNSPECIFIED"}, {"pluginType", "GEMINI"}});
  auto loaded = code_assist("loadCodeAssist", token, json_object_of({{"metadata", metadata}}));
  // A failed loadCodeAssist does not end the reading yet, since the environment variable may still
  // name a project. Its error is reported if that is empty too.
  std::string project = loaded ? text_at(*loaded, "cloudaicompanionProject") : "";
  if (project.empty()) project = platform::get_env("GOOGLE_CLOUD_PROJECT").value_or("");
  if (project.empty()) {
    if (!loaded) {
      card.note = loaded.error();
      card.note_final = true;
    } else {
      card.note = "Preview: Google gave no quota project";
    }
    return;
  }
  auto quota = code_assist("retrieveUserQuota", token, json_object_of({{"project", project}}));
  if (!quota) {
    card.note = "Preview: " + quota.error();
    card.note_final = true;
    return;
  }
  // A non-object answer takes the end iterator, so one comparison covers it and a missing
  // "buckets".
  const auto buckets = quota->is_object() ? quota->find("buckets") : quota->end();
  if (buckets == quota->end() || !buckets->is_array()) return;
  for (const auto& bucket : *buckets) {
    const std::string model = text_at(bucket, "modelId");
    // A non-empty model proves that bucket is an object, which the lookups after it rely on.
    if (model.empty() || !bucket.contains("remainingFraction") || !bucket["remainingFraction"].is_number())
      continue;
    // Turns the fraction left into the percentage used: 0.25 left gives 75. The clamp keeps a
    // fraction above 1 or below 0 inside 0 to 100.
    const double percent = std::clamp((1 - bucket["remainingFraction"].get<double>()) * 100, 0.0, 100.0);
    UsageLimit limit{gemini_model_label(model), percent, text_at(bucket, "resetTime")};
    // Buckets whose models share a label become one limit, the fullest: 40 followed by 75 leaves
    // 75, together with that bucket's reset time.
    auto same = std::ranges::find(card.limits, limit.label, &UsageLimit::label);
    if (same == card.limits.end())
      card.limits.push_back(std::move(limit));
    else if (limit.percent > same->percent)
      *same = std::move(limit);
  }
}

UsageCard gemini_card() {
  UsageCard card;
  card.service = "Gemini";
  gemini_steps(card);
  if (card.limits.empty() && card.note.empty()) card.note = "Preview: no quota reported";
  return card;
}

UsageCard deepseek_card() {
  UsageCard card;
  card.service = "DeepSeek";
  const auto key = load_service_key("deepseek");
  if (!key) {
    card.note = kNoKey;
    return card;
  }
  auto answer = send_json(bearer_get(std::string(kDeepseekApi) + "/user/balance", *key), "DeepSeek");
  if (!answer) {
    card.note = answer.error();
    return card;
  }
  const auto infos = answer->is_object() ? answer->find("balance_infos") : answer->end();
  if (infos == answer->end() || !infos->is_array() || infos->empty()) {
    card.note = "Unexpected answer from DeepSeek";
    return card;
  }
  // The first entry is the fallback: CNY then USD picks USD, CNY alone picks CNY. The check for an
  // empty array above makes index 0 valid.
  const Json* chosen = &(*infos)[0];
  for (const auto& info : *infos)
    if (text_at(info, "currency") == "USD") {
      chosen = &info;
      break;
    }
  // Trimming removes the space left over when the amount or the currency is missing.
  card.value =
      std::string(trim_white_space(text_at(*chosen, "total_balance") + " " + text_at(*chosen, "currency")));
  // An explicit false changes the note; a missing or non-boolean flag counts as available.
  const auto available = answer->find("is_available");
  card.note = available != answer->end() && available->is_boolean() && !available->get<bool>()
                  ? "Balance too low for API calls"
                  : "Balance";
  return card;
}

// The validation request supplies the team id that the balance address needs, so it has to come
// first.
UsageCard xai_card() {
  UsageCard card;
  card.service = "xAI";
  const auto key = load_service_key("xai");
  if (!key) {
    card.note = kNoKey;
    return card;
  }
  auto validation = send_json(
      bearer_get(std::string(kXaiManagementApi) + "/auth/management-keys/validation", *key), "Grok");
  if (!validation) {
    card.note = validation.error();
    return card;
  }
  std::string team;
  if (validation->is_object()) {
    const Json& v = *validation;
    // A team-scoped key is read from scopeId, others from teamId. If scopeId is present but not
    // text, the team stays empty and teamId is not tried.
    const bool team_scope = text_at(v, "scope") == "SCOPE_TEAM" && v.contains("scopeId");
    const auto chosen = v.find(team_scope ? "scopeId" : "teamId");
    if (chosen != v.end() && chosen->is_string()) team = chosen->get<std::string>();
  }
  if (team.empty()) {
    card.note = "This key is not a team management key";
    return card;
  }
  auto balance = send_json(bearer_get(std::string(kXaiManagementApi) + "/v1/billing/teams/" +
                                          path_segment(team) + "/prepaid/balance",
                                      *key),
                           "Grok");
  if (!balance) {
    card.note = balance.error();
    return card;
  }
  const Json::json_pointer at("/total/val");
  const auto val = balance->contains(at) && balance->at(at).is_string()
                       ? decimal_number(balance->at(at).get<std::string>())
                       : std::nullopt;
  if (!val) {
    card.note = "Unexpected answer from Grok";
    return card;
  }
  // The answer counts in hundredths with the sign reversed, so "-1250" becomes "12.50 USD".
  card.value = two_decimals(*val / -100) + " USD";
  card.note = "Prepaid credit";
  return card;
}

// a cut down to whole cents under 10, else to whole units.
std::string spend_amount_text(double a) {
  if (std::fabs(a) < 10) {
    const double cents = a * 100;
    // The tiny relative nudge undoes binary rounding before the floor. 1.15 * 100 comes out just
    // under 115 and would be cut to 1.14; with the nudge it stays 1.15, while 1.159 is still cut
    // to 1.15.
    return two_decimals(std::floor(cents + std::fabs(cents) * 0x1p-52) / 100);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::floor(a));
  return text;
}

// Takes its figures from spend_lookup and sends no request itself; a state other than "ok" shows
// the entry's own text.
UsageCard spend_card(std::string service, std::string_view id) {
  UsageCard card;
  card.service = std::move(service);
  const auto entry = spend_lookup(id);
  if (!entry || entry->state.empty()) {
    card.note = "No reading yet";
    return card;
  }
  if (entry->state != "ok") {
    card.note = entry->text;
    return card;
  }
  const double a = entry->amount;
  const bool usd = lower_case(entry->currency) == "usd";
  card.value = usd ? "$" + spend_amount_text(a) : spend_amount_text(a) + " " + entry->currency;
  card.note = "Up to yesterday";
  // The budget is compared with dollar amounts alone. The percentage is not capped: 260 spent of
  // 200 gives 130. Without a usable budget the limit is still added, at 0 and with no reset time.
  const bool budgeted = usd && entry->budget && *entry->budget > 0;
  UsageLimit month{"Month", budgeted ? a / *entry->budget * 100 : 0, ""};
  unsigned y = 0, m = 0;
  if (budgeted && entry->month.size() == 7 && std::sscanf(entry->month.c_str(), "%4u-%2u", &y, &m) == 2 &&
      entry->month[4] == '-' && m >= 1 && m <= 12) {
    char resets[32];
    // The reset is the start of the following month in UTC, with December rolling the year over:
    // "2024-12" gives "2025-01-01T00:00:00Z".
    std::snprintf(resets, sizeof resets, "%04u-%02u-01T00:00:00Z", m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1);
    month.resets = resets;
  }
  card.limits.push_back(std::move(month));
  card.spend = UsageSpend{a, entry->budget, entry->month};
  return card;
}

// The order of the tests matters. Figures come first because successful cards carry a note too,
// and note_final comes before the Gemini test, which would otherwise report a failed request as
// pending.
ProviderStatus status_of(const UsageCard& card) {
  if (!card.limits.empty() || !card.value.empty()) return {"connected", ""};
  if (card.note_final) return {"error", card.note};
  if (card.service == "Gemini") return {"pending", card.note.empty() ? "Not read yet" : card.note};
  if (!card.note.empty()) return {"error", card.note};
  return {"pending", "Not read yet"};
}

}  // namespace

std::vector<UsageCard> more_usage() {
  // Taken before any key is loaded, so a change at any point during the requests is noticed at the
  // end.
  const std::uint64_t generation = provider_usage_generation();
  std::vector<UsageCard> cards;
  if (service_on("copilot")) cards.push_back(copilot_card());
  if (service_on("gemini")) cards.push_back(gemini_card());
  if (service_on("deepseek")) cards.push_back(deepseek_card());
  if (service_on("xai")) cards.push_back(xai_card());
  if (service_on("anthropic")) cards.push_back(spend_card("Anthropic API", "anthropic"));
  if (service_on("openai")) cards.push_back(spend_card("OpenAI API", "openai"));
  {
    // Locked after the requests are done, so callers of provider_status don't wait for the
    // network.
    std::lock_guard lock(cache().mutex);
    if (cache().generation == generation)
      for (const auto& card : cards) {
        // Matches the service names set by the card builders, so a name changed there must change
        // here and in status_of. Copilot and the two spend cards get no id and store no status.
        const char* id = card.service == "Gemini"     ? "gemini"
                         : card.service == "DeepSeek" ? "deepseek"
                         : card.service == "xAI"      ? "xai"
                                                      : nullptr;
        if (id) cache().entries[id] = status_of(card);
      }
  }
  return cards;
}

}  // namespace velmoth
