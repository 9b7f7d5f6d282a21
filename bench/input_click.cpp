// A click's way into a page: from a click request to the desk's control endpoint (what
// `build/desk click` sends) to the page's pointerdown handler running, over N clicks (1,000 by
// default) at one point of a window of a real headless browser. The handler posts a call over
// the page's binding at once; its arrival here marks the handler (so the figure holds the trip
// back over the binding too: an upper bound). Also the endpoint's answer time (the click's
// press and release both taken by the page). Prints median and 99th percentile of each.
//
//   build/bench/bench_input_click [clicks]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/builder.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/remote_control.hpp"

namespace velmoth {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPage =
    "<!doctype html><html><body style='margin:0;width:100vw;height:100vh'><script>"
    "let n=0;window.__velmoth={reply(){},replyBytes(){},event(){},channel(){},channelEnd(){}};"
    "addEventListener('pointerdown',()=>window.__velmothPost(JSON.stringify({id:++n,cmd:'bench_mark',args:{}}"
    ")));"
    "</script></body></html>";

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace
}  // namespace velmoth

int main(int argc, char** argv) {
  using namespace velmoth;
  const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::string root = (std::filesystem::temp_directory_path() /
                            ("velmoth-bench-input-" + std::to_string(platform::current_process_id())))
                               .string();
  std::filesystem::create_directories(root + "/machine");
  std::filesystem::create_directories(root + "/AppData/Roaming");
  platform::set_env("LARKSPAN_STANDIN", root + "/machine");
  platform::set_env("APPDATA", root + "/AppData/Roaming");
  platform::init_environment();

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Clock::time_point> marks;
  int loaded = 0;
  AppConfig config = make_app_config();
  config.content_security_policy.clear();
  config.windows.clear();
  AppBuilder builder;
  builder.config(std::move(config))
      .web_data_folder(root + "/web")
      .headless(true)
      .assets([](std::string_view path) -> std::optional<platform::PageAsset> {
        if (path == "/index.html") return platform::PageAsset{kPage, "text/html"};
        return std::nullopt;
      })
      .on_page_load([&](Application&, const std::string&, platform::PageLoadStage stage) {
        if (stage == platform::PageLoadStage::Finished) ++loaded;
      })
      .command_filter([&](Application&, Invoke& call) {
        if (call.request.cmd != "bench_mark") return false;
        {
          std::lock_guard g(mu);
          marks.push_back(Clock::now());
        }
        cv.notify_all();
        return true;
      })
      .setup([](Application& app) -> std::expected<void, std::string> {
        platform::WebViewWindowSpec spec;
        spec.label = "bar";
        spec.url = "https://velmoth.localhost/index.html";
        spec.x = 100;
        spec.y = 100;
        spec.width = 400;
        spec.height = 300;
        spec.always_on_top = true;
        if (auto made = app.create_window(spec); !made) return std::unexpected(made.error());
        return {};
      });
  auto built = builder.build();
  if (!built) {
    std::fprintf(stderr, "the application did not come up: %s\n", built.error().message.c_str());
    return 1;
  }
  auto app = *built;
  app->loop().run_until([&] { return loaded >= 1; }, std::chrono::seconds(30));
  if (loaded < 1) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }

  const std::string socket = platform::desk::remote_control_socket(root + "/machine");
  const Json click{{"action", "input_click"}, {"x", 300}, {"y", 250}};
  std::vector<double> to_handler, answered;
  bool done = false;
  std::string failed;
  std::thread hand([&] {
    // The first click brings the pointer there (and rests it): not counted.
    for (int i = 0; i <= clicks && failed.empty(); ++i) {
      std::size_t before = 0;
      {
        std::lock_guard g(mu);
        before = marks.size();
      }
      const auto t0 = Clock::now();
      auto answer = platform::desk::ask_remote_control(socket, click, std::chrono::seconds(10));
      const auto t1 = Clock::now();
      if (!answer || !answer->value("ok", false)) {
        failed = answer ? dump_json(*answer) : answer.error().message;
        break;
      }
      std::unique_lock l(mu);
      if (!cv.wait_for(l, std::chrono::seconds(10), [&] { return marks.size() > before; })) {
        failed = "the page's handler never ran";
        break;
      }
      if (i == 0) continue;
      to_handler.push_back(std::chrono::duration<double, std::milli>(marks[before] - t0).count());
      answered.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    app->loop().post([&] { done = true; });
  });
  app->loop().run_until([&] { return done; }, std::chrono::minutes(10));
  hand.join();
  app->host().shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (!failed.empty()) {
    std::fprintf(stderr, "failed: %s\n", failed.c_str());
    return 1;
  }
  std::printf("clicks: %zu\n", to_handler.size());
  std::printf("click request -> pointerdown handler: median %.3f ms, p99 %.3f ms\n",
              percentile(to_handler, 0.5), percentile(to_handler, 0.99));
  std::printf("click request -> answer (press and release taken): median %.3f ms, p99 %.3f ms\n",
              percentile(answered, 0.5), percentile(answered, 0.99));
  return 0;
}
