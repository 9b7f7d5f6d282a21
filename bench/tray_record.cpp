// One tray record's handling by the program's tray host: the record sent by another program,
// read, relayed to the simulated Explorer, applied to the table and checked for a change of the
// dock's list. A tip that changes on every record (the common case: a status text) keeps the
// change detection busy without making an event.
#include "tray/tray_record.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/env.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/tray_control.hpp"
#include "platform/window.hpp"
#include "tray/tray_entries.hpp"
#include "tray/tray_host.hpp"

namespace {

namespace control = velmoth::platform::desk::control;

void BM_TrayRecord(benchmark::State& state) {
  const std::string dir = "/tmp/larkspan-bench-tray";
  std::filesystem::create_directories(dir);
  control::set_machine_dir(dir);
  control::reset();
  control::show(control::explorer_tray(), velmoth::platform::kSW_HIDE);
  velmoth::TrayHostOutlets out;
  out.windows_build = [] { return 22631u; };
  velmoth::start_tray_host(out);
  velmoth::wait_tray_host_ready();
  control::settle();
  const auto owner = control::open_tray_program("C:\\Apps\\bench.exe");
  control::TrayIcon icon;
  icon.tip = "Bench";
  control::tray_add(owner, icon);
  control::TrayRecordFields f;
  f.message = velmoth::kNIM_MODIFY;
  f.hwnd = static_cast<std::uint32_t>(owner);
  f.uid = 1;
  f.flags = velmoth::kNIF_TIP;
  std::uint64_t n = 0;
  for (auto _ : state) {
    f.tip = u"Syncing file " + std::u16string(1, static_cast<char16_t>(u'a' + n++ % 26));
    const auto bytes = control::tray_record(f);
    benchmark::DoNotOptimize(control::tray_send(owner, 1, bytes));
  }
  velmoth::stop_tray_host_for_test();
}
BENCHMARK(BM_TrayRecord)->Unit(benchmark::kMicrosecond);

// The reader alone.
void BM_ReadTrayRecord(benchmark::State& state) {
  control::TrayRecordFields f;
  f.flags = velmoth::kNIF_TIP | velmoth::kNIF_ICON | velmoth::kNIF_MESSAGE;
  f.tip = u"Mail: 3 unread";
  const auto bytes = control::tray_record(f);
  for (auto _ : state) benchmark::DoNotOptimize(velmoth::read_tray_record(bytes, 22631));
}
BENCHMARK(BM_ReadTrayRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
