#include "shelf/browser_entries.hpp"

#include <array>
#include <memory>
#include <thread>

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/com_workers.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "core/store.hpp"
#include "platform/com.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "platform/shell_link.hpp"
#include "platform/shell_notify.hpp"
#include "shelf/app_registry.hpp"
#include "shelf/browser_host.hpp"
#include "shelf/own_folders.hpp"
#include "shelf/voice_notes.hpp"

namespace velmoth::shelf {
namespace {

constexpr std::string_view kBrowserRefused = "Windows would not take the browser entry.";
constexpr std::string_view kVerbRefused = "Windows would not take the right-click entry.";
constexpr std::string_view kForeignShortcut =
    "A Send to shortcut named Larkspan already exists, so Larkspan left it alone.";
constexpr std::string_view kShortcutFailed = "The Send to shortcut could not be written.";
constexpr std::string_view kBrowserHealed = "browser Save to pelto: the host points at this exe";
constexpr std::string_view kRclickHealed = "right-click Save to pelto: the entries point at this exe";
constexpr std::array<std::string_view, 2> kOldShortcuts{"Brisleaf.lnk", "Pelto.lnk"};
// "Secure Preferences" of a browser profile; larger files are not read.
constexpr std::size_t kPreferencesLimit = 64 * 1024 * 1024;

// Runs `work` on a short-lived thread of its own in a single-threaded apartment, joined at once.
// A thread that fails in any other way answers `failed`.
template <class T, class Work>
T on_sta_thread(Work work, T failed) {
  T result = failed;
  std::thread thread([&] {
    const bool com = platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED) >= 0;
    try {
      result = work();
    } catch (...) {
      result = failed;
    }
    if (com) platform::co_uninitialize();
  });
  thread.join();
  return result;
}

struct ShortcutTarget {
  std::string path;
  std::string arguments;
};

// The text of a UTF-16 buffer up to its first zero.
std::string buffer_text(const std::u16string& buffer) {
  return from_utf16_lossy(std::u16string_view(buffer.c_str()));
}

std::optional<ShortcutTarget> read_sendto_shortcut(const std::string& path) {
  return on_sta_thread<std::optional<ShortcutTarget>>(
      [&]() -> std::optional<ShortcutTarget> {
        auto link = platform::ShellLink::create();
        if (!link || link->load(path, platform::kSTGM_READ) < 0) return std::nullopt;
        std::u16string target(1024, u'\0'), args(1024, u'\0');
        if (link->get_path(target, 0) < 0 || link->get_arguments(args) < 0) return std::nullopt;
        return ShortcutTarget{buffer_text(target), buffer_text(args)};
      },
      std::nullopt);
}

bool write_shortcut(const std::string& path, const std::string& exe) {
  return on_sta_thread<bool>(
      [&] {
        auto link = platform::ShellLink::create();
        if (!link) return false;
        const std::u16string target = to_utf16(exe);
        return link->set_path(target) >= 0 && link->set_arguments(u"shelf") >= 0 &&
               link->set_description(u"Save to vask") >= 0 && link->set_icon_location(target, 0) >= 0 &&
               link->set_working_directory(to_utf16(platform::parent_path(exe))) >= 0 &&
               link->save(path) >= 0;
      },
      false);
}

std::optional<std::string> sendto_shortcut_path(std::string_view name) {
  auto folder = shelf::known_folder_path(platform::KnownFolder::SendTo);
  if (!folder) return std::nullopt;
  return platform::join_path(*folder, name);
}

void remove_old_sendto_shortcuts() {
  for (auto name : kOldShortcuts)
    if (is_own_sendto_shortcut(name)) (void)platform::delete_file(*sendto_shortcut_path(name));
}

void notify_associations() {
  platform::sh_change_notify(platform::kSHCNE_ASSOCCHANGED, platform::kSHCNF_IDLIST);
}

// The executable's own path, or the system's text.
std::expected<std::string, std::string> exe_path() {
  std::string exe = platform::own_exe_path();
  if (exe.empty()) return std::unexpected(std::string("The program's own path could not be read."));
  return exe;
}

// The extension probe: true when a profile of Chrome or Edge has the extension, null when none
// has it and a profile could not be read, else false.
Json extension_installed() {
  const auto local = platform::get_env("LOCALAPPDATA");
  if (!local || local->empty()) return nullptr;
  bool unreadable = false;
  const std::string pointer = "/extensions/settings/" + std::string(browser_extension_id());
  for (const char* browser : {"Google\\Chrome\\User Data", "Microsoft\\Edge\\User Data"}) {
    const std::string profiles = platform::join_path(*local, browser);
    auto entries = platform::list_folder(profiles);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      const std::string file =
          platform::join_path(platform::join_path(profiles, entry.name), "Secure Preferences");
      auto text = platform::read_text_file(file, kPreferencesLimit, platform::Links::Follow);
      if (!text) {
        if (text.error().kind != platform::FileErrorKind::NotFound) unreadable = true;
        continue;
      }
      auto parsed = parse_json(*text);
      if (!parsed) {
        unreadable = true;
        continue;
      }
      const Json::json_pointer at(pointer);
      if (parsed->contains(at) && parsed->at(at).is_object()) return true;
    }
  }
  return unreadable ? Json(nullptr) : Json(false);
}

