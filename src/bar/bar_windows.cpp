/*
 * Keeps a dock window on each further monitor, and if wanted a top strip there too, in step with
 * the attached monitors and the settings. A pass compares the wanted windows with a copy of the
 * registry, rewrites the entries under the registry's lock, then closes and builds windows outside
 * it and has the bars placed again. Labels derived from the device names tie monitor, entry and
 * window together. Two atomic flags keep passes from overlapping and turn a trigger that arrives
 * during one into another round.
 */
#include "bar/bar_windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "bar/strips.hpp"
#include "bar/taskbar.hpp"
#include "core/core_services.hpp"
#include "core/log.hpp"
#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

// The hyphen keeps the main dock window, labelled `bar`, from counting as a further dock.
constexpr std::string_view kBarPrefix = "bar-";
constexpr std::string_view kTopPrefix = "top-";

bool is_top_label(std::string_view label) { return label.starts_with(kTopPrefix); }
bool is_bar_label(std::string_view label) { return label.starts_with(kBarPrefix); }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A window that should exist.
struct Wanted {
  std::string label;
  std::string device;
  platform::Rect monitor{};
  bool primary = false;
};

std::vector<Wanted> wanted_windows(Bars& bars, const std::vector<MonitorRecord>& monitors) {
  std::vector<Wanted> wanted;
  // Without core services (a bare test set-up) every switch reads as off.
  const bool multi = bars.services != nullptr && bars.services->prefs.on(Pref::multiBar);
  // With the switch off nothing is wanted, so the pass removes every window still in the registry.
  if (!multi) return wanted;
  for (const auto& m : monitors)
    if (!m.primary) wanted.push_back({bar_label(m.device), m.device, m.monitor, m.primary});
  if (bars.services->prefs.on(Pref::topAll) && bars.vask.on.load()) {
    // The count is taken before the loop, which appends to the vector it reads; without it the new
    // top strips would be visited as docks.
    const std::size_t docks = wanted.size();
    for (std::size_t i = 0; i < docks; ++i) {
      Wanted top = wanted[i];
      top.label = top_label(top.label);
      wanted.push_back(std::move(top));
    }
  }
  return wanted;
}

std::size_t count_docks(const std::vector<BarEntry>& entries) {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](const BarEntry& e) { return is_bar_label(e.label); }));
}

ExtraWindowSpec extra_window_spec(const std::string& label) {
  if (is_top_label(label)) return {label, "top.html", "Velmoth top", 600, 44};
  return {label, "index.html", "Velmoth", 400, 70};
}

// Builds the window of a new entry and moves it onto its monitor; false when it was not built
// (its entry is gone again).
bool build_window(Bars& bars, const Wanted& w) {
  // Check and insertion share one lock, so a label is never entered twice here. A label already
  // present returns before `Forget` exists, which leaves the other entry alone.
  const bool added = bars.registry.with([&](std::vector<BarEntry>& entries) {
    if (std::any_of(entries.begin(), entries.end(), [&](const BarEntry& e) { return e.label == w.label; }))
      return false;
    BarEntry entry;
    entry.label = w.label;
    entry.device = w.device;
    entry.monitor = w.monitor;
    entry.primary = w.primary;
    entry.edge = static_cast<std::uint8_t>(is_top_label(w.label) ? Edge::top : Edge::bottom);
    entries.push_back(std::move(entry));
    return true;
  });
  if (!added) return false;

  // The entry goes again unless the window is built, also when the build ends by a panic.
  bool keep = false;
  struct Forget {
    Bars& bars;
    const std::string& label;
    const bool& keep;
    ~Forget() {
      if (keep) return;
      bars.registry.with([&](std::vector<BarEntry>& entries) {
        std::erase_if(entries, [&](const BarEntry& e) { return e.label == label; });
      });
    }
  } forget{bars, w.label, keep};

  // No shell attached yet counts as a shell not ready for the window.
  auto built = bars.shell
                   ? bars.shell->build_extra_window(extra_window_spec(w.label))
                   : std::expected<void, WindowBuildError>(std::unexpected(WindowBuildError{true, {}}));
  if (!built) {
    if (built.error().not_ready) {
      // Only a shell that is not ready asks for a retry; other failures are just logged. Either
      // way the entry goes, so the next pass finds the label missing and builds it again.
      bars.sync_retry.store(true);
    } else {
      log_line(fmt::format("{} window failed: {}", w.label, built.error().text));
    }
    return false;
  }
  keep = true;
  // Opening on its own monitor gives the page that monitor's scale; it stays hidden until the
  // page places it.
  if (auto handle = bars.shell->native_handle(w.label))
    (void)platform::set_window_pos(
        *handle, 0, w.monitor.left, w.monitor.top, 0, 0,
        platform::kSWP_NOSIZE | platform::kSWP_NOZORDER | platform::kSWP_NOACTIVATE);
  return true;
}

void remove_window(Bars& bars, const BarEntry& entry) {
  // The app bar is removed while the window still exists, hence before the close below. A handle
  // of 0 means there is none to remove.
  if (entry.window != 0) appbar_remove(entry.window);
  if (bars.neighbours.drop_hit_regions) bars.neighbours.drop_hit_regions(entry.label);
  if (bars.shell) (void)bars.shell->close_window(entry.label);
}

