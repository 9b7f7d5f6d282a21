// Another process of the same user, for the multi-process tests of test_core and test_platform:
//   reg-set <subkey> <name> <text> [delay-ms]   writes a REG_SZ under HKCU (after the delay)
//   reg-get <subkey> <name>                    prints the REG_SZ's text; exit 1 when missing
//   msgbox <text>                              shows a Yes/No box and prints the answer
//   memstat                                    switches statistics on from VELMOTH_MEMSTAT and,
//                                              when on, logs one statistics line at once
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/memstat.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/message_box.hpp"
#include "platform/registry.hpp"
#include "platform/wide_text.hpp"

using namespace velmoth;
using namespace velmoth::platform;

int main(int argc, char** argv) {
  init_environment();
  install_program_log();  // as the program's start does
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "reg-set" && argc >= 5) {
    if (argc >= 6) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[5])));
    Hkey key = 0;
    if (reg_create_key(kHKEY_CURRENT_USER, argv[2], kKEY_WRITE, &key) != 0) return 2;
    const auto bytes = reg_sz_bytes(argv[4]);
    const auto status =
        reg_set_value(key, argv[3], kREG_SZ, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    reg_close_key(key);
    return status == 0 ? 0 : 3;
  }
  if (mode == "reg-get" && argc >= 4) {
    std::uint8_t data[1024];
    std::uint32_t size = sizeof data, type = 0;
    if (reg_get_value(kHKEY_CURRENT_USER, argv[2], argv[3], kRRF_RT_REG_SZ, &type, data, &size) != 0)
      return 1;
    std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
    std::fputs(from_utf16_lossy(until_nul(text).value_or(text)).c_str(), stdout);
    return 0;
  }
  if (mode == "memstat") {
    (void)create_directories(data_folder());  // as the program's start-up has it
    const bool on = memstat_start_from_env();
    std::fputs(on ? "on\n" : "off\n", stdout);
    if (on) {
      std::string grow(3'000'000, 'x');  // something live on the heap while the line is taken
      memstat_count_command("icon");
      memstat_count_command("icon");
      memstat_count_command("tray");
      memstat_loop_every(std::chrono::milliseconds(50), 1);
      return grow.size() == 3'000'000 ? 0 : 1;
    }
    return 0;
  }
  if (mode == "msgbox" && argc >= 3) {
    std::printf("%d\n", message_box(0, argv[2], "Larkspan", kMB_YESNO | kMB_ICONWARNING));
    return 0;
  }
  std::fputs("usage: win32_helper reg-set|reg-get|memstat|msgbox ...\n", stderr);
  return 64;
}
