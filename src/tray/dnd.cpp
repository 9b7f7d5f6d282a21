/*
 * Turns Windows' Do Not Disturb on for the application's quiet mode and gives it back afterwards,
 * without overriding a choice the user made in Windows. What is held lives in memory as a DndHold
 * and on disk as a marker file. hold_dnd creates both, release_dnd undoes them, and a marker left
 * by a run that did not finish is settled by run_dnd_recovery. Each change of the Windows profile
 * is confirmed by reading the mode back, as a successful call alone is not taken as proof.
 */
#include "tray/dnd.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "core/com_workers.hpp"
#include "core/config.hpp"
#include "core/data_folder.hpp"
#include "core/store.hpp"
#include "core/windows_build.hpp"
#include "platform/files.hpp"
#include "platform/notification_mode.hpp"

namespace velmoth {
namespace {

constexpr std::uint32_t kFirstReadableBuild = 22621;
// The order matters: set_quiet_profile takes an index, and the callers here pass 0 to turn Do Not
// Disturb off and 1 for priority only.
constexpr const char* kProfiles[] = {"Microsoft.QuietHoursProfile.Unrestricted",
                                     "Microsoft.QuietHoursProfile.PriorityOnly",
                                     "Microsoft.QuietHoursProfile.AlarmsOnly"};

std::optional<std::uint32_t> profile_mode(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s == "off") return kDndOff;
  if (s == "priority") return kDndPriority;
  if (s == "alarms") return kDndAlarms;
  return std::nullopt;
}

struct Marker {
  std::uint32_t mode = kDndPriority;
  std::uint32_t build = 0;
};

// A missing field, an unknown profile word or a build that is not an unsigned number gives none,
// and dnd_task then deletes the marker.
std::optional<Marker> read_marker(const std::string& text) {
  auto json = parse_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto profile = json->find("profile");
  const auto build = json->find("build");
  if (profile == json->end() || build == json->end()) return std::nullopt;
  const auto mode = profile_mode(*profile);
  if (!mode || !build->is_number_unsigned()) return std::nullopt;
  return Marker{*mode, static_cast<std::uint32_t>(build->get<std::uint64_t>())};
}

const char* word_of(std::uint32_t mode) {
  switch (mode) {
    case kDndPriority: return "priority";
    case kDndAlarms: return "alarms";
    default: return "off";
  }
}

}  // namespace

// Guards the hold and the marker file together. The mutex is not recursive and release_dnd does
// not take it, so callers of release_dnd must already hold it.
std::mutex& dnd_state_lock() {
  static std::mutex m;
  return m;
}

DndHold& dnd_hold() {
  static DndHold h;
  return h;
}

// Asked before turning Do Not Disturb on and before recovery touches it; on other builds both
// refuse.
bool verified_dnd_build(std::uint32_t build) { return build == 26300; }

std::string dnd_marker_path() { return data_file("dnd-held.json"); }

// The profile is fixed because hold_dnd sets no other. The build is stored so that recovery can
// tell a marker written under a different Windows build.
bool write_dnd_marker(const std::string& path, std::uint32_t build) {
  Json m = Json::object();
  m["profile"] = "priority";
  m["at"] = now_secs();
  m["build"] = build;
  return save_json(path, dump_json(m)).has_value();
}

void delete_dnd_marker(const std::string& path) { (void)platform::delete_file(path); }

std::expected<std::uint32_t, std::string> read_dnd_mode() {
  if (windows_build() < kFirstReadableBuild)
    return std::unexpected(std::string("Do Not Disturb cannot be read before Windows 11 22H2"));
  auto mode = platform::get_notification_mode();
  if (!mode) return std::unexpected(mode.error());
  // A mode other than priority or alarms counts as off. A failed read is an error instead, and
  // callers must not treat it as off.
  return *mode == platform::kTOAST_MODE_PRIORITY_ONLY || *mode == platform::kTOAST_MODE_ALARMS_ONLY ? *mode
                                                                                                    : kDndOff;
}

std::expected<void, std::string> set_quiet_profile(int index) {
  return platform::set_quiet_hours_profile(kProfiles[index]);
}

std::string dnd_state_word() {
  const auto mode = read_dnd_mode();
  return mode ? word_of(*mode) : "unknown";
}

DndOutcome release_dnd(DndHold& hold, const std::string& marker) {
  // The hold is cleared first, so it is gone whichever way this returns. When Windows does not
  // follow, the marker stays, and the next start tries again.
  const DndHold was = std::exchange(hold, DndHold{});
  if (!was.held) return {"none", ""};
  const DndOutcome kept{"not-followed", "Windows kept Do Not Disturb on. Turn it off in Windows."};
  // A readable mode that differs from the held one is the user's doing: held priority, now alarms,
  // is left alone. An unreadable mode does not stop the attempt to restore.
  if (auto mode = read_dnd_mode(); mode && *mode != was.mode) {
    delete_dnd_marker(marker);
    return {"user-changed", "You changed Do Not Disturb in Windows, so Larkspan left it as you set it."};
  }
  if (!set_quiet_profile(0)) return kept;
  if (auto mode = read_dnd_mode(); mode && *mode == kDndOff) {
    delete_dnd_marker(marker);
    return {"restored", ""};
  }
  return kept;
}