// One pass of the sync.
void sync_pass(Bars& bars) {
  const auto wanted = wanted_windows(bars, monitor_records());
  const auto before = bars.registry.copy();
  const std::size_t docks_before = count_docks(before);

  std::set<std::string, std::less<>> wanted_labels;
  for (const auto& w : wanted) wanted_labels.insert(w.label);
  std::vector<const Wanted*> fresh;
  std::vector<const Wanted*> changed;
  for (const auto& w : wanted) {
    auto it =
        std::find_if(before.begin(), before.end(), [&](const BarEntry& e) { return e.label == w.label; });
    if (it == before.end()) {
      fresh.push_back(&w);
    } else if (it->monitor != w.monitor) {
      changed.push_back(&w);
    }
  }

  // The removed entries are taken out under the lock, with the window handle placement gave them.
  std::vector<BarEntry> removed = bars.registry.with([&](std::vector<BarEntry>& entries) {
    // Labels are looked up afresh because the registry may have changed since `before` was copied.
    // Fields not rewritten here, such as `window` and `hidden`, survive.
    for (const Wanted* w : changed) {
      for (auto& e : entries) {
        if (e.label != w->label) continue;
        e.device = w->device;
        e.monitor = w->monitor;
        e.primary = w->primary;
      }
    }
    std::vector<BarEntry> gone;
    std::vector<BarEntry> kept;
    for (auto& e : entries) (wanted_labels.contains(e.label) ? kept : gone).push_back(std::move(e));
    entries = std::move(kept);
    return gone;
  });

  for (const auto& entry : removed) remove_window(bars, entry);
  bool built = false;
  // The call stands left of `||` so that each fresh window is attempted; the other way round, the
  // first success would skip the rest.
  for (const Wanted* w : fresh) built = build_window(bars, *w) || built;

  if (changed.empty() && !built && removed.empty()) return;
  place_extra_bars(bars, true);
  hide_secondary_taskbars(bars);
  place_top_strip(bars);

  const auto after = bars.registry.copy();
  // A moved monitor or a new top strip alone leaves the docks as they were and needs no new list.
  // One dock replaced by another keeps the count equal, but `removed` is then not empty and the
  // list is sent.
  if (count_docks(after) == docks_before && removed.empty()) return;
  if (!bars.neighbours.window_lists || bars.services == nullptr) return;
  std::vector<std::string> devices;
  for (const auto& e : after)
    if (is_bar_label(e.label)) devices.push_back(e.device);
  const auto lists = bars.neighbours.window_lists(devices);
  if (!lists.empty()) bars.services->events.emit_to("bar", "windows", lists.front());
}

// Clears the running flag when a pass ends, also when it ends by a panic.
class RunningFlag {
 public:
  // Expects the flag to be set already by the caller's exchange; it only clears it.
  explicit RunningFlag(std::atomic<bool>& flag) : flag_(flag) {}
  ~RunningFlag() { flag_.store(false); }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

// Digits alone are used when there are some: `\\.\DISPLAY2` gives `bar-2`. A name without digits
// falls back to its ASCII letters, so `Left` gives `bar-Left`.
std::string bar_label(std::string_view device) {
  std::string tail;
  for (char c : device)
    if (ascii_digit(c)) tail.push_back(c);
  if (tail.empty())
    for (char c : device)
      if (ascii_alnum(c)) tail.push_back(c);
  return std::string(kBarPrefix) + tail;
}

std::string top_label(std::string_view bar_label) {
  std::string out;
  for (std::size_t i = 0; i < bar_label.size();) {
    if (bar_label.substr(i).starts_with(kBarPrefix)) {
      out += kTopPrefix;
      i += kBarPrefix.size();
    } else {
      out.push_back(bar_label[i++]);
    }
  }
  return out;
}

// A monitor whose details cannot be read is left out, so a sync pass treats it as detached.
std::vector<MonitorRecord> monitor_records() {
  std::vector<MonitorRecord> out;
  for (const auto monitor : platform::enum_display_monitors()) {
    const auto info = platform::get_monitor_info(monitor);
    if (!info) continue;
    out.push_back({info->device, info->monitor, (info->flags & platform::kMONITORINFOF_PRIMARY) != 0});
  }
  return out;
}

void create_bar_windows(Bars& bars) {
  // Set before the exchange: in the reverse order the running sync could make its last check in
  // between, and this trigger would be lost.
  bars.sync_pending.store(true);
  if (bars.sync_running.exchange(true)) return;  // the running sync passes once more
  do {
    RunningFlag running(bars.sync_running);
    // Cleared before the pass reads the monitors, so a trigger during the pass sets it again and
    // brings another round.
    bars.sync_pending.store(false);
    sync_pass(bars);
    // A trigger that came after the running flag was cleared runs its own sync; the
    // exchange keeps two from running at once.
  } while (bars.sync_pending.load() && !bars.sync_running.exchange(true));
}

void start_bar_windows_sync(Bars& bars) {
  if (!bars.shell) return;
  // The task holds a shared pointer, so `bars` outlives the caller; it must therefore be owned by
  // one.
  bars.shell->spawn([self = bars.shared_from_this()] { create_bar_windows(*self); });
}

std::vector<BarWindowView> bar_windows(Bars& bars) {
  return bars.registry.with([](const std::vector<BarEntry>& entries) {
    std::vector<BarWindowView> out;
    for (const auto& e : entries)
      if (!is_top_label(e.label)) out.push_back({e.label, e.device, e.hidden});
    return out;
  });
}

void hide_secondary_taskbars(Bars& bars) {
  std::vector<std::string> devices;
  // Unless all three conditions hold, the list handed on stays empty.
  if (guard_alive(bars) && platform::path_exists(taskbar_before_path()) && taskbar_wanted_hidden().load()) {
    for (const auto& dock : bar_windows(bars)) devices.push_back(dock.device);
  }
  show_secondary_taskbars(devices);
}

}  // namespace velmoth
