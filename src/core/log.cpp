/*
 * Appends lines to log files and rolls a file over once it has grown past a limit. Program
 * messages pass through append_program_log(), which adds a time and caps the length; append_log()
 * writes the given text to the given path unchanged. Both check the size before writing, so a file
 * may exceed the limit by its last line. Write failures are ignored.
 */
#include "core/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>

#include "base/clock.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"

namespace velmoth {
namespace {

bool past_limit(std::string_view path) {
  auto info = platform::file_info(path);
  return info && !info->is_folder && info->size > kLogLimitBytes;
}

// "crash.log" -> "crash.log.old"; a name with another extension has it replaced, a name
// without one gets it added.
std::string rolled_name(std::string_view path) {
  const std::string name = platform::file_name(path);
  std::string stem = name;
  // The dot must not be the first character: a name like ".log" would otherwise leave an empty
  // stem.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) stem = name.substr(0, dot);
  const std::string folder = platform::parent_path(path);
  return platform::join_path(folder, stem + ".log.old");
}

// At most kLogLineLimitBytes of the message, cut on a character boundary and marked.
std::string capped(std::string_view text) {
  if (text.size() <= kLogLineLimitBytes) return std::string(text);
  // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut would split
  // a character, so it moves back to that character's first byte. The marker is added on top of
  // the limit.
  std::size_t cut = kLogLineLimitBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + std::string(kLogCutMarker);
}

// The sink install_program_log puts in place.
void append_program_log(std::string_view text) {
  const std::string path = data_file("velmoth.log");
  // The move replaces an earlier rolled file, so one old generation is kept. If it fails, the line
  // is still appended to the current file.
  if (past_limit(path)) (void)platform::move_file_replace(path, rolled_name(path));
  (void)platform::append_file(path, fmt::format("{} {}\n", now_secs(), capped(text)));
}

}  // namespace

void install_program_log() { set_log_sink(&append_program_log); }

void append_log(std::string_view path, std::string_view text) {
  if (past_limit(path)) (void)platform::move_file_replace(path, rolled_name(path));
  (void)platform::append_file(path, fmt::format("{}\n", text));
}

void log_once_uptime(std::string_view name) {
  static std::mutex mutex;
  // The transparent comparison lets contains() search by string_view without building a string.
  static std::set<std::string, std::less<>> seen;
  std::lock_guard lock(mutex);  // held across the write: lines appear in first-seen order
  if (seen.contains(name)) return;
  seen.emplace(name);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto self = platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false,
                                                 platform::current_process_id());
  const auto created = self ? platform::get_process_creation_ms(*self) : std::nullopt;
  // Falls back to 0 when the creation time cannot be read or lies after now, as when the system
  // clock was set back.
  const std::int64_t elapsed = created && *created <= now ? now - *created : 0;
  log_line(fmt::format("start: {} {} ms after process start", name, elapsed));
}

}  // namespace velmoth
