// Which apps use the microphone or the camera, from the capability consent store in the
// user's registry: an app key with a start time and no stop time is in use. The list is read
// afresh on each call; the watcher thread velmoth-capture wakes the live feed when the store
// changes, and says whether it can (`capture_notices_on`).
#pragma once

#include <atomic>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

inline constexpr std::string_view kConsentStoreKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

struct CaptureUse {
  std::string kind;  // "mic" or "camera"
  std::string app;
  friend bool operator==(const CaptureUse&, const CaptureUse&) = default;
};

// Microphone users first, then camera users, in the registry's order.
std::vector<CaptureUse> capture_in_use();
Json capture_json(const std::vector<CaptureUse>& list);

// The app's name from its key: "C:#Tools#rec.exe" -> "Rec", "Microsoft.WindowsCamera_8w" ->
// "WindowsCamera".
std::string capture_app_name(std::string_view key_name);

// True while velmoth-capture has its change notices armed.
std::atomic<bool>& capture_notices_on();

// Starts velmoth-capture; an error text when the thread cannot be made.
std::expected<void, std::string> start_capture_watch();
// The watcher's body on the calling thread: returns when the notices cannot be had (after its
// log line).
void capture_watch();

}  // namespace velmoth
