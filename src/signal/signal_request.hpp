// The signal channel's request: one frame (a 32-bit little-endian byte count, then that many
// bytes of one JSON object) read into one of six operations, or refused with one fixed text.
// The instance checks every frame it reads with parse_signal_request and the command-line
// client checks every frame before it sends it; nothing here keeps state.
//
// Refusal texts, in the order the checks run: "size", "length", "not json", "version",
// "unknown op", then per operation "bad state", "bad link", "bad ttl", "bad id",
// "missing text", "text too long", "bad timeout", "bad claude fields", "detail too long",
// "bad paths", "bad path", "no dl", "bad ev", "bad items", "bad item"; and "size" again for a
// frame past 4,096 bytes whose operation is not an ask.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "media/download_progress_reader.hpp"

namespace velmoth {

inline constexpr std::size_t kMaxFrameBytes = 32768;
inline constexpr std::size_t kMaxSmallFrameBytes = 4096;

// The coding agent behind an ask; every member is empty when it was not sent.
struct ClaudeFields {
  std::string session;
  std::string cwd;
  std::string tool;
  std::string key;
  std::string agent;  // "" for Claude Code, "codex" for Codex
  std::string dir;    // when not empty, stands for cwd where Always rules compare folders
  bool operator==(const ClaudeFields&) const = default;
};

struct SignalRequest {
  struct Signal {
    std::string id;
    std::string title;  // 1 to 200 characters
    std::string value;  // 0 to 200 characters
    std::optional<std::string> link;
    std::string state;  // "info", "working", "needs-you" or "done"
    std::uint64_t ttl = 3600;
  };
  struct Clear {
    std::string id;
  };
  struct Ask {
    std::string id;
    std::string title;
    std::string detail;
    std::string allow;
    std::string deny;
    std::optional<ClaudeFields> claude;
    std::uint64_t timeout = 120;
    bool cut = false;
  };
  struct Moved {
    std::string session;
    std::optional<std::string> key;
  };
  struct Shelf {
    std::vector<std::string> paths;  // 1 to 32 absolute paths, as sent
  };
  struct Dl {
    DlEvent event;
  };
  std::variant<Signal, Clear, Ask, Moved, Shelf, Dl> op;
};

// The checks above over the bytes of a whole frame (prefix included).
std::expected<SignalRequest, std::string> parse_signal_request(std::string_view frame);

// The frame of a JSON text: its byte count (32-bit little-endian) and the text.
std::string encode_frame(std::string_view json);

// A reply as the client reads it: at least 4 bytes, then at least as many bytes as the prefix
// announces, of which those are strict JSON (bytes after them are ignored); else nothing.
std::optional<Json> read_reply_frame(std::string_view bytes);

// The `dl` body of a download request: "bad ev", "bad id", "bad items" or "bad item" when
// refused. The event's `src` is left 0 (the server sets the client's process id).
std::expected<DlEvent, std::string> read_dl_event(const Json& dl);
// 1 to 32 paths, each passing check_shelf_path; else "bad paths" (the count first) or "bad path".
std::expected<std::vector<std::string>, std::string> check_shelf_paths(std::vector<std::string> paths);

}  // namespace velmoth