// A reply that answers null when the work holding it is dropped unrun.
struct NullOnDrop {
  ReplyHandle reply;
  ~NullOnDrop() {
    if (reply.pending()) reply.answer_null();
  }
};

}  // namespace

std::string manifest_path(std::string_view base) {
  return platform::join_path(platform::join_path(base, "native"), std::string(kHostName) + ".json");
}

std::string manifest_base() {
  auto local = platform::get_env("LOCALAPPDATA");
  if (!local || local->empty()) local = platform::get_env("TEMP");
  return platform::join_path(local.value_or(""), "VelMoth");
}

std::expected<void, std::string> browser_host_register(const std::string& exe) {
  const std::string manifest = manifest_path(manifest_base());
  if (auto made = platform::create_directories(platform::parent_path(manifest)); !made)
    return std::unexpected(made.error().message);
  const Json content =
      json_object_of({{"name", std::string(kHostName)},
                      {"description", "Larkspan: save a picture from a web page to the vask"},
                      {"path", exe},
                      {"type", "stdio"},
                      {"allowed_origins", Json::array({browser_extension_origin()})}});
  if (auto saved = save_json(manifest, dump_json(content, 2)); !saved)
    return std::unexpected(saved.error().message);
  if (!set_registry_strings(
          {{std::string(kChromeHostKey), "", manifest}, {std::string(kEdgeHostKey), "", manifest}})) {
    browser_host_unregister();
    return std::unexpected(std::string(kBrowserRefused));
  }
  set_app_reg_binary("browser_exe", exe);
  return {};
}

void browser_host_unregister() {
  delete_registry_tree(kChromeHostKey);
  delete_registry_tree(kEdgeHostKey);
  const std::string manifest = manifest_path(manifest_base());
  (void)platform::delete_file(manifest);
  const std::string folder = platform::parent_path(manifest);
  if (auto entries = platform::list_folder(folder); entries && entries->empty())
    (void)platform::remove_tree(folder);
}

std::optional<std::string> heal_browser_host() {
  if (!registry_key_exists(kChromeHostKey) && !registry_key_exists(kEdgeHostKey)) return std::nullopt;
  auto exe = exe_path();
  if (!exe) return std::nullopt;
  if (get_app_reg_binary("browser_exe") == *exe) return std::nullopt;
  (void)browser_host_register(*exe);
  return std::string(kBrowserHealed);
}

bool is_own_sendto_shortcut(std::string_view name) {
  const auto path = sendto_shortcut_path(name);
  if (!path || !platform::path_exists(*path)) return false;
  const auto link = read_sendto_shortcut(*path);
  if (!link) return false;
  return trim_white_space(link->arguments) == "shelf" &&
         ascii_lower(platform::file_name(link->path)).starts_with("velmoth");
}

std::expected<void, std::string> rclick_set_entries(const std::string& exe) {
  const std::string verb(kVerbKey);
  if (!set_registry_strings({{verb, "", "Save to vask"},
                             {verb, "Icon", "\"" + exe + "\",0"},
                             {verb, "MultiSelectModel", "Player"},
                             {verb + "\\command", "", "\"" + exe + "\" shelf \"%1\""}})) {
    delete_registry_tree(kVerbKey);
    return std::unexpected(std::string(kVerbRefused));
  }
  std::optional<std::string> kept;
  if (const auto shortcut = sendto_shortcut_path("Larkspan.lnk")) {
    if (platform::path_exists(*shortcut) && !is_own_sendto_shortcut("Larkspan.lnk"))
      kept = std::string(kForeignShortcut);
    else if (!write_shortcut(*shortcut, exe))
      kept = std::string(kShortcutFailed);
  }
  remove_old_sendto_shortcuts();
  set_app_reg_binary("rclick_exe", exe);
  notify_associations();
  if (kept) return std::unexpected(*kept);
  return {};
}

