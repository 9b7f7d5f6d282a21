/*
 * Answers the user's display name from the first source that applies: a test's override, the
 * simulated session's scenario name, or the account's entry in the password database. The setters
 * and the query share g_mutex, while the query counter is atomic and needs no lock.
 */
#include "platform/user_display.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/standin/desk/state.hpp"
#include "platform/standin/user_display_control.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform {
namespace {

std::mutex g_mutex;
// Kept apart from g_override so that a test can also set "no name", which makes the query fail
// instead of falling through.
bool g_overridden = false;
std::optional<std::string> g_override;
std::optional<std::string> g_scenario;  // the simulated session's display name
std::atomic<std::uint64_t> g_queries{0};

std::optional<std::string> account_full_name() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_gecos)
    return std::nullopt;
  std::string gecos(pw.pw_gecos);
  // The full name is the part before the first comma: "Ann Lee,Room 5" gives "Ann Lee".
  if (auto comma = gecos.find(','); comma != std::string::npos) gecos.resize(comma);
  return gecos;
}

}  // namespace

std::optional<std::u16string> user_display_name_ex(std::size_t capacity) {
  g_queries.fetch_add(1);
  // The session starts from its scenario, which may name the user.
  (void)desk::lock();
  std::optional<std::string> name;
  {
    // Locked only after the desk call above, because the desk sets the scenario's name through a
    // setter that takes this same mutex.
    std::lock_guard lock(g_mutex);
    name = g_overridden ? g_override : g_scenario ? g_scenario : account_full_name();
  }
  if (!name || name->empty()) return std::nullopt;
  std::u16string wide = to_utf16(*name);
  // The capacity counts UTF-16 units including the terminating zero, so "Ann" needs 4.
  if (wide.size() + 1 > capacity) return std::nullopt;
  return wide;
}

void standin::set_user_display_name_for_tests(std::optional<std::string> name) {
  std::lock_guard lock(g_mutex);
  g_overridden = true;
  g_override = std::move(name);
}

void standin::clear_user_display_name_for_tests() {
  std::lock_guard lock(g_mutex);
  g_overridden = false;
  g_override.reset();
}

std::uint64_t standin::user_display_name_queries() { return g_queries.load(); }

void standin::set_scenario_user_display_name(std::optional<std::string> name) {
  std::lock_guard lock(g_mutex);
  g_scenario = std::move(name);
}

}  // namespace velmoth::platform
