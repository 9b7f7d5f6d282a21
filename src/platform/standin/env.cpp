/*
 * Gives the program a Windows-like environment on a POSIX host: it fills in or converts a fixed
 * set of variables and answers look-ups from the process environment. The set-up runs through
 * init_environment or lazily at the first get_env, and writes its results back with setenv, so
 * later reads need no conversion table.
 */
#include "platform/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"

namespace velmoth::platform {
namespace {

// setenv/getenv are not safe against each other; every access from the program goes here.
std::recursive_mutex& env_mutex() {
  // Recursive because init_unlocked runs under this lock and calls raw_env, which takes it again.
  static std::recursive_mutex m;
  return m;
}
std::once_flag g_init_once;

std::string host_home() {
  // An empty HOME counts as unset; the password database comes next and "/" last.
  if (auto v = standin::raw_env("HOME"); v && !v->empty()) return *v;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// An empty or relative value yields the fallback, so XDG_CONFIG_HOME=conf still gives
// home/.config.
std::string host_or(const char* name, const std::string& fallback) {
  auto v = standin::raw_env(name);
  return v && !v->empty() && (*v)[0] == '/' ? *v : fallback;
}

void put(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

// A missing variable gets the converted default and a value starting with '/' is converted in
// place. Other values, an empty one included, stay as they are.
void fill_or_convert(const char* name, const std::string& host_default) {
  auto v = standin::raw_env(name);
  if (!v) {
    put(name, to_windows_path(host_default));
  } else if (!v->empty() && (*v)[0] == '/') {
    put(name, to_windows_path(*v));
  }
}

// The caller holds env_mutex, since put does not lock.
void init_unlocked() {
  const std::string home = host_home();
  fill_or_convert("USERPROFILE", home);
  fill_or_convert("APPDATA", host_or("XDG_CONFIG_HOME", home + "/.config"));
  fill_or_convert("LOCALAPPDATA", host_or("XDG_DATA_HOME", home + "/.local/share"));
  fill_or_convert("TEMP", host_or("TMPDIR", "/tmp"));
  if (!standin::raw_env("USERNAME")) {
    std::string user = standin::raw_env("USER").value_or("");
    if (user.empty()) {
      const passwd* pw = getpwuid(getuid());
      user = pw && pw->pw_name ? pw->pw_name : "user";
    }
    put("USERNAME", user);
  }
  const std::string machine = standin::machine_folder_path();
  fill_or_convert("ProgramFiles", machine + "/Program Files");
  fill_or_convert("CommonProgramFiles", machine + "/Program Files/Common Files");
  fill_or_convert("ProgramData", machine + "/ProgramData");
  fill_or_convert("SystemRoot", machine + "/Windows");
  // Read back after SystemRoot is filled, so ComSpec follows a root that was already set. The
  // joined path goes to host form because fill_or_convert turns its default into Windows form.
  auto root = standin::raw_env("SystemRoot").value_or("C:\\Windows");
  fill_or_convert("ComSpec", to_host_path(join_path(root, "System32\\cmd.exe")));
}

}  // namespace

namespace standin {
std::optional<std::string> raw_env(const char* name) {
  std::lock_guard lock(env_mutex());
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace standin

void init_environment() {
  std::call_once(g_init_once, [] {});  // a later lazy run would only repeat this one
  std::lock_guard lock(env_mutex());
  init_unlocked();
}

std::optional<std::string> get_env(std::string_view name) {
  std::call_once(g_init_once, [] {
    std::lock_guard lock(env_mutex());
    init_unlocked();
  });
  auto value = standin::raw_env(std::string(name).c_str());
  // The search path answers in Windows form: each host folder as its Windows path, joined by
  // ";". Look-ups of host programs read the host's own value (raw_env).
  if (value && name == "PATH" && value->starts_with('/')) {
    std::string out;
    std::size_t at = 0;
    // For "/usr/bin::/bin" the ends are 8, 9 and 14: the empty middle part is skipped, and at
    // becomes 15, past the size of 14, which ends the loop.
    while (at <= value->size()) {
      const std::size_t end = std::min(value->find(':', at), value->size());
      if (end > at) out += (out.empty() ? "" : ";") + to_windows_path(value->substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  return value;
}

void set_env(std::string_view name, std::string_view value) {
  std::lock_guard lock(env_mutex());
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env(std::string_view name) {
  std::lock_guard lock(env_mutex());
  ::unsetenv(std::string(name).c_str());
}

}  // namespace velmoth::platform
