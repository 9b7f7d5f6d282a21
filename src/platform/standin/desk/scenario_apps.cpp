/*
 * Reads a scenario's apps, shortcuts and virtual desktops from JSON, then puts them on the
 * simulated machine. Reading stops at the first bad member and returns its reason; nullopt means
 * success. Apps and shortcuts wait in the ScenarioApps until it is applied, while desktops are
 * also written into the caller's registry JSON, so that section has to be seeded after this read.
 * Applying hands the app list to the Applications folder and writes the shortcuts as .lnk files,
 * leaving existing files alone.
 */
#include "platform/standin/desk/scenario_apps.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/apps_folder_control.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/lnk_format.hpp"

namespace velmoth::platform::desk {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxDesktops = 32;
constexpr std::size_t kMaxEntries = 10'000;

// Returns the reason for a failure, nullopt when all is well. An absent optional member leaves
// `out` as it was, so the caller's default survives.
std::optional<std::string> text(const Json& obj, const char* name, std::string& out, const std::string& at,
                                bool required) {
  const auto it = obj.find(name);
  if (it == obj.end())
    return required ? std::optional<std::string>(at + "." + name + " is missing") : std::nullopt;
  if (!it->is_string()) return at + "." + name + " is not text";
  out = it->get<std::string>();
  return std::nullopt;
}

// Any name other than "common" and "pinned" gives the user's own Programs folder. An unset or
// empty environment variable gives nullopt.
std::optional<std::string> folder_of(const std::string& which) {
  const char* variable = which == "common" ? "ProgramData" : "APPDATA";
  const char* sub = which == "pinned" ? "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar"
                                      : "Microsoft\\Windows\\Start Menu\\Programs";
  const auto root = get_env(variable);
  if (!root || root->empty()) return std::nullopt;
  return join_path(*root, sub);
}

// Explorer's id of desktop `i`: a made-up GUID in its stored byte order.
std::string desktop_id_hex(std::size_t i) {
  return fmt::format("7c1d2e3f4a5b4c6d8e9fa0b1c2d3{:04x}", static_cast<unsigned>(i));
}

// The first three GUID groups are stored little-endian, so their bytes are reversed; the last
// eight keep their order. Desktop 1 becomes {3F2E1D7C-5B4A-6D4C-8E9F-A0B1C2D30001}.
std::string guid_text_of_hex(const std::string& hex) {
  auto byte = [&](int i) { return hex.substr(static_cast<std::size_t>(i) * 2, 2); };
  std::string t = "{" + byte(3) + byte(2) + byte(1) + byte(0) + "-" + byte(5) + byte(4) + "-" + byte(7) +
                  byte(6) + "-" + byte(8) + byte(9) + "-";
  for (int i = 10; i < 16; ++i) t += byte(i);
  t += "}";
  for (char& c : t) c = ascii_upper(c);
  return t;
}

}  // namespace

