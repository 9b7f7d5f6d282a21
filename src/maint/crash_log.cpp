/*
 * Turns a panic into one line of a log file by putting a hook in front of the one installed
 * before.
 */
#include "maint/crash_log.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"

namespace velmoth {

std::string crash_line(std::uint64_t time, const PanicInfo& info) {
  std::string_view file = info.file;
  if (const auto cut = file.find_last_of("/\\"); cut != std::string_view::npos) file.remove_prefix(cut + 1);
  // Cut as whole code points, so the shortening cannot split a UTF-8 sequence.
  std::u32string message = to_utf32(info.message);
  if (message.size() > 80) message.resize(80);
  for (char32_t& c : message)
    if (c == U'\n' || c == U'\r') c = U' ';
  return fmt::format("{} panic thread={} at {}:{}: {}", time, info.thread, file, info.line,
                     from_utf32(message));
}

void install_panic_hook_at(std::string path) {
  PanicHook previous = take_panic_hook();
  // The hook owns its copy of the path, so a panic looks up no folder. The line is written first,
  // in case the earlier hook does not return.
  set_panic_hook([path = std::move(path), previous = std::move(previous)](const PanicInfo& info) {
    append_log(path, crash_line(now_secs(), info));
    if (previous) previous(info);
  });
  install_terminate_panic();
}

void install_panic_hook() { install_panic_hook_at(data_file("crash.log")); }

}  // namespace velmoth