// Settles a marker found at start; none means there was no marker. The marker is removed when it
// is unusable or no longer matches Windows, and kept when the state cannot be judged or changed,
// so that a later start can retry.
std::optional<DndOutcome> dnd_task(bool focus) {
  std::lock_guard lock(dnd_state_lock());
  const std::uint32_t build = windows_build();
  const std::string path = dnd_marker_path();
  const auto text = platform::read_file(path, kMaxDndMarkerBytes);
  // Just a missing file counts as no marker. Any other read error falls through and is handled
  // like an unreadable marker.
  if (!text && text.error().kind == platform::FileErrorKind::NotFound) return std::nullopt;
  const auto marker = text ? read_marker(*text) : std::nullopt;
  if (!marker) {
    delete_dnd_marker(path);
    return DndOutcome{"marker-ignored", "marker unreadable, removed"};
  }
  if (marker->build != build) {
    delete_dnd_marker(path);
    return DndOutcome{"marker-ignored", "marker from another Windows build, removed"};
  }
  if (build == 0 || !verified_dnd_build(build))
    return DndOutcome{"refused", "build not verified, marker kept"};
  const auto mode = read_dnd_mode();
  if (!mode) return DndOutcome{"unreadable", "Windows state unreadable, marker kept"};
  if (*mode != marker->mode) {
    delete_dnd_marker(path);
    return DndOutcome{"user-changed", "Do Not Disturb no longer as set, marker removed"};
  }
  // Quiet mode is still on, so this run takes over the hold, and a later hold_dnd(false) can
  // release it. The marker stays for as long as the hold does.
  if (focus) {
    dnd_hold() = DndHold{true, *mode};
    return DndOutcome{"set", "Quiet is on, still holding Do Not Disturb"};
  }
  if (set_quiet_profile(0)) {
    if (auto again = read_dnd_mode(); again && *again == kDndOff) {
      delete_dnd_marker(path);
      return DndOutcome{"restored", "Do Not Disturb restored after the last run ended"};
    }
  }
  return DndOutcome{"not-followed", "Windows kept Do Not Disturb on, marker kept"};
}

// Returns the outcome's code and note along with the mode read from Windows afterwards, once the
// lock is released. Turning on goes through checks in order, and the first that applies decides
// the answer. Turning off is left to release_dnd, which answers "none" when nothing is held.
Json hold_dnd(bool on) {
  DndOutcome out;
  {
    std::lock_guard lock(dnd_state_lock());
    const std::string path = dnd_marker_path();
    if (!on) {
      out = release_dnd(dnd_hold(), path);
    } else {
      const std::uint32_t build = windows_build();
      const DndOutcome not_followed{
          "not-followed",
          "Windows did not turn Do Not Disturb on. Notifications from other apps still show."};
      if (dnd_hold().held) {
        out = {"set", "Windows Do Not Disturb is on"};
      } else if (build == 0 || !verified_dnd_build(build)) {
        out = {"refused",
               "This Windows version is not one Larkspan was checked on, so it did not touch Do Not Disturb. "
               "Turn it "
               "on in Windows."};
      } else if (auto mode = read_dnd_mode(); !mode) {
        out = {"unreadable", "Windows would not say if Do Not Disturb is on, so Larkspan left it alone."};
      } else if (*mode != kDndOff) {
        out = {"already", "Do Not Disturb was already on in Windows. Larkspan leaves it as it is."};
      } else if (!set_quiet_profile(1)) {
        out = not_followed;
      } else if (auto again = read_dnd_mode(); !again || *again != kDndPriority) {
        out = not_followed;
      } else {
        // The hold must be set before the marker is written: release_dnd does nothing without a
        // hold, so the failure branch below could not give Do Not Disturb back.
        dnd_hold() = DndHold{true, kDndPriority};
        if (write_dnd_marker(path, build)) {
          out = {"set", "Windows Do Not Disturb is on"};
        } else {
          // Without its marker a crash would leave Do Not Disturb on for good: give it back now.
          const DndOutcome released = release_dnd(dnd_hold(), path);
          log_line("dnd: the marker could not be written, Do Not Disturb given back (" + released.code + ")");
          out = {"not-followed",
                 "Larkspan could not note that it turned Do Not Disturb on, so it turned it off again."};
        }
      }
    }
  }
  Json reply = Json::object();
  reply["state"] = out.code;
  reply["note"] = out.note;
  reply["windows"] = dnd_state_word();
  return reply;
}

void run_dnd_recovery() {
  // Stays false when the configuration is unreadable or has no boolean "focus", so a left-over
  // hold is then released rather than resumed.
  bool focus = false;
  if (auto config = read_prefs_config(config_path()); config && config->is_object()) {
    const auto it = config->find("focus");
    focus = it != config->end() && it->is_boolean() && it->get<bool>();
  }
  const auto outcome = com_mta_wait([focus] { return dnd_task(focus); });
  // Two layers can be empty: the outer when the wait brought no result, the inner when there was
  // no marker.
  if (!outcome || !*outcome) return;
  log_line(fmt::format("dnd: left-over marker: {} ({})", (*outcome)->code, (*outcome)->note));
}

// The first check avoids using the worker when nothing is held. Its lock must end before the wait,
// because the worker's task takes the same mutex and would otherwise be blocked until the bound
// ran out. If the release does not get done in time, the marker remains for the next start.
void restore_dnd_at_exit(std::uint32_t bound_ms) {
  {
    std::lock_guard lock(dnd_state_lock());
    if (!dnd_hold().held) return;
  }
  (void)com_wait_for(
      com_mta_worker(),
      [] {
        std::lock_guard lock(dnd_state_lock());
        return release_dnd(dnd_hold(), dnd_marker_path());
      },
      std::chrono::milliseconds(bound_ms));
}

}  // namespace velmoth
