// Pages that start while debugging clients come and go on the browser's debugging port: every
// page has its window's label and gets the events sent to it before it was ready, in order, and
// a transparent window's picture stays clear whoever attached to it and left.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "app/builder.hpp"
#include "e2e/devtools_page.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

constexpr int kDebugPort = 9241;
constexpr const char* kPageUrl = "https://velmoth.localhost/index.html";

// Reports its label as it starts and each event its bridge object is handed, in order; draws
// a red square on a clear page.
constexpr const char* kStartingPage = R"(<!doctype html><html><body style="margin:0;background:none">
<div style="width:20px;height:20px;background:#f00"></div><script>
const post = (m) => __velmothPost(JSON.stringify(m));
let n = 0;
const seen = (args) => post({id: ++n, cmd: 'seen', args});
window.__velmoth = {
  reply() {},
  event(name, payload, target) { seen({kind: 'event', name, payload, target}); },
};
seen({kind: 'ready', label: window.__velmothLabel ?? null});
</script></body></html>)";

struct PageReport {
  std::string label;
  Json args;
};

// A debugging client of the browser that attaches to the page targets with our address, turns
// on the domains a debugger uses and leaves, each at a random moment, until it is dropped.
class ComingAndGoing {
 public:
  // `finished` runs on the client's thread once it has made its visits.
  ComingAndGoing(std::string url, unsigned seed, int times = -1, std::function<void()> finished = {})
      : url_(std::move(url)),
        times_(times),
        finished_(std::move(finished)),
        thread_([this, seed] { run(seed); }) {}
  ~ComingAndGoing() {
    stop_ = true;
    thread_.join();
  }
  bool done() const { return done_; }
  int visits() const { return visits_; }

 private:
  void run(unsigned seed) {
    std::mt19937 random(seed);
    while (!stop_ && (times_ < 0 || visits_ < times_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));  // the random moment
      auto list = e2e::http_get("/json/list", kDebugPort);
      if (!list) continue;
      auto targets = parse_json(*list);
      std::vector<std::string> pages;
      if (targets && targets->is_array())
        for (const auto& t : *targets)
          if (t.value("type", "") == "page" && t.value("url", "") == url_)
            pages.push_back(t.value("webSocketDebuggerUrl", ""));
      if (pages.empty()) continue;
      e2e::DevTools client(kDebugPort);
      if (!client.connect(pages[random() % pages.size()])) continue;
      for (const char* domain : {"Runtime.enable", "Page.enable", "DOM.enable"})
        (void)client.command(domain, Json::object());
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 80));
      ++visits_;
    }
    done_ = true;
    if (finished_) finished_();
  }

  const std::string url_;
  const int times_;
  const std::function<void()> finished_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> visits_{0};
  std::thread thread_;
};

struct Rgba {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(unsigned x, unsigned y, unsigned channel) const {
    return pixels[(y * width + x) * 4 + channel];
  }
};

std::optional<Rgba> read_rgba(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Rgba out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
  return out;
}

class StartRaceTest : public test::StandinTest {
 protected:
  void SetUp() override {
    AppConfig config = make_app_config();
    config.content_security_policy.clear();  // the page is one inline script
    config.windows.clear();
    AppBuilder builder;
    builder.config(std::move(config))
        .web_data_folder(machine.host("web"))
        .headless(true)
        .assets([](std::string_view path) -> std::optional<platform::PageAsset> {
          if (path == "/index.html") return platform::PageAsset{kStartingPage, "text/html"};
          return std::nullopt;
        })
        .command_filter([this](Application&, Invoke& call) {
          if (call.request.cmd != "seen") return false;
          reports.push_back({call.request.label, std::get<Json>(call.request.body)});
          call.reply.answer_null();
          return true;
        })
        .on_process_failed([this](Application&, const std::string& label, platform::ProcessFailureKind) {
          failed.push_back(label);
        });
    auto built = builder.build();
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
    // Kept open throughout, so that closing the others never leaves the program windowless.
    ASSERT_TRUE(open("keep"));
    ASSERT_TRUE(wait_for([&] { return ready_of("keep").size() == 1; }));
  }
  void TearDown() override {
    if (app) app->host().shutdown();
  }

  std::expected<void, std::string> open(const std::string& label, bool transparent = false,
                                        std::string url = kPageUrl) {
    platform::WebViewWindowSpec spec;
    spec.label = label;
    spec.url = std::move(url);
    spec.width = 240;
    spec.height = 160;
    spec.transparent = transparent;
    spec.browser_args = "--remote-debugging-port=" + std::to_string(kDebugPort);
    return app->create_window(spec);
  }
  bool wait_for(const std::function<bool()>& done, int ms = 60000) {
    return app->loop().run_until(done, std::chrono::milliseconds(ms));
  }
  std::vector<Json> ready_of(const std::string& label) const {
    std::vector<Json> out;
    for (const auto& r : reports)
      if (r.label == label && r.args.value("kind", "") == "ready") out.push_back(r.args);
    return out;
  }
  // The payloads of the events sent to `label` that its page was handed, in order.
  std::vector<Json> events_to(const std::string& label) const {
    std::vector<Json> out;
    for (const auto& r : reports)
      if (r.label == label && r.args.value("kind", "") == "event" && r.args.value("target", Json()) == label)
        out.push_back(r.args["payload"]);
    return out;
  }
  std::optional<Rgba> picture(const std::string& label) {
    std::optional<std::expected<std::string, std::string>> png;
    app->host().capture_png(label,
                            [&](std::expected<std::string, std::string> got) { png = std::move(got); });
    if (!wait_for([&] { return png.has_value(); }) || !*png) return std::nullopt;
    return read_rgba(**png);
  }

