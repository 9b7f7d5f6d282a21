// The small GitHub client that borrows the GitHub CLI's sign-in, and the vask's GitHub line
// (unread notifications, reviews waiting) and build messages (runs of the user's five most
// recently pushed repositories). Also the JSON sender every provider reader uses.
//
// Nothing here keeps a credential except gh_actions' token, cached for 600 s behind a lock.
// Every request is made one after another with a 10 s time-out; every failure is a text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "platform/http_client.hpp"
#include "services/service_readers.hpp"

namespace velmoth {

inline constexpr std::string_view kGithubApi = "https://api.github.com";
inline constexpr std::string_view kNotSignedInToGh =
    "Not signed in to the GitHub CLI: run gh auth login once";

// `text` percent-encoded as one path segment (a "/" or "?" inside stays inside; "." and ".."
// are encoded so that they name nothing).
std::string path_segment(std::string_view text);

// Sends `request` with a 10 s time-out and reads the body as JSON. Errors: "Offline" (no
// answer), "{label} answered {status}" (outside 200-299), "Unexpected answer from {label}".
std::expected<Json, std::string> send_json(platform::HttpRequest request, std::string_view label);

// The GitHub CLI's token: "%ProgramFiles%\GitHub CLI\gh.exe" when present, else gh on PATH, run
// as "auth token --hostname github.com". None when it cannot run, fails, writes no UTF-8, or
// writes anything but one word.
std::optional<std::string> github_token();
// A GET of `url` with the API's headers and the bearer token.
platform::HttpRequest github_headers(std::string url, std::string_view token);

// gh_inbox's answer: null while github is off, else {unread, more, reviews, note}.
Json gh_inbox();

// gh_actions' answer: null while github is off or on any failure, else {running, done}. A
// followed repository whose name is not owner/name of GitHub's characters is never asked for.
Json gh_actions(const std::vector<Run>& prev);

// Tests: forget the cached token.
void forget_github_token();

}  // namespace velmoth