// On failure `out` may already hold the entries read before the bad one. An absent section leaves
// its fields untouched.
std::optional<std::string> read_scenario_apps(const Json& j, ScenarioApps& out, Json& registry) {
  if (auto it = j.find("apps"); it != j.end()) {
    if (!it->is_array() || it->size() > kMaxEntries) return std::string("apps is not a list");
    for (std::size_t i = 0; i < it->size(); ++i) {
      const Json& a = (*it)[i];
      const std::string at = "apps[" + std::to_string(i) + "]";
      if (!a.is_object()) return at + " is not an object";
      std::string id, name;
      if (auto e = text(a, "id", id, at, true)) return e;
      if (auto e = text(a, "name", name, at, true)) return e;
      out.items.push_back({to_utf16(id), u"", to_utf16(name)});
    }
  }
  if (auto it = j.find("shortcuts"); it != j.end()) {
    if (!it->is_array() || it->size() > kMaxEntries) return std::string("shortcuts is not a list");
    for (std::size_t i = 0; i < it->size(); ++i) {
      const Json& s = (*it)[i];
      const std::string at = "shortcuts[" + std::to_string(i) + "]";
      if (!s.is_object()) return at + " is not an object";
      ScenarioShortcut sc;
      // The list runs all five reads, left to right, before the loop looks at them, so the
      // reported reason is that of the first failing member in this order.
      for (auto e : {text(s, "folder", sc.folder, at, true), text(s, "path", sc.path, at, true),
                     text(s, "target", sc.target, at, false), text(s, "args", sc.args, at, false),
                     text(s, "aumid", sc.aumid, at, false)})
        if (e) return e;
      if (sc.folder != "common" && sc.folder != "programs" && sc.folder != "pinned")
        return at + ".folder is not one of common, programs, pinned";
      // Keeps the file below its folder once the two are joined. Two dots anywhere are refused,
      // even inside a name such as "a..b.lnk".
      if (sc.path.empty() || sc.path.find("..") != std::string::npos || is_absolute_path(sc.path))
        return at + ".path is not a path below its folder";
      out.shortcuts.push_back(std::move(sc));
    }
  }
  if (auto it = j.find("desktops"); it != j.end()) {
    if (!it->is_object()) return std::string("desktops is not an object");
    const auto count = it->find("count");
    if (count == it->end() || !count->is_number_unsigned() || count->get<std::size_t>() < 1 ||
        count->get<std::size_t>() > kMaxDesktops)
      return std::string("desktops.count is not a number from 1 to 32");
    out.desktops = count->get<std::size_t>();
    if (auto cur = it->find("current"); cur != it->end()) {
      // The index is zero-based: with a count of 3, 0 to 2 are accepted.
      if (!cur->is_number_unsigned() || cur->get<std::size_t>() >= out.desktops)
        return std::string("desktops.current is not one of the desktops");
      out.current_desktop = cur->get<std::size_t>();
    }
    if (auto names = it->find("names"); names != it->end()) {
      // There may be fewer names than desktops; names go to the desktops in order and the rest
      // stay unnamed.
      if (!names->is_array() || names->size() > out.desktops)
        return std::string("desktops.names is not a list");
      for (const auto& n : *names) {
        if (!n.is_string()) return std::string("desktops.names holds something other than text");
        out.desktop_names.push_back(n.get<std::string>());
      }
    }
    // Explorer's values for them, seeded with the scenario's registry section.
    if (!registry.is_object()) registry = Json::object();
    std::string ids;
    // Each id is 32 hex digits, so the ids join without separators: three desktops give 96 digits,
    // or 48 bytes.
    for (std::size_t i = 0; i < out.desktops; ++i) ids += desktop_id_hex(i);
    // An ordered_json object keeps its members in a vector, so adding another registry key can
    // invalidate this reference. Finish with `key` before the loop below adds the per-desktop
    // keys.
    Json& key = registry["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops"];
    key["VirtualDesktopIDs"] = {{"binary", ids}};
    key["CurrentVirtualDesktop"] = {{"binary", desktop_id_hex(out.current_desktop)}};
    for (std::size_t i = 0; i < out.desktop_names.size(); ++i)
      registry["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops\\Desktops\\" +
               guid_text_of_hex(desktop_id_hex(i))]["Name"] = out.desktop_names[i];
  }
  return std::nullopt;
}

void apply_scenario_apps(const ScenarioApps& apps) {
  standin::set_apps_folder_items(apps.items);
  for (const auto& s : apps.shortcuts) {
    // A shortcut whose folder can't be resolved is skipped, and one that isn't written doesn't
    // stop the others.
    if (const auto folder = folder_of(s.folder))
      (void)lay_out_shortcut(join_path(*folder, s.path), s.target, s.args, s.aumid);
  }
}

bool lay_out_machine_file(const std::string& path, std::string_view bytes) {
  // An existing file wins, so applying a scenario again keeps changes made to it since. False
  // therefore means either that the file was there or that the write failed.
  if (path_exists(path)) return false;
  (void)create_directories(parent_path(path));
  return standin::write_host_file(to_host_path(path), bytes).has_value();
}

bool lay_out_shortcut(const std::string& path, std::string_view target, std::string_view args,
                      std::string_view aumid) {
  lnk::LinkData link;
  link.target = to_utf16(target);
  link.arguments = to_utf16(args);
  // Without an aumid the link carries no such property at all, rather than an empty one.
  if (!aumid.empty()) link.set_property(lnk::app_user_model_id_key(), {lnk::kVtLpwstr, to_utf16(aumid), 0});
  const auto bytes = lnk::write(link);
  return lay_out_machine_file(path,
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace velmoth::platform::desk