  AppHandle app;
  std::vector<PageReport> reports;
  std::vector<std::string> failed;  // windows whose web view's process failed
};

TEST_F(StartRaceTest, TwentyStartsBesideDebuggingClientsEachPageHasItsLabelAndItsFirstEvents) {
  const std::vector<std::string> labels = {"bar", "top", "top-2", "settings"};
  ComingAndGoing debugger(kPageUrl, std::random_device{}());
  for (int start = 0; start < 20; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    reports.clear();
    for (const auto& label : labels) {
      ASSERT_TRUE(open(label));
      // Sent at once: the page is not there yet.
      for (int i = 1; i <= 3; ++i) ASSERT_TRUE(emit_value_to_window(*app, label, "first", Json(i)));
    }
    ASSERT_TRUE(wait_for([&] {
      return std::ranges::all_of(labels, [&](const std::string& l) { return events_to(l).size() >= 3; });
    }));
    for (const auto& label : labels) {
      const auto ready = ready_of(label);
      ASSERT_EQ(ready.size(), 1u) << label;
      EXPECT_EQ(ready[0]["label"], label);
      EXPECT_EQ(events_to(label), (std::vector<Json>{1, 2, 3})) << label;
    }
    for (const auto& label : labels) ASSERT_TRUE(app->host().destroy(label));
  }
  EXPECT_GT(debugger.visits(), 0);
}

TEST_F(StartRaceTest, PicturesAndLabelsHoldWhateverDebuggingClientsComeAndGo) {
  const std::string dock = std::string(kPageUrl) + "?dock";
  ASSERT_TRUE(open("dock", true, dock));
  {
    // Five visits while the page starts; the loop is woken when they are over.
    ComingAndGoing starting(dock, 1, 5, [&] { app->loop().post([] {}); });
    ASSERT_TRUE(wait_for([&] { return starting.done() && ready_of("dock").size() == 1; }));
  }
  const auto before = picture("dock");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->at(100, 100, 3), 0) << "the window's clear background";
  EXPECT_EQ(before->at(5, 5, 0), 255);
  EXPECT_EQ(before->at(5, 5, 3), 255);
  {
    ComingAndGoing after(dock, 2, 5, [&] { app->loop().post([] {}); });  // and five more once it is up
    ASSERT_TRUE(wait_for([&] { return after.done(); }));
  }
  const auto now = picture("dock");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->at(100, 100, 3), 0) << "the background stayed clear";
  EXPECT_EQ(now->pixels, before->pixels);
  app->post_to_page("dock", "seen({kind: 'label', label: window.__velmothLabel})");
  ASSERT_TRUE(wait_for([&] {
    return std::ranges::any_of(reports,
                               [](const PageReport& r) { return r.args.value("kind", "") == "label"; });
  }));
  for (const auto& r : reports) {
    if (r.args.value("kind", "") == "label") {
      EXPECT_EQ(r.args["label"], "dock");
    }
  }
}

// A browser that dies before its root page is there, with a window waiting to open: started
// again, it opens that window once. Opened twice, the first of the two stayed paused before its
// page and was never loaded, and the window showed it.
TEST_F(StartRaceTest, ABrowserThatDiesBeforeItsWindowOpensOpensItOnceWhenStartedAgain) {
  constexpr int kOwnPort = kDebugPort + 1;
  platform::WebViewWindowSpec spec;
  spec.label = "own";
  spec.url = kPageUrl;
  spec.width = 240;
  spec.height = 160;
  spec.data_folder = machine.host("own-web");
  spec.browser_args = "--remote-debugging-port=" + std::to_string(kOwnPort);
  ASSERT_TRUE(app->create_window(spec));
  const auto browser = app->host().browser_pid("own");
  ASSERT_TRUE(browser);
  auto process = platform::open_process(*browser);
  ASSERT_TRUE(process && process->terminate(9));
  ASSERT_TRUE(wait_for([&] { return std::ranges::count(failed, "own") == 1; }));
  ASSERT_TRUE(app->host().reload("own"));
  ASSERT_TRUE(wait_for([&] { return ready_of("own").size() == 1; }));
  // Windows open one at a time in the order they wait: once a window asked for after it is
  // ready, any second copy would be open too.
  spec.label = "later";
  ASSERT_TRUE(app->create_window(spec));
  ASSERT_TRUE(wait_for([&] { return ready_of("later").size() == 1; }));
  const auto list = e2e::http_get("/json/list", kOwnPort);
  ASSERT_TRUE(list);
  const auto targets = parse_json(*list);
  ASSERT_TRUE(targets && targets->is_array());
  // The two windows' pages beside the root page that opens them; a copy stuck before its
  // page has no address yet.
  EXPECT_EQ(std::ranges::count_if(*targets,
                                  [](const Json& t) {
                                    return t.value("type", "") == "page" &&
                                           t.value("url", "") != "https://velmoth.localhost/";
                                  }),
            2)
      << targets->dump();
}

}  // namespace
}  // namespace velmoth
