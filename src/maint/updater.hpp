// The updater: a check asks the feed (through the updater facility) whether a newer release
// runs on this Windows build, downloads its installer, verifies the facility's signature and
// the maker's release signature, and keeps the verified installer in memory until the exit
// starts it. Every step goes into UpdateState, the event "update-state" (progress at most every
// 250 ms), the log and the "update" notices. Nothing is written to disk during a check.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/notices.hpp"
#include "maint/update_state.hpp"

namespace velmoth {

// The configured public key (base64 of a minisign public-key file), a build setting.
std::string configured_update_key();

// The built-in feed.json: four lines ended by "\r\n", {"url": "https://{host}/updates/latest.json",
// "live": true}, the host being the build's update host.
std::string builtin_feed_json();

struct FeedSettings {
  std::string url;
  bool live = false;
};
// A document that is not JSON, lacks a text `url` or a boolean `live`, or whose url begins with
// neither "https://" nor "http://127.0.0.1" counts as {"", false}.
FeedSettings parse_feed_settings(std::string_view text);

// The application shell's updater facility, as a check uses it.
class UpdaterFacility {
 public:
  virtual ~UpdaterFacility() = default;
  // The feed: an error, no update (nullopt), or the offered release.
  virtual std::expected<std::optional<FeedRelease>, std::string> check() = 0;
  // The installer: `progress` gets each piece's length and the Content-Length (none without
  // one); the answer is the whole body after the facility's own signature verified.
  using Progress = std::function<void(std::size_t piece, std::optional<std::uint64_t> total)>;
  virtual std::expected<std::string, std::string> download(const FeedRelease& release,
                                                           const Progress& progress) = 0;
};

// The facility over the program's HTTP client. `endpoint` is the feed address ({{current_version}},
// {{target}}, {{arch}} and {{bundle_type}} replaced). The feed's "version" (a leading "v"
// dropped) is offered when it is a version and differs from the running one: the release check
// refuses what is not newer. The download address and "signature" are the feed's entry for
// "windows-x86_64" under "platforms", else its own. The signature is a minisign signature (base64
// of its file) of the installer bytes by `public_key`. Errors: "the server answered {status}",
// "the feed is not JSON", "the feed has no version", "the feed names no download",
// "the installer's signature does not verify", the client's message.
std::expected<std::unique_ptr<UpdaterFacility>, std::string> make_http_updater(std::string endpoint,
                                                                               std::string running_version,
                                                                               std::string public_key);

// What a check needs of the program.
struct UpdateEnv {
  std::string running_version;
  std::string public_key;  // the configured key (base64 of a minisign public-key file)
  std::string feed_json;   // the built-in feed.json unless a test gives another
  EventOutlet* events = nullptr;
  StatusList* status = nullptr;
  std::function<std::uint32_t()> windows_build;  // 0: unknown
  std::function<std::expected<std::unique_ptr<UpdaterFacility>, std::string>(const std::string& url)>
      facility;
  std::function<std::uint64_t()> now_secs;
  std::chrono::milliseconds progress_every{250};
};
// The program's: the built-in feed, the Windows build and the HTTP facility.
UpdateEnv program_update_env(std::string running_version, EventOutlet* events, StatusList* status,
                             std::string public_key);

// One check (waits for a running one first; nothing when an update is pending).
void run_update_check(const UpdateEnv& env);
// Sends update-state to every window (failures ignored).
void emit_update_state(const UpdateEnv& env);

// The body of velmoth-update: clears "VelMoth-update*" entries from `temp` without following
// links, waits 60 s, then checks daily (every 120 s it looks again while `fullscreen` says so).
struct UpdateThreadHooks {
  std::string temp;  // host-independent Windows form
  std::function<bool()> fullscreen;
  std::function<void(std::chrono::seconds)> sleep;
};
void run_update_thread(const UpdateEnv& env, const UpdateThreadHooks& hooks);
// Removes every entry of `folder` named "VelMoth-update" or beginning with "VelMoth-update-",
// with all inside it; a link is removed, never followed.
void clear_update_folders(std::string_view folder);

}  // namespace velmoth
