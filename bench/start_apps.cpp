// The app catalogue as `start_apps` builds it on the STA worker while the user waits for the app
// panel: 500 Start-menu shortcuts (a fifth of them in sub-folders, some junk and tools) and 200
// packaged apps in the Applications folder, every shortcut read from disk on each scan.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "apps/app_catalogue.hpp"
#include "base/text.hpp"
#include "platform/com.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shell_link.hpp"
#include "platform/standin/apps_folder_control.hpp"

namespace {

using namespace velmoth;

// TMPDIR counts only when it starts with a slash; an unset, empty or relative value gives /tmp.
// The last part is fixed, so setup can find and clear what an interrupted run left.
std::filesystem::path root() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") / "start-apps-bench";
}

// Saves one shortcut, making its folder first. An empty `aumid` leaves the property unset instead
// of storing an empty string.
void write_link(const std::string& path, const std::string& target, const std::string& aumid) {
  (void)platform::create_directories(platform::parent_path(path));
  auto link = platform::ShellLink::create();
  link->set_path(to_utf16(target));
  if (!aumid.empty())
    link->set_value(platform::PKEY_AppUserModel_ID,
                    platform::PropVariant{platform::kVT_LPWSTR, to_utf16(aumid), 0});
  (void)link->save(path);
}

void setup(int shortcuts, int packaged) {
  std::filesystem::remove_all(root());
  std::filesystem::create_directories(root() / "Roaming");
  std::filesystem::create_directories(root() / "ProgramData");
  platform::set_env("LARKSPAN_STANDIN", (root() / "machine").string());
  platform::set_env("APPDATA", (root() / "Roaming").string());
  platform::init_environment();
  platform::set_env("ProgramData", platform::to_windows_path((root() / "ProgramData").string()));
  (void)platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED);
  // Read only after both variables are set, since each dereference needs a value; backslash parts
  // are appended to them below.
  const std::string menus[] = {*platform::get_env("ProgramData"), *platform::get_env("APPDATA")};
  for (int i = 0; i < shortcuts; ++i) {
    const std::string menu = menus[i % 2] + "\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::string folder = i % 5 == 0 ? menu + "\\Vendor " + std::to_string(i % 37) : menu;
    // The order of the tests matters: 425 divides by both 25 and 17 and becomes an uninstaller. Of
    // 500 shortcuts, 20 are uninstallers and 28 carry a version, such as 34, named "App 34 2.2".
    // Multiples of 25 are also multiples of 5, so every uninstaller lies in a vendor sub-folder.
    const std::string name = i % 25 == 0   ? "Uninstall App " + std::to_string(i)
                             : i % 17 == 0 ? "App " + std::to_string(i) + " 2." + std::to_string(i % 4)
                                           : "App " + std::to_string(i);
    // The target path differs for each shortcut, so no two name the same program; every third one,
    // 167 of 500, also carries an app id.
    write_link(folder + "\\" + name + ".lnk", "C:\\Program Files\\App" + std::to_string(i) + "\\app.exe",
               i % 3 == 0 ? "Vendor.App" + std::to_string(i) : "");
  }
  std::vector<platform::AppsFolderItem> items;
  for (int i = 0; i < packaged; ++i)
    items.push_back({to_utf16("Vendor.Packaged" + std::to_string(i) + "_abc!App"), u"",
                     to_utf16("Packaged " + std::to_string(i))});
  platform::standin::set_apps_folder_items(std::move(items));
}

void BM_StartApps(benchmark::State& state) {
  setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t listed = 0;
  for (auto _ : state) {
    auto apps = scan_start_apps();
    listed = apps.size();
    benchmark::DoNotOptimize(apps);
  }
  // The size of the last scan's list, reported so that a fast run that found too little shows up.
  state.counters["listed"] = static_cast<double>(listed);
  std::filesystem::remove_all(root());
}
BENCHMARK(BM_StartApps)->Args({500, 200})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