void rclick_remove_entries() {
  delete_registry_tree(kVerbKey);
  if (is_own_sendto_shortcut("Larkspan.lnk"))
    (void)platform::delete_file(*sendto_shortcut_path("Larkspan.lnk"));
  remove_old_sendto_shortcuts();
  notify_associations();
}

std::optional<std::string> rclick_heal() {
  if (!registry_key_exists(kVerbKey)) return std::nullopt;
  auto exe = exe_path();
  if (!exe) return std::nullopt;
  if (get_app_reg_binary("rclick_exe") == *exe &&
      std::ranges::none_of(kOldShortcuts, [](std::string_view n) { return is_own_sendto_shortcut(n); }))
    return std::nullopt;
  (void)rclick_set_entries(*exe);
  return std::string(kRclickHealed);
}

void install_entry_commands(CommandHandlers& h, SignalSwitch signal_switch) {
  auto switcher = std::make_shared<const SignalSwitch>(std::move(signal_switch));
  h.browser_set = [switcher](Call&, BrowserSetArgs& a) -> Outcome {
    if (!a.on) {
      browser_host_unregister();
      return Answer(Json(nullptr));
    }
    if (*switcher)
      if (auto on = (*switcher)(true); !on) return std::unexpected(on.error());
    auto exe = exe_path();
    if (!exe) return std::unexpected(exe.error());
    if (auto done = browser_host_register(*exe); !done) return std::unexpected(done.error());
    return Answer(Json(nullptr));
  };
  h.browser_state = [](Call& call, BrowserStateArgs&) -> Outcome {
    auto reply = std::make_shared<NullOnDrop>();
    reply->reply = call.take_reply();
    spawn_blocking([reply] {
      reply->reply.answer_json(
          json_object_of({{"on", registry_key_exists(kChromeHostKey) || registry_key_exists(kEdgeHostKey)},
                          {"folder", browser_folder()},
                          {"ext", extension_installed()}}));
    });
    return Answer(Json(nullptr));
  };
  h.browser_pick_folder = [](Call& call, BrowserPickFolderArgs&) -> Outcome {
    auto reply = std::make_shared<NullOnDrop>();
    reply->reply = call.take_reply();
    spawn_blocking([reply] {
      auto chosen = pick_folder("Choose the folder for pictures saved from the browser");
      reply->reply.answer_json(chosen ? Json(*chosen) : Json(nullptr));
    });
    return Answer(Json(nullptr));
  };
  h.browser_open_folder = [](Call& call, BrowserOpenFolderArgs&) -> Outcome {
    const std::string folder = browser_folder();
    (void)platform::create_directories(folder);
    auto reply = std::make_shared<NullOnDrop>();
    reply->reply = call.take_reply();
    (void)com_sta_worker().submit([reply, folder] {
      (void)platform::shell_open(folder);
      reply->reply.answer_null();
    });
    return Answer(Json(nullptr));
  };
  h.rclick_set = [switcher](Call&, RclickSetArgs& a) -> Outcome {
    if (!a.on) {
      rclick_remove_entries();
      return Answer(Json(nullptr));
    }
    if (*switcher)
      if (auto on = (*switcher)(true); !on) return std::unexpected(on.error());
    auto exe = exe_path();
    if (!exe) return std::unexpected(exe.error());
    if (auto done = rclick_set_entries(*exe); !done) return std::unexpected(done.error());
    return Answer(Json(nullptr));
  };
  h.rclick_state = [](Call& call, RclickStateArgs&) -> Outcome {
    auto reply = std::make_shared<NullOnDrop>();
    reply->reply = call.take_reply();
    spawn_blocking([reply] {
      reply->reply.answer_json(json_object_of(
          {{"on", registry_key_exists(kVerbKey)}, {"sendto", is_own_sendto_shortcut("Larkspan.lnk")}}));
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth::shelf
