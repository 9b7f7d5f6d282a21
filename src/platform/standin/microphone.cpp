// The machine's microphone setting (microphone_control.hpp): one word in the machine folder,
// and the running program's watcher that carries a change to its web views.
#include <mutex>

#include "base/text.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"
#include "platform/standin/microphone_control.hpp"

namespace velmoth::platform::standin {
namespace {

std::string microphone_path() { return machine_folder() + "/microphone"; }

struct Watcher {
  std::mutex mutex;
  MicrophoneWatch watch;
};
Watcher& watcher() {
  static Watcher w;
  return w;
}

// The watcher's answer to `change`; nothing to do without one. The watcher is called outside
// the lock (it waits for the web-view host's loop), on a copy kept alive for the call.
std::expected<void, std::string> tell(const MicrophoneChange& change, bool needs_one) {
  MicrophoneWatch watch;
  {
    std::lock_guard lock(watcher().mutex);
    watch = watcher().watch;
  }
  if (!watch) {
    if (needs_one) return std::unexpected("no running program's web views to tell");
    return {};
  }
  return watch(change);
}

}  // namespace

std::string_view microphone_word(Microphone m) {
  switch (m) {
    case Microphone::absent: return "absent";
    case Microphone::denied: return "denied";
    case Microphone::present: break;
  }
  return "present";
}

std::optional<Microphone> microphone_of(std::string_view word) {
  for (const Microphone m : {Microphone::present, Microphone::absent, Microphone::denied})
    if (word == microphone_word(m)) return m;
  return std::nullopt;
}

Microphone microphone() {
  const auto read = read_machine_file(microphone_path(), 64);
  if (!read || !*read) return Microphone::present;
  return microphone_of(trim_white_space(**read)).value_or(Microphone::present);
}

void set_microphone_watch(MicrophoneWatch watch) {
  std::lock_guard lock(watcher().mutex);
  watcher().watch = std::move(watch);
}

std::expected<void, std::string> set_microphone(Microphone m) {
  // Pulling the microphone out ends what it captures, as an unplug does.
  const bool pulled_out = m == Microphone::absent && microphone() != Microphone::absent;
  if (auto written = write_machine_file(microphone_path(), std::string(microphone_word(m)) + "\n"); !written)
    return std::unexpected(written.error().text());
  return tell({.now = m, .unplugged = pulled_out}, false);
}

std::expected<void, std::string> unplug_microphone() {
  return tell({.now = microphone(), .unplugged = true}, true);
}

}  // namespace velmoth::platform::standin
