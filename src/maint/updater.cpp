/*
 * Asks the feed for a newer version, downloads it, verifies it and keeps it in memory for the exit
 * to install. run_update_thread starts a check each day; run_update_check lets one run at a time
 * and turns its Outcome into state, notices and events, while check_and_download does the work
 * through an UpdaterFacility made for the feed's address. The installer has to pass the facility's
 * own signature check and then check_release before it becomes the pending update. Blocks that
 * hold the state lock end before an emit, because emit_update_state takes that lock itself.
 */
#include "maint/updater.hpp"

#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/windows_build.hpp"
#include "maint/release_check.hpp"
#include "maint/semver.hpp"
#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "platform/paths.hpp"

#ifndef VELMOTH_UPDATE_HOST
#define VELMOTH_UPDATE_HOST "updates.larkspan.invalid"
#endif

namespace velmoth {
namespace {

using namespace std::chrono_literals;

// Limits for a response body, 1 MiB for the feed and 1 GiB for the installer, as both are held
// whole in memory.
constexpr std::size_t kMaxFeedBytes = 1u << 20;
constexpr std::size_t kMaxInstallerBytes = 1u << 30;

// Whole checks never overlap (the daily one and the user's).
std::mutex& check_lock() {
  static std::mutex m;
  return m;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a value that contains the placeholder is not
  // expanded again and the loop ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class HttpUpdater final : public UpdaterFacility {
 public:
  HttpUpdater(std::string endpoint, std::string running, std::string key)
      : endpoint_(std::move(endpoint)), running_(std::move(running)), key_(std::move(key)) {}

  // Three answers are possible: an error, an empty optional when there is nothing newer, or the
  // release on offer.
  std::expected<std::optional<FeedRelease>, std::string> check() override {
    platform::HttpRequest request;
    request.url = endpoint_;
    request.headers = {{"Accept", "application/json"}};
    request.max_body_bytes = kMaxFeedBytes;
    auto answer = platform::http_get(request);
    if (!answer) return std::unexpected(answer.error().message);
    if (answer->status < 200 || answer->status > 299)
      return std::unexpected(fmt::format("the server answered {}", answer->status));
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // line tests.
    Json feed = Json::parse(answer->body, nullptr, false);
    if (feed.is_discarded() || !feed.is_object()) return std::unexpected(std::string("the feed is not JSON"));
    // A missing member and one of another type both read as "", so the tests below need to handle
    // just that case.
    const auto text = [](const Json& o, const char* key) -> std::string {
      const auto it = o.find(key);
      return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string version = text(feed, "version");
    // parse_semver accepts no leading "v", so one is dropped: "v1.4.0" becomes "1.4.0".
    if (version.starts_with('v')) version.erase(0, 1);
    if (!parse_semver(version)) return std::unexpected(std::string("the feed has no version"));
    // A feed offering this version or an older one offers no update.
    if (version == running_ || (parse_semver(running_) && !compare_versions(version, running_)))
      return std::optional<FeedRelease>{};
    FeedRelease release;
    release.version = version;
    release.current_version = running_;
    if (const auto notes = feed.find("notes"); notes != feed.end() && notes->is_string())
      release.notes = notes->get<std::string>();
    // The entry for this platform, if there is one, supplies both the address and the signature;
    // otherwise both come from the top level of the feed. They are never mixed.
    const Json* entry = &feed;
    if (const auto platforms = feed.find("platforms"); platforms != feed.end() && platforms->is_object())
      if (const auto ours = platforms->find("windows-x86_64"); ours != platforms->end() && ours->is_object())
        entry = &*ours;
    release.download_url = text(*entry, "url");
    release.signature = text(*entry, "signature");
    if (release.download_url.empty()) return std::unexpected(std::string("the feed names no download"));
    // Moved last, because `entry` points into the feed until the address and signature have been
    // copied out.
    release.raw = std::move(feed);
    return release;
  }

  std::expected<std::string, std::string> download(const FeedRelease& release,
                                                   const Progress& progress) override {
    platform::HttpRequest request;
    request.url = release.download_url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.max_body_bytes = kMaxInstallerBytes;
    request.timeout = 30min;
    request.on_piece = progress;
    auto answer = platform::http_get(request);
    if (!answer) return std::unexpected(answer.error().message);
    if (answer->status < 200 || answer->status > 299)
      return std::unexpected(fmt::format("the server answered {}", answer->status));
    // The bytes are handed on only when the signature over them matches; otherwise the caller sees
    // a failed download.
    if (auto signed_ok = check_download_signature(key_, release.signature, answer->body); !signed_ok)
      return std::unexpected(signed_ok.error());
    // The body is a member of `answer`, so without the explicit move the whole installer would be
    // copied.
    return std::move(answer->body);
  }

 private:
  std::string endpoint_;
  std::string running_;
  std::string key_;
};

struct Failure {
  std::string text;
};

void emit_ready(const UpdateEnv& env, const std::string& version) {
  if (env.events) env.events->emit_all("update-ready", Json(version));
}

// Steps 2 to 10 of a check: the outcome is nothing, ready with a version, or a failure.
struct Outcome {
  // The default makes `return {}` mean that there is neither an update nor a failure.
  enum class Kind { nothing, ready, error } kind = Kind::nothing;
  std::string text;  // the version or the error
};

Outcome check_and_download(const UpdateEnv& env) {
  const FeedSettings settings = parse_feed_settings(env.feed_json);
  // A feed that is switched off or unreadable ends the check quietly, with the shown status
  // unchanged.
  if (!settings.live || settings.url.empty()) return {};
  auto facility = env.facility(settings.url);
  if (!facility) return {Outcome::Kind::error, facility.error()};
  {
    auto state = lock_update_state();
    state->status = "checking";
    state->error.clear();
  }
  emit_update_state(env);
  auto answer = (*facility)->check();
  {
    auto state = lock_update_state();
    state->last_check = env.now_secs();
  }
  if (!answer) return {Outcome::Kind::error, answer.error()};
  if (!*answer) {
    forget_install_attempt();
    // The lock lives in a temporary that ends with this statement, so the emit below can take it
    // again.
    lock_update_state()->status = "current";
    emit_update_state(env);
    return {};
  }
  FeedRelease release = std::move(**answer);

  // This Windows build.
  const std::uint32_t build = env.windows_build ? env.windows_build() : 0;
  // The type and sign tests come before the conversion, since a negative number read as unsigned
  // would be huge and block every build. A min_build of 300 stops a PC with build 200; a text or a
  // fraction is ignored.
  if (const auto min = release.raw.find("min_build");
      build != 0 && min != release.raw.end() && min->is_number_integer() &&
      (min->is_number_unsigned() || min->get<std::int64_t>() >= 0) && min->get<std::uint64_t>() > build) {
    const auto needed = min->get<std::uint64_t>();
    {
      auto state = lock_update_state();
      // The daily check would otherwise repeat this line every day; it is logged again only when
      // the feed names another version.
      if (state->needs_newer_logged != release.version) {
        state->needs_newer_logged = release.version;
        log_line(fmt::format("update: {} needs Windows build {} or newer, this PC has {}: not installed",
                             release.version, needed, build));
      }
      state->status = "needs-newer";
      state->new_version = release.version;
    }
    emit_update_state(env);
    return {};
  }

  {
    auto state = lock_update_state();
    if (state->pending && state->pending->release.version == release.version) {
      state->status = "ready";
      return {Outcome::Kind::ready, release.version};
    }
    state->status = "downloading";
    state->new_version = release.version;
    state->notes = release.notes.value_or("");
    state->downloaded = 0;
    state->total.reset();
  }
  emit_update_state(env);
  auto last_emit = std::chrono::steady_clock::now();
  // The new version is already in the state when the download starts, so a failure has to take it
  // out again. The "error" status itself is set by run_update_check.
  const auto dropped = [&](std::string error) {
    lock_update_state()->new_version.clear();
    return Outcome{Outcome::Kind::error, std::move(error)};
  };
  auto bytes = (*facility)->download(release, [&](std::size_t piece, std::optional<std::uint64_t> total) {
    {
      auto state = lock_update_state();
      // The sum stops at the largest value instead of wrapping round to a small one.
      const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - state->downloaded;
      state->downloaded += std::min<std::uint64_t>(piece, room);
      state->total = total;
    }
    // Each piece updates the counters, but listeners hear of it at most once per progress_every,
    // so a fast download does not flood them.
    if (const auto now = std::chrono::steady_clock::now(); now - last_emit >= env.progress_every) {
      emit_update_state(env);
      last_emit = now;
    }
  });
  if (!bytes) return dropped("download: " + bytes.error());

  const auto sig = release.raw.find("release_sig");
  // A missing or non-text release_sig becomes "", which check_release refuses.
  const std::string release_sig = sig != release.raw.end() && sig->is_string() ? sig->get<std::string>() : "";
  // The signature over the download covers the bytes alone. This one ties them to the version the
  // feed names, so a correctly signed older installer offered under a higher number is refused.
  if (auto checked =
          check_release(env.public_key, release_sig, release.version, release.current_version, *bytes);
      !checked)
    return dropped(checked.error());

  // Copied because the release is moved into the state below.
  const std::string version = release.version;
  {
    auto state = lock_update_state();
    // Set under the same lock as the status, so nobody sees "ready" without an installer behind
    // it.
    state->pending = PendingUpdate{std::move(release), std::move(*bytes)};
    state->status = "ready";
  }
  return {Outcome::Kind::ready, version};
}

}  // namespace

std::string configured_update_key() {
#ifdef VELMOTH_UPDATE_PUBLIC_KEY
  return VELMOTH_UPDATE_PUBLIC_KEY;
#else
  return {};
#endif
}

std::string builtin_feed_json() {
  // The doubled braces are fmt's way of writing single ones; only the host is filled in.
  return fmt::format("{{\r\n  \"url\": \"https://{}/updates/latest.json\",\r\n  \"live\": true\r\n}}\r\n",
                     VELMOTH_UPDATE_HOST);
}

// Anything missing or of the wrong type gives default settings as a whole, not a half-filled pair.
FeedSettings parse_feed_settings(std::string_view text) {
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto url = doc.find("url");
  const auto live = doc.find("live");
  if (url == doc.end() || !url->is_string() || live == doc.end() || !live->is_boolean()) return {};
  const std::string address = url->get<std::string>();
  if (!address.starts_with("https://") && !address.starts_with("http://127.0.0.1")) return {};
  return {address, live->get<bool>()};
}

std::expected<std::unique_ptr<UpdaterFacility>, std::string> make_http_updater(std::string endpoint,
                                                                               std::string running_version,
                                                                               std::string public_key) {
  // The placeholders are filled in before the address is tested, so the test sees the final text:
  // "{{target}}/{{arch}}" becomes "windows/x86_64".
  replace_all(endpoint, "{{current_version}}", running_version);
  replace_all(endpoint, "{{target}}", "windows");
  replace_all(endpoint, "{{arch}}", "x86_64");
  replace_all(endpoint, "{{bundle_type}}", "nsis");
  const auto scheme = endpoint.find("://");
  if (scheme == std::string::npos || endpoint.size() == scheme + 3 || endpoint.find(' ') != std::string::npos)
    return std::unexpected("not a valid URL: " + endpoint);
  return std::make_unique<HttpUpdater>(std::move(endpoint), std::move(running_version),
                                       std::move(public_key));
}

UpdateEnv program_update_env(std::string running_version, EventOutlet* events, StatusList* status,
                             std::string public_key) {
  UpdateEnv env;
  env.running_version = std::move(running_version);
  env.public_key = std::move(public_key);
  env.feed_json = builtin_feed_json();
  env.events = events;
  env.status = status;
  env.windows_build = [] { return windows_build(); };
  // Captures copies from `env`, because the parameters have been moved from by now; the copies
  // also let the function outlive this `env`.
  env.facility = [version = env.running_version, key = env.public_key](const std::string& url) {
    return make_http_updater(url, version, key);
  };
  env.now_secs = [] { return now_secs(); };
  return env;
}

// The payload takes the state lock, so callers must have released it.
void emit_update_state(const UpdateEnv& env) {
  if (env.events) env.events->emit_all("update-state", update_state_json(env.running_version));
}

void run_update_check(const UpdateEnv& env) {
  std::lock_guard whole(check_lock());
  // Tested inside the check lock, so a caller that had to wait sees the update the other check has
  // just stored.
  if (lock_update_state()->pending) return;
  const Outcome outcome = check_and_download(env);
  switch (outcome.kind) {
    case Outcome::Kind::nothing:
      if (env.status) raise_update_notice(*env.status, std::nullopt);
      // raise_update_notice also resets the count, but it runs only when there is a status list.
      update_failures().store(0);
      break;
    case Outcome::Kind::ready:
      // The "ready" state goes out before the "update-ready" event, so listeners already have the
      // matching state when the event arrives.
      emit_update_state(env);
      if (env.status) raise_update_notice(*env.status, std::nullopt);
      update_failures().store(0);
      log_line(fmt::format("update: {} downloaded, installs on quit", outcome.text));
      emit_ready(env, outcome.text);
      break;
    case Outcome::Kind::error:
      if (env.status) raise_update_notice(*env.status, outcome.text);
      log_line("update: check failed: " + outcome.text);
      {
        auto state = lock_update_state();
        state->status = "error";
        state->error = outcome.text;
      }
      emit_update_state(env);
      break;
  }
}

void clear_update_folders(std::string_view folder) {
  const auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const auto& e : *entries) {
    // The whole name or the name followed by "-" is required, so "VelMoth-updater" is left alone.
    if (e.name != "VelMoth-update" && !e.name.starts_with("VelMoth-update-")) continue;
    const std::string path = platform::join_path(folder, e.name);
    // Only a real folder is removed as a tree; a link is deleted as a single entry, so that what
    // it points to is not walked.
    if (e.is_folder && !e.is_link)
      (void)platform::remove_tree(path);
    else
      (void)platform::delete_file(path);
  }
}

// Clears leftovers, waits a minute and then loops without an exit of its own. While a full-screen
// program runs, the check is put off by two minutes at a time rather than skipped for the day.
void run_update_thread(const UpdateEnv& env, const UpdateThreadHooks& hooks) {
  clear_update_folders(hooks.temp);
  hooks.sleep(60s);
  for (;;) {
    if (hooks.fullscreen && hooks.fullscreen()) {
      hooks.sleep(120s);
      continue;
    }
    // Once an update is pending, the loop goes on but no longer asks the feed.
    if (!lock_update_state()->pending) run_update_check(env);
    hooks.sleep(86'400s);
  }
}

}  // namespace velmoth
