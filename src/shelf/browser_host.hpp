// The browser extension's native-messaging host: this executable, started by Chrome or Edge with
// the caller's origin as its first argument, reading length-prefixed JSON messages on standard
// input and answering on standard output. It saves a picture sent in base64 pieces into the
// browser pictures folder (a new file, never replacing one), marks it as coming from the
// Internet, and hands it to the running instance's shelf; it relays download reports. It
// reaches the instance only through the signal channel and keeps nothing between runs.
//
// Every refusal is answered {"t":"error","error":<text>} and ends the run with 1; a clean end
// of input ends it with 0; a start by another origin writes the refusal to standard error and
// ends with 3 before reading anything. Nothing is left half-written: a file is only created at
// "end", and removed again when its bytes cannot be written.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth::shelf {

// The extension's identifier (32 letters, a build setting) and its origin as the browser gives it.
std::string_view browser_extension_id();
std::string browser_extension_origin();  // "chrome-extension://<id>/"

inline constexpr std::size_t kHostMaxIn = 1'048'576;
inline constexpr std::size_t kHostMaxOut = 4096;
inline constexpr std::uint64_t kHostMaxPicture = 52'428'800;
inline constexpr std::size_t kHostMaxPiece = 524'288;

// The host's two ends: one read of standard input (bytes read, 0 at the end, or an error) and
// one whole message's bytes written and flushed (false on failure); and the pause before a
// request that the instance answered "slow down" is sent again (250 ms).
struct HostIo {
  std::function<std::expected<std::size_t, std::string>(char*, std::size_t)> read;
  std::function<bool(std::string_view)> write;
  std::function<void()> pause;
};

// One request to the running instance and its reply; none when it could not be reached or gave
// no reply (signal_client_send with its 5-second wait).
using HostSignal = std::function<std::optional<Json>(const Json&)>;

// The page address kept for the Zone.Identifier stream: at most 2000 bytes, "https://" or
// "http://", no control or white-space character; else none.
std::optional<std::string> referrer_url(std::string_view page);

// Standard base64 with the padding required; none for anything else.
std::optional<std::string> strict_base64(std::string_view text);

// The picture's extension from its first bytes (png, jpg, gif, webp, avif), or none.
std::optional<std::string_view> sniff_picture(std::string_view bytes);

// The file stem made from the extension's `name`: a safe name, a short extension cut, at most 80
// characters, trimmed of blanks and dots; "image" when nothing usable is left.
std::string picture_stem(std::string_view name);

// Messages until the end of input or the first refusal: 0 or 1.
int browser_host_loop(HostIo& io, const std::string& folder, const HostSignal& signal);

// The mode's entry: `args` from the origin on. 3 for another origin.
int browser_host_main(const std::vector<std::string>& args, const HostSignal& signal);

}  // namespace velmoth::shelf
