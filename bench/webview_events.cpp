// Native cost of one event emission to two windows: the name check, the payload serialised
// once, the page expression built once and, on the main thread, handed to both windows'
// pages (two protocol messages written to the browser). A real browser with two windows
// (`bar` and `top`) takes them. Also the emission alone against a sink that only counts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/builder.hpp"
#include "core/events.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"

namespace velmoth {
namespace {

// The entry points are there but empty, so script run in this page finds something to call and the
// page adds no work of its own.
constexpr const char* kPage =
    "<!doctype html><html><body><script>"
    "window.__velmoth={reply(){},replyBytes(){},event(){},channel(){},channelEnd(){}};"
    "</script></body></html>";

Json sample_payload() {
  return Json{{"trayAll", true},
              {"screenTime", false},
              {"multiBar", true},
              {"hotkeys", {{"island", "Ctrl+Alt+Space"}}}};
}

struct Shell {
  AppHandle app;
  int loaded = 0;
  std::string root;
};

// Stays null until shell() has run, so main() can tell whether a benchmark started the app. With a
// filter that picks only BM_EmitOnly there is nothing to shut down, and calling shell() there
// would launch a browser just to close it.
Shell* g_started = nullptr;

// Built on the first call and kept for later ones. The benchmark calls it ahead of its timed loop,
// which keeps the start of the browser out of the figures.
Shell& shell() {
  static Shell s = [] {
    Shell s;
    // The process id keeps two runs at the same time out of each other's folders.
    s.root = (std::filesystem::temp_directory_path() /
              ("velmoth-bench-" + std::to_string(platform::current_process_id())))
                 .string();
    std::filesystem::create_directories(s.root + "/machine");
    std::filesystem::create_directories(s.root + "/AppData/Roaming");
    platform::set_env("LARKSPAN_STANDIN", s.root + "/machine");
    platform::set_env("APPDATA", s.root + "/AppData/Roaming");
    platform::init_environment();
    AppConfig config = make_app_config();
    // The page's script is inline, which a content security policy can block.
    config.content_security_policy.clear();
    // The setup step makes the two windows itself; loads of configured ones would also count
    // towards the two awaited below.
    config.windows.clear();
    AppBuilder builder;
    builder.config(std::move(config))
        .web_data_folder(s.root + "/web")
        .headless(true)
        .assets([](std::string_view path) -> std::optional<platform::PageAsset> {
          if (path == "/index.html") return platform::PageAsset{kPage, "text/html"};
          return std::nullopt;
        })
        .on_page_load([&s](Application&, const std::string&, platform::PageLoadStage stage) {
          if (stage == platform::PageLoadStage::Finished) ++s.loaded;
        })
        .setup([](Application& app) -> std::expected<void, std::string> {
          for (const char* label : {"bar", "top"}) {
            platform::WebViewWindowSpec spec;
            spec.label = label;
            spec.url = "https://velmoth.localhost/index.html";
            if (auto made = app.create_window(spec); !made) return std::unexpected(made.error());
          }
          return {};
        });
    auto built = builder.build();
    if (!built) std::abort();
    s.app = *built;
    s.app->loop().run_until([&s] { return s.loaded >= 2; }, std::chrono::seconds(30));
    return s;
  }();
  g_started = &s;
  return s;
}

// Posts a marker task and runs the loop until it has run. As long as tasks run in posting order,
// whatever the emission queued before it is done by then.
void drain(Application& app) {
  bool ran = false;
  app.loop().post([&ran] { ran = true; });
  app.loop().run_until([&ran] { return ran; }, std::chrono::seconds(5));
}

void BM_EmitToTwoWindows(benchmark::State& state) {
  auto& s = shell();
  const Json payload = sample_payload();
  for (auto _ : state) {
    benchmark::DoNotOptimize(emit_event(*s.app, "prefs", payload));
    // Part of the timed loop, so each iteration pays for its own hand-over and no backlog grows.
    drain(*s.app);
  }
}
BENCHMARK(BM_EmitToTwoWindows)->UseRealTime();

class CountingSink final : public EventSink {
 public:
  void deliver(const EventTarget&, std::string, std::shared_ptr<const std::string> payload) override {
    bytes += payload->size();
  }
  std::vector<std::string> window_labels() const override { return {"bar", "top"}; }
  std::size_t bytes = 0;
};

void BM_EmitOnly(benchmark::State& state) {
  CountingSink sink;
  const Json payload = sample_payload();
  for (auto _ : state) benchmark::DoNotOptimize(emit_event(sink, "prefs", payload));
  benchmark::DoNotOptimize(sink.bytes);
}
BENCHMARK(BM_EmitOnly);

}  // namespace
}  // namespace velmoth

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (auto* s = velmoth::g_started) {
    // The web data folder lies under root, so the app is shut down before the tree is removed. The
    // error_code form lets a failed removal pass without an exception.
    s->app->host().shutdown();
    std::error_code ec;
    std::filesystem::remove_all(s->root, ec);
  }
  benchmark::Shutdown();
  return 0;
}
