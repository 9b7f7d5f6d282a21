// A program copies a 3840 x 2160 32-bit DIB (a smooth picture, so its PNG stays under the
// history's 8 MiB). Two figures of the watcher's pass: how long it holds the clipboard open (open,
// list the formats, read the DIB, close), target <= 10 ms; and the stored entry after closing
// (the PNG, the thumbnail, the protection and the index), target <= 500 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "base/clock.hpp"
#include "platform/clipboard.hpp"
#include "platform/env.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "shelf/clip_formats.hpp"
#include "shelf/clip_store.hpp"
#include "shelf/clip_watch.hpp"
#include "shelf/shelf_record.hpp"

namespace {

constexpr std::int32_t kW = 3840;
constexpr std::int32_t kH = 2160;

struct Desk {
  std::filesystem::path root;
  std::vector<std::uint8_t> dib;
  Desk() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    std::filesystem::create_directories(root / "AppData");
    velmoth::platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    velmoth::platform::set_env("APPDATA", (root / "AppData").string());
    velmoth::platform::init_environment();
    dib.assign(40 + static_cast<std::size_t>(kW) * kH * 4, 0);
    const std::uint32_t header[] = {40, static_cast<std::uint32_t>(kW), static_cast<std::uint32_t>(kH)};
    std::memcpy(dib.data(), header, sizeof header);
    dib[12] = 1;
    dib[14] = 32;
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        std::uint8_t* p = dib.data() + 40 + (static_cast<std::size_t>(y) * kW + x) * 4;
        p[0] = static_cast<std::uint8_t>(x / 16);
        p[1] = static_cast<std::uint8_t>(y / 9);
        p[2] = static_cast<std::uint8_t>((x + y) / 24);
      }
    velmoth::platform::standin::set_clipboard_as("paint.exe", {{velmoth::platform::kCF_DIB, dib}});
  }
  ~Desk() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Desk& desk() {
  static Desk d;
  return d;
}

void BM_ClipboardHeldOpen(benchmark::State& state) {
  (void)desk();
  for (auto _ : state) {
    if (!velmoth::shelf::open_clipboard_retrying()) state.SkipWithError("the clipboard did not open");
    auto formats = velmoth::shelf::clip_format_list();
    auto bytes = velmoth::shelf::clip_read_format(velmoth::platform::kCF_DIB, velmoth::shelf::kClipReadLimit);
    (void)velmoth::platform::close_clipboard();
    benchmark::DoNotOptimize(formats);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ClipboardHeldOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EntryStored(benchmark::State& state) {
  Desk& d = desk();
  const std::string dir = velmoth::shelf::clipboard_dir();
  std::string bytes(d.dib.begin(), d.dib.end());
  std::uint8_t shade = 0;
  for (auto _ : state) {
    bytes[40] = static_cast<char>(++shade);  // a new picture each time, never a repeat
    auto png = velmoth::shelf::dib_to_png(bytes);
    if (!png || png->png.size() > velmoth::shelf::kClipMaxItemBytes)
      state.SkipWithError("no PNG under 8 MiB");
    velmoth::shelf::ClipCapture c;
    c.kind = velmoth::shelf::EntryKind::image;
    c.added = static_cast<std::int64_t>(velmoth::now_ms());
    c.id = velmoth::shelf::make_shelf_id(static_cast<std::uint64_t>(c.added), shade);
    c.w = png->w;
    c.h = png->h;
    c.size = png->png.size();
    c.hash = velmoth::shelf::fnv1a64(png->png);
    c.png = std::move(png->png);
    velmoth::shelf::add_clip_entry(dir, c, [] { return true; });
  }
}
BENCHMARK(BM_EntryStored)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
