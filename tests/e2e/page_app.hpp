// An application built in the test's own process (the real web-view host and its browser) that
// shows one inline page in windows of the given labels. The page reports every answer, every
// bytes answer, every event its own listener takes (events to every window or to its label) and
// its start back to native code as a "seen" call, which the fixture records; a test calls commands
// from the page with `call_from` and reads what the page saw.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/builder.hpp"
#include "base/json.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::e2e {

inline constexpr const char* kSeenPage = R"(<!doctype html><html><body><script>
const post = (m) => __velmothPost(JSON.stringify(m));
let n = 1000;
const seen = (args) => post({id: ++n, cmd: 'seen', args});
window.__velmoth = {
  reply(id, ok, payload) { if (id < 1000) seen({kind: 'reply', id, ok, payload}); },
  replyBytes(id, b64) { seen({kind: 'bytes', id, b64}); },
  event(name, payload, target) {
    if (target == null || target === window.__velmothLabel) seen({kind: 'event', name, payload});
  },
  channel() {}, channelEnd() {},
};
seen({kind: 'ready'});
</script></body></html>)";

class PageApp {
 public:
  struct Seen {
    std::string label;
    Json args;
  };
  struct Options {
    CommandHandlers commands;
    std::vector<std::string> labels = {"bar"};
    std::string path = "/index.html";  // where the page is served
    // Runs in the set-up, before the windows are made.
    std::function<void(Application&)> setup = {};
  };

  // Builds the application and waits until every window's page has started (30 s at most).
  static std::expected<std::unique_ptr<PageApp>, std::string> start(test::FreshMachine& machine,
                                                                    Options options) {
    auto made = std::unique_ptr<PageApp>(new PageApp());
    PageApp* self = made.get();
    AppConfig config = make_app_config();
    config.content_security_policy.clear();  // the page is one inline script
    config.windows.clear();
    const std::size_t windows = options.labels.size();
    AppBuilder builder;
    builder.config(std::move(config))
        .web_data_folder(machine.host("web"))
        .headless(true)
        .assets([path = options.path](std::string_view asked) -> std::optional<platform::PageAsset> {
          if (asked == path) return platform::PageAsset{kSeenPage, "text/html"};
          return std::nullopt;
        })
        .commands(std::move(options.commands))
        .command_filter([self](Application&, Invoke& call) {
          if (call.request.cmd != "seen") return false;
          {
            std::lock_guard lock(self->mutex_);
            self->seen_.push_back({call.request.label, std::get<Json>(call.request.body)});
          }
          self->changed_.notify_all();
          call.reply.answer_null();
          return true;
        })
        .setup([labels = std::move(options.labels), url = "https://velmoth.localhost" + options.path,
                setup = std::move(options.setup)](Application& app) -> std::expected<void, std::string> {
          if (setup) setup(app);
          for (const auto& label : labels) {
            platform::WebViewWindowSpec spec;
            spec.label = label;
            spec.url = url;
            spec.width = 300;
            spec.height = 200;
            if (auto window = app.create_window(spec); !window) return std::unexpected(window.error());
          }
          return {};
        });
    auto built = builder.build();
    if (!built) return std::unexpected(built.error().message);
    made->app = *built;
    if (!made->wait_for([&] { return made->of_kind("ready").size() >= windows; }))
      return std::unexpected("the pages did not load");
    return made;
  }
  PageApp(const PageApp&) = delete;
  PageApp& operator=(const PageApp&) = delete;
  ~PageApp() {
    if (app) app->host().shutdown();
  }

  // Runs the application's loop until `done` holds (on the loop's thread), at most `ms`.
  bool wait_for(const std::function<bool()>& done, int ms = 30000) {
    return app->loop().run_until(done, std::chrono::milliseconds(ms));
  }
  // Any thread: waits until the page answered its call `id` (30 s at most).
  bool wait_answered(int id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& s : seen_)
        if (s.args.value("id", 0) == id) return true;
      return false;
    });
  }

  std::vector<Seen> of_kind(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.args.value("kind", "") == kind) out.push_back(s);
    return out;
  }
  // The events named `name` the pages took.
  std::vector<Seen> events(const std::string& name) const {
    std::vector<Seen> out;
    for (auto& s : of_kind("event"))
      if (s.args["name"] == name) out.push_back(std::move(s));
    return out;
  }
  // The page's answer to its call `id` (a reply or bytes), none yet.
  std::optional<Json> answer_of(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : seen_) {
      const std::string kind = s.args.value("kind", "");
      if ((kind == "reply" || kind == "bytes") && s.args.value("id", 0) == id) return s.args;
    }
    return std::nullopt;
  }
  // The page in the window `label` calls `cmd` with `args` as its call `id` (below 1000).
  void call_from(const std::string& label, int id, const std::string& cmd, const Json& args) {
    app->post_to_page(label, "post(" + dump_json({{"id", id}, {"cmd", cmd}, {"args", args}}) + ")");
  }

  AppHandle app;

 private:
  PageApp() = default;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

}  // namespace velmoth::e2e
