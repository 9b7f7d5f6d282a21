// JSON stores in the data folder: the reader that survives damage (load_json), the atomic
// save (save_json: temporary file, flush, replace), the two ways to move a damaged file aside
// (its ".bad" name, or a time-stamped name from move_aside) and the process-wide list of
// damaged files whose move waits for the next save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "platform/files.hpp"

namespace velmoth {

// The bound of a store's file (and of the configuration): a larger one is damaged.
inline constexpr std::size_t kMaxStoreBytes = 4u << 20;

// A store's validity test: the value read from the text (byte-order marks already cut), or
// nothing when the text is not a valid store. An empty check takes any JSON text.
using JsonCheck = std::function<std::optional<Json>(std::string_view text)>;

// The common form of a validity test: the text parses strictly (no duplicate keys), is at
// most `max_bytes` long, and `accept` takes the value (e.g. `&Json::is_object`).
JsonCheck json_check(std::function<bool(const Json&)> accept,
                     std::size_t max_bytes = static_cast<std::size_t>(-1));

// Reads the data file `name`. A missing file gives `fallback` silently. A file that cannot be
// read (after 8 retries 50 ms apart for sharing violations and the like), is not a regular file
// (a folder, pipe, device or link in its place: never followed nor waited on), is larger than
// kMaxStoreBytes, is not UTF-8, is empty after its byte-order marks or fails `check` is damaged: it is moved
// to its ".bad" name (or, when that fails, listed in damaged_files() for the next save to move), a line is
// logged, `on_damaged` runs (a store raises its notice there) and `fallback` is returned.
// Never fails.
Json load_json(std::string_view name, const JsonCheck& check, Json fallback,
               const std::function<void()>& on_damaged = nullptr);

// As load_json, except that an older ".bad" copy is never replaced: the damaged file then goes
// to move_aside's time-stamped name, which the log line names ("copy kept as <name>").
Json load_json_keeping_copies(std::string_view name, const JsonCheck& check, Json fallback,
                              const std::function<void()>& on_damaged = nullptr);

// Saves `bytes` to `path` (Windows form) atomically: "<path>.tmp" written and flushed, then
// moved over `path`. A stale "<path>.tmp" (or a link there) is removed first and the new one
// made where nothing is; the move replaces a link at `path`: nothing is written outside. Creates missing
// folders. A damaged file listed for `path` is moved to its ".bad" name first. On failure the file is as it
// was before. Not JSON-specific.
std::expected<void, platform::FileError> save_json(std::string_view path, std::string_view bytes);

// Moves `path` to "<name>.<ms>.bad" (then "<name>.<ms>-1.bad" ... "-99") beside it; never
// replaces a file. The new path, or nothing when it was not moved.
std::optional<std::string> move_aside(std::string_view path);
// The same with the milliseconds given (move_aside passes now_ms()).
std::optional<std::string> move_aside_at(std::string_view path, std::uint64_t ms);

// Removes every entry equal to `path` from the damaged-files list.
void forget_damaged(std::string_view path);
// A copy of the damaged-files list (full paths).
std::vector<std::string> damaged_files();

// Removes the folder and everything under it.
std::expected<void, platform::FileError> remove_dir_tree(std::string_view path);

}  // namespace velmoth
