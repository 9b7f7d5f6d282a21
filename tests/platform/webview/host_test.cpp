// The web-view host with a real browser: pages of our origin served from a small set of
// files, calls from the page answered through the bridge, events, refusals of frames and
// origins that are not ours, window operations and their events, and a browser that dies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/builder.hpp"
#include "base/text.hpp"
#include "core/runtime.hpp"
#include "platform/input.hpp"
#include "platform/process.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/user_input.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::WindowEventKind;

// The page reports everything the host hands its bridge object back to native code, as a
// "seen" call, so the test sees what reached the page.
constexpr const char* kHarnessPage = R"(<!doctype html><html><body><script>
const post = (m) => __velmothPost(JSON.stringify(m));
let n = 1000;
const seen = (args) => post({id: ++n, cmd: 'seen', args});
window.__velmoth = {
  reply(id, ok, payload) {
    if (payload === 'throw-me') throw new Error('the page refused it');
    if (id < 1000) seen({kind: 'reply', id, ok, payload});
  },
  replyBytes(id, b64) {
    const raw = atob(b64); const buf = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) buf[i] = raw.charCodeAt(i);
    seen({kind: 'bytes', id, size: buf.buffer.byteLength, first: buf[0], last: buf[buf.length - 1],
          isBuffer: buf.buffer instanceof ArrayBuffer});
  },
  event(name, payload, target) {
    if (payload === 'boom') throw new Error('boom');
    seen({kind: 'event', name, payload, target, label: window.__velmothLabel});
  },
  channel(c, i, p) { seen({kind: 'channel', c, i, p}); },
  channelEnd(c, i) { seen({kind: 'channelEnd', c, i}); },
  piecesRead(n) { window.__piecesRead = (window.__piecesRead || 0) + n; },
};
seen({kind: 'ready', label: window.__velmothLabel, init: window.__initRan === true, name: window.name});
</script></body></html>)";

struct Seen {
  std::string label;
  Json args;
};

class HostTest : public test::StandinTest {
 protected:
  void SetUp() override {
    AppConfig config = make_app_config();
    config.content_security_policy = policy();  // none by default: the harness is one inline script
    config.windows.clear();
    AppBuilder builder;
    builder.config(std::move(config))
        .web_data_folder(machine.host("web"))
        .headless(true)
        .assets([](std::string_view path) -> std::optional<platform::PageAsset> {
          if (path == "/index.html") return platform::PageAsset{kHarnessPage, "text/html"};
          if (path == "/a.js") return platform::PageAsset{"export const a = 1;", "text/javascript"};
          return std::nullopt;
        })
        .command_filter([this](Application& app, Invoke& call) {
          const CommandRequest& r = call.request;
          const Json args = std::holds_alternative<Json>(r.body) ? std::get<Json>(r.body) : Json();
          if (r.cmd == "seen") {
            seen.push_back({r.label, args});
            call.reply.answer_null();
          } else if (r.cmd == "ping") {
            call.reply.answer_json({{"pong", args}});
          } else if (r.cmd == "long") {
            call.reply.answer_json({{"size", args["s"].get<std::string>().size()}});
          } else if (r.cmd == "big") {
            Json many = Json::array();
            for (int i = 0; i < 10'000; ++i) many.push_back(i);
            call.reply.answer_json({{"many", std::move(many)}});
            (void)emit_event(app, "after", nullptr);
          } else if (r.cmd == "text") {
            call.reply.answer_json(long_text());
            (void)emit_event(app, "after", nullptr);
          } else if (r.cmd == "burst") {
            // Thirty events, an answer the page throws on and one more event, in one turn.
            for (int i = 0; i < 30; ++i) (void)emit_event(app, "n", i == 7 ? Json("boom") : Json(i));
            call.reply.answer_json("throw-me");
            (void)emit_event(app, "last", nullptr);
          } else if (r.cmd == "bytes") {
            call.reply.answer_bytes(Bytes{0x01, 0x02, 0x03, 0xfe});
          } else {
            return false;  // the dispatcher, which serves no command here, answers
          }
          return true;
        })
        .on_window_event([this](Application&, const std::string& label, const platform::WindowEvent& e) {
          events.push_back({label, e.kind});
        })
        .on_process_failed([this](Application&, const std::string& label, platform::ProcessFailureKind kind) {
          failures.push_back({label, kind});
        })
        .setup([](Application& app) -> std::expected<void, std::string> {
          for (const char* label : {"bar", "top"}) {
            platform::WebViewWindowSpec spec;
            spec.label = label;
            spec.url = "https://velmoth.localhost/index.html";
            spec.width = 300;
            spec.height = 200;
            spec.init_script = "window.__initRan = true;";
            if (auto made = app.create_window(spec); !made) return std::unexpected(made.error());
          }
          return {};
        });
    auto built = builder.build();
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
    ASSERT_TRUE(wait_for([&] { return count("ready") >= 2; })) << "pages did not load";
  }
  void TearDown() override {
    if (app) app->host().shutdown();
  }
  virtual std::string policy() const { return {}; }
  // Over a megabyte of text of nothing but escapes and characters of several bytes, so that a
  // text cut anywhere but between two of them breaks.
  static std::string long_text() {
    std::string text;
    while (text.size() < (1u << 20)) text += "\xC3\xA9\"\\\xE2\x82\xAC\n\x01\xF0\x9F\x98\x80\xE2\x80\xA8\t";
    return text;
  }

  bool wait_for(const std::function<bool()>& done, int ms = 30000) {
    return app->loop().run_until(done, std::chrono::milliseconds(ms));
  }
  // For what no event of the loop announces (a process ending): looked at every 20 ms.
  bool wait_for_outside(const std::function<bool()>& done, int ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      app->loop().run_until(done, std::chrono::milliseconds(20));
    }
    return true;
  }
  int count(const std::string& kind) const {
    int n = 0;
    for (const auto& s : seen) n += s.args.value("kind", "") == kind;
    return n;
  }
  std::vector<Seen> of_kind(const std::string& kind) const {
    std::vector<Seen> out;
    for (const auto& s : seen)
      if (s.args.value("kind", "") == kind) out.push_back(s);
    return out;
  }
  void call_from(const std::string& label, const std::string& cmd, const Json& args, int id) {
    app->post_to_page(label, "post(" + dump_json({{"id", id}, {"cmd", cmd}, {"args", args}}) + ")");
  }

  // Every thread of the blocking pool held until let_go; null when they did not all start.
  struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t started = 0;
    std::size_t ended = 0;
    bool go = false;
    template <typename F>
    auto with(F&& f) {
      std::lock_guard lock(mutex);
      return f(*this);
    }
  };
  std::shared_ptr<Hold> hold_blocking_pool() {
    auto hold = std::make_shared<Hold>();
    const std::size_t threads = AsyncRuntime::instance().blocking_count();
    for (std::size_t i = 0; i < threads; ++i)
      spawn_blocking([hold, &loop = app->loop()] {
        std::unique_lock lock(hold->mutex);
        ++hold->started;
        loop.post([] {});  // wakes the test's wait
        hold->cv.wait(lock, [&] { return hold->go; });
        ++hold->ended;
        loop.post([] {});
      });
    if (!wait_for([&] { return hold->with([&](Hold& h) { return h.started == threads; }); })) return nullptr;
    return hold;
  }
  void let_go(Hold& hold) {
    hold.with([](Hold& h) {
      h.go = true;
      h.cv.notify_all();
      return 0;
    });
    ASSERT_TRUE(wait_for([&] { return hold.with([](Hold& h) { return h.ended == h.started; }); }));
  }

  AppHandle app;
  std::vector<Seen> seen;
  std::vector<std::pair<std::string, WindowEventKind>> events;
  std::vector<std::pair<std::string, platform::ProcessFailureKind>> failures;
};

// The windows open in the order they were made, each at its first attempt (the browser's name
// of a window counts every attempt).
TEST_F(HostTest, PagesKnowTheirLabelAndRunTheirStartScript) {
  auto ready = of_kind("ready");
  ASSERT_EQ(ready.size(), 2u);
  for (const auto& r : ready) {
    EXPECT_EQ(r.args["label"], r.label);
    EXPECT_EQ(r.args["init"], true);
  }
  EXPECT_EQ(ready[0].args["name"], "bar@1");
  EXPECT_EQ(ready[1].args["name"], "top@2");
}

TEST_F(HostTest, CallsAreAnsweredWithJsonBytesOrRefusal) {
  call_from("bar", "ping", {{"x", 1}}, 1);
  call_from("bar", "bytes", Json::object(), 2);
  call_from("top", "nope", Json::object(), 3);
  // Calls that cannot be read but carry a call number are refused, not left waiting.
  app->post_to_page("bar", R"(post({id: 4, cmd: 'rec_chunk', bytes: '**'}); post({id: 5, cmd: 7});)");
  ASSERT_TRUE(wait_for([&] { return count("reply") >= 4 && count("bytes") >= 1; }));
  app->post_to_page("bar", "seen({kind: 'flushed'})");  // anything sent twice would have arrived by now
  ASSERT_TRUE(wait_for([&] { return count("flushed") == 1; }));
  std::map<int, Seen> replies;
  for (const auto& r : of_kind("reply")) {
    EXPECT_FALSE(replies.contains(r.args["id"].get<int>())) << "answered twice: " << r.args.dump();
    replies[r.args["id"].get<int>()] = r;
  }
  EXPECT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[4].args["payload"], "invalid call: `bytes` is not base64");
  EXPECT_EQ(replies[5].args["payload"], "invalid call: `cmd` is not a text");
  EXPECT_EQ(replies[1].label, "bar");
  EXPECT_EQ(replies[1].args["ok"], true);
  EXPECT_EQ(replies[1].args["payload"], (Json{{"pong", {{"x", 1}}}}));
  EXPECT_EQ(replies[3].label, "top");
  EXPECT_EQ(replies[3].args["ok"], false);
  EXPECT_EQ(replies[3].args["payload"], "Command nope not found");
  auto bytes = of_kind("bytes").at(0).args;
  EXPECT_EQ(bytes["size"], 4);
  EXPECT_EQ(bytes["first"], 1);
  EXPECT_EQ(bytes["last"], 254);
  EXPECT_EQ(bytes["isBuffer"], true);
}

// A long call waits to be read while the other windows' calls are answered; its own window's
// later calls wait behind it, in order.
TEST_F(HostTest, ALongCallHoldsUpOnlyTheCallsOfItsOwnWindow) {
  // Every thread of the blocking pool is held, so the long call cannot be read until they are
  // let go; short calls are read at once, and their answers need none of the pool.
  auto hold = hold_blocking_pool();
  ASSERT_TRUE(hold);

  // `top` calls once `bar` has made its long call, the order in which the browser hands them on.
  app->post_to_page("top",
                    "new BroadcastChannel('long').onmessage = () => {"
                    "  for (let i = 3; i <= 5; i++) post({id: i, cmd: 'ping', args: {i}}); };"
                    "seen({kind: 'listening'});");
  ASSERT_TRUE(wait_for([&] { return count("listening") == 1; }));
  app->post_to_page("bar",
                    "post({id: 1, cmd: 'long', args: {s: 'x'.repeat(16 << 20)}});"
                    "post({id: 2, cmd: 'ping', args: {after: 'long'}});"
                    "new BroadcastChannel('long').postMessage(0);");
  const bool others_answered = wait_for([&] { return count("reply") >= 3; });
  let_go(*hold);
  ASSERT_TRUE(others_answered) << "a short call from another window waited for the long one";
  for (const auto& r : of_kind("reply")) EXPECT_EQ(r.label, "top") << r.args.dump();

  ASSERT_TRUE(wait_for([&] { return count("reply") >= 5; }));
  std::vector<Json> bar;
  for (const auto& r : of_kind("reply"))
    if (r.label == "bar") bar.push_back(r.args);
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0]["id"], 1);
  EXPECT_EQ(bar[0]["payload"], (Json{{"size", 16 << 20}}));
  EXPECT_EQ(bar[1]["id"], 2) << "a window's calls are answered in the order it made them";
}

// A text a page posts in pieces reaches the program whole, in its place among the page's other
// messages; pieces whose message cannot be whole are dropped, and nothing after them is lost.
// The page hears of every "+" piece read, dropped or not, once.
TEST_F(HostTest, AMessagePostedInPiecesArrivesWhole) {
  // Pieces as the page bridge posts them, smaller.
  app->post_to_page("bar",
                    "window.__piecesPosted = 0;"
                    "const pieces = (m) => { const t = JSON.stringify(m), out = [];"
                    "  for (let at = 0; at < t.length; at += 100001)"
                    "    out.push((at + 100001 >= t.length ? '.' : '+') + t.slice(at, at + 100001));"
                    "  return out; };"
                    "const piece = (p) => { if (p[0] === '+') ++window.__piecesPosted; __velmothPost(p); };"
                    "for (const p of pieces({id: 1, cmd: 'long', args: {s: 'é'.repeat(1 << 20)}})) piece(p);"
                    "piece('.' + JSON.stringify({id: 2, cmd: 'ping', args: 'an end without its start'}));"
                    "piece(pieces({id: 3, cmd: 'long', args: {s: 'x'.repeat(300000)}})[0]);"
                    "post({id: 4, cmd: 'ping', args: 'between pieces'});"
                    "for (const p of pieces({id: 5, cmd: 'long', args: {s: 'y'.repeat(200000)}})) piece(p);"
                    "post({id: 6, cmd: 'ping', args: 'last'});");
  ASSERT_TRUE(wait_for([&] { return count("reply") >= 4; }));
  std::vector<Json> replies;
  for (const auto& r : of_kind("reply")) replies.push_back({r.args["id"], r.args["payload"]});
  EXPECT_EQ(replies, (std::vector<Json>{{1, {{"size", 2 << 20}}},
                                        {4, {{"pong", "between pieces"}}},
                                        {5, {{"size", 200000}}},
                                        {6, {{"pong", "last"}}}}));
  // Each piece's word went out as it was read, before the answers: it has reached the page.
  app->post_to_page("bar",
                    "seen({kind: 'pieces', posted: window.__piecesPosted, read: window.__piecesRead})");
  ASSERT_TRUE(wait_for([&] { return count("pieces") == 1; }));
  const Json pieces = of_kind("pieces")[0].args;
  EXPECT_GT(pieces["posted"].get<int>(), 10);
  EXPECT_EQ(pieces["read"], pieces["posted"]);
}

// A large answer is written on the blocking pool, never on the main thread: what is sent to its
// window after it waits behind it, while the other windows get theirs at once.
TEST_F(HostTest, ALargeAnswerIsWrittenOffTheMainThreadAndKeepsItsPlace) {
  auto hold = hold_blocking_pool();
  ASSERT_TRUE(hold);
  call_from("bar", "big", Json::object(), 1);  // answers 10,000 values, then sends "after" everywhere
  const bool top_first = wait_for([&] { return count("event") >= 1; });
  // Read while the pool is still held: once it is let go, the answer may arrive at any moment.
  const auto events_while_held = of_kind("event");
  const auto replies_while_held = count("reply");
  let_go(*hold);
  ASSERT_TRUE(top_first) << "the other window's event waited for the answer's writing";
  ASSERT_EQ(events_while_held.size(), 1u);
  EXPECT_EQ(events_while_held[0].label, "top");
  EXPECT_EQ(replies_while_held, 0) << "the answer was written while the pool was held";

  ASSERT_TRUE(wait_for([&] { return count("reply") >= 1 && count("event") >= 2; }));
  std::vector<std::string> bar;
  for (const auto& s : seen)
    if (s.label == "bar" && s.args.value("kind", "") != "ready")
      bar.push_back(s.args.value("kind", "") + ":" + s.args.value("name", s.args.value("id", Json()).dump()));
  EXPECT_EQ(bar, (std::vector<std::string>{"reply:1", "event:after"}));
  EXPECT_EQ(of_kind("reply")[0].args["payload"]["many"].size(), 10'000u);
}

// Pages whose policy lets no script of theirs evaluate text, as the program's own pages.
class HostUnderPolicyTest : public HostTest {
  std::string policy() const override { return "default-src 'self'; script-src 'self' 'unsafe-inline'"; }
};

// Answers of over a megabyte reach their page whole and in their place among what was sent
// around them, even under a policy that forbids evaluating text; the other window is answered
// meanwhile. Their fetches run side by side: the first one's, held back, ends last.
TEST_F(HostUnderPolicyTest, AnswersOfMegabytesArriveWholeAndInTheirPlace) {
  // The page notes what it fetches, and holds its first fetch until a later one has ended.
  app->post_to_page("bar",
                    "window.__fetched=[];const own=window.fetch;let later;"
                    "const one_later=new Promise((r)=>{later=r});"
                    "window.fetch=(u,o)=>{window.__fetched.push(String(u));"
                    "if(window.__fetched.length===1)return one_later.then(()=>own(u,o));"
                    "return own(u,o).finally(()=>later())};");
  call_from("bar", "text", Json::object(), 1);
  call_from("top", "ping", 7, 2);
  call_from("bar", "text", Json::object(), 3);
  call_from("bar", "ping", 8, 4);
  ASSERT_TRUE(wait_for([&] { return count("reply") >= 4 && count("event") >= 4; }));
  std::vector<std::string> bar;
  for (const auto& s : seen)
    if (s.label == "bar" && s.args.value("kind", "") != "ready")
      bar.push_back(s.args.value("kind", "") + ":" + s.args.value("name", s.args.value("id", Json()).dump()));
  EXPECT_EQ(bar, (std::vector<std::string>{"reply:1", "event:after", "reply:3", "event:after", "reply:4"}));
  for (const auto& reply : of_kind("reply")) {
    if (reply.label != "bar" || reply.args["id"] == 4) continue;
    EXPECT_TRUE(reply.args["ok"].get<bool>());
    EXPECT_TRUE(reply.args["payload"] == long_text()) << "the answer changed on its way";
  }

  // Each large answer was a fetch of an address of its own, which served it once: fetched again
  // from its page or from another window's, nothing.
  app->post_to_page("bar", "seen({kind:'fetched',urls:window.__fetched})");
  ASSERT_TRUE(wait_for([&] { return count("fetched") >= 1; }));
  const Json urls = of_kind("fetched")[0].args["urls"];
  ASSERT_EQ(urls.size(), 2u) << urls;
  EXPECT_NE(urls[0], urls[1]);
  const std::string again = "Promise.all(" + urls.dump() +
                            ".map(u=>fetch(u).then(r=>r.status,()=>0))).then(s=>seen({kind:'again',s}))";
  app->post_to_page("bar", again);
  app->post_to_page("top", again);
  ASSERT_TRUE(wait_for([&] { return count("again") >= 2; }));
  for (const auto& a : of_kind("again")) EXPECT_EQ(a.args["s"], Json::array({404, 404})) << a.label;
}

// A channel's messages reach their page whole and in order: texts long enough to go apart
// (escapes, characters of several bytes, a stray byte) and short ones written into their script,
// a JSON message and the end among them, under a policy that forbids evaluating text.
TEST_F(HostUnderPolicyTest, AChannelsTextsLongAndShortArriveWholeAndInOrder) {
  const std::string stray = "x\xFFy";
  const std::vector<std::string> texts = {long_text(), "short \xC3\xA9", long_text() + stray, stray};
  Channel channel(app, "bar", 5);
  for (const auto& text : texts) channel.send_text("data", text);
  channel.send(Json{{"exit", 3}});
  channel.end();
  ASSERT_TRUE(wait_for([&] { return count("channelEnd") >= 1; }));
  std::vector<Json> got;
  for (const auto& s : seen)
    if (s.args.value("kind", "") == "channel" || s.args.value("kind", "") == "channelEnd")
      got.push_back({s.args["c"], s.args["i"], s.args.value("p", Json())});
  const std::string fffd = "x\xEF\xBF\xBDy";
  const std::vector<Json> wanted = {
      {5, 0, {{"data", texts[0]}}}, {5, 1, {{"data", texts[1]}}}, {5, 2, {{"data", long_text() + fffd}}},
      {5, 3, {{"data", fffd}}},     {5, 4, {{"exit", 3}}},        {5, 5, nullptr}};
  ASSERT_EQ(got.size(), wanted.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(got[i] == wanted[i]) << "message " << i
                                     << " changed on its way: " << got[i].dump().substr(0, 200);
}

TEST_F(HostTest, EventsReachEveryPageWithTheirTarget) {
  ASSERT_TRUE(emit_to_window(*app, "top", "kb-focus"));
  ASSERT_TRUE(emit_event(*app, "prefs", Json{{"multiBar", true}}));
  EXPECT_FALSE(emit_to_window(*app, "top", "bad name"));
  ASSERT_TRUE(wait_for([&] { return count("event") >= 4; }));
  std::multiset<std::string> got;
  for (const auto& e : of_kind("event")) {
    got.insert(e.label + ":" + e.args["name"].get<std::string>() + ":" + e.args["target"].dump() + ":" +
               e.args["payload"].dump());
  }
  EXPECT_EQ(got, (std::multiset<std::string>{"bar:kb-focus:\"top\":null", "top:kb-focus:\"top\":null",
                                             "bar:prefs:null:{\"multiBar\":true}",
                                             "top:prefs:null:{\"multiBar\":true}"}));
}

// What comes for the pages in one turn of the loop reaches each in order, each script on its own:
// one that throws keeps none of the others from running, and an answer the page refused is still
// settled, as an error.
TEST_F(HostTest, ABurstOfEventsAndAnswersArrivesInOrderWhateverOneOfThemThrows) {
  call_from("bar", "burst", Json::object(), 30);
  ASSERT_TRUE(wait_for([&] { return count("reply") >= 1; }));
  std::map<std::string, std::vector<std::string>> heard;
  for (const auto& s : seen) {
    const std::string kind = s.args.value("kind", "");
    if (kind == "event")
      heard[s.label].push_back(s.args["name"].get<std::string>() + s.args["payload"].dump());
    if (kind == "reply") heard[s.label].push_back("reply " + s.args["payload"].get<std::string>());
  }
  std::vector<std::string> events;
  for (int i = 0; i < 30; ++i)
    if (i != 7) events.push_back("n" + std::to_string(i));
  events.push_back("lastnull");
  EXPECT_EQ(heard["top"], events);
  ASSERT_EQ(heard["bar"].size(), events.size() + 1);
  EXPECT_EQ(std::vector(heard["bar"].begin(), heard["bar"].end() - 1), events);
  EXPECT_TRUE(
      heard["bar"].back().starts_with("reply the answer could not be delivered: Error: the page refused it"))
      << heard["bar"].back();
}

TEST_F(HostTest, APageThatSaidItsNamesGetsOnlyThoseUntilItStartsAgain) {
  call_from("bar", "__listening", {{"names", {"kb-focus"}}}, 20);
  call_from("top", "__listening", {{"names", {"no good"}}}, 21);
  ASSERT_TRUE(wait_for([&] { return count("reply") >= 2; }));
  std::map<int, Json> replies;
  for (const auto& r : of_kind("reply")) replies[r.args["id"].get<int>()] = r.args;
  EXPECT_EQ(replies[20]["ok"], true);
  EXPECT_EQ(replies[21]["payload"], "invalid event name");

  // Each page gets its events in order, so once both have heard the last one, nothing is on its way.
  auto heard = [&] {
    std::multiset<std::string> out;
    for (const auto& e : of_kind("event")) out.insert(e.label + ":" + e.args["name"].get<std::string>());
    return out;
  };
  auto both_heard = [&](const std::string& name) {
    auto h = heard();
    return h.contains("bar:" + name) && h.contains("top:" + name);
  };
  ASSERT_TRUE(emit_event(*app, "prefs", 1));
  ASSERT_TRUE(emit_event(*app, "kb-focus", 2));
  ASSERT_TRUE(wait_for([&] { return both_heard("kb-focus"); }));
  EXPECT_EQ(heard(), (std::multiset<std::string>{"bar:kb-focus", "top:kb-focus", "top:prefs"}));

  // Null asks for everything again, as a page that never says gets; so does a page loaded again.
  for (const bool reload : {false, true}) {
    seen.clear();
    call_from("bar", "__listening", {{"names", reload ? Json{"kb-focus"} : Json()}}, 22);
    ASSERT_TRUE(wait_for([&] { return count("reply") >= 1; }));
    if (reload) {
      ASSERT_TRUE(app->host().reload("bar"));
      ASSERT_TRUE(wait_for([&] { return count("ready") >= 1; }));
    }
    ASSERT_TRUE(emit_event(*app, "prefs", 3));
    ASSERT_TRUE(wait_for([&] { return both_heard("prefs"); })) << "reload " << reload;
  }
}

TEST_F(HostTest, PageEventsAreRelayedAndBadNamesRefused) {
  call_from("bar", "__emit", {{"event", "top-clk"}, {"target", "top"}, {"payload", {1, 2}}}, 5);
  call_from("bar", "__emit", {{"event", "no good"}, {"target", nullptr}, {"payload", 1}}, 6);
  ASSERT_TRUE(wait_for([&] { return count("event") >= 2 && count("reply") >= 2; }));
  for (const auto& e : of_kind("event")) {
    EXPECT_EQ(e.args["name"], "top-clk");
    EXPECT_EQ(e.args["target"], "top");
    EXPECT_EQ(e.args["payload"], Json::array({1, 2}));
  }
  std::map<int, Json> replies;
  for (const auto& r : of_kind("reply")) replies[r.args["id"].get<int>()] = r.args;
  EXPECT_EQ(replies[5]["ok"], true);
  EXPECT_EQ(replies[6]["ok"], false);
  EXPECT_EQ(replies[6]["payload"], "invalid event name");
}

TEST_F(HostTest, ShellCommandsOnlyForGrantedWindows) {
  platform::WebViewWindowSpec spec;
  spec.label = "other";
  spec.url = "https://velmoth.localhost/index.html";
  ASSERT_TRUE(app->create_window(spec));
  ASSERT_TRUE(wait_for([&] { return count("ready") >= 3; }));
  call_from("other", "__emit", {{"event", "top-clk"}, {"target", nullptr}, {"payload", 1}}, 7);
  call_from("other", "__window", {{"op", "hide"}}, 8);
  call_from("bar", "__window", {{"op", "set_size"}, {"width", 500}, {"height", 90}}, 9);
  call_from("bar", "__window", {{"op", "is_visible"}, {"label", "top"}}, 10);
  call_from("bar", "__window", {{"op", "fly"}}, 11);
  call_from("top", "__version", Json::object(), 12);
  ASSERT_TRUE(wait_for([&] { return count("reply") >= 6; }));
  std::map<int, Seen> replies;
  for (const auto& r : of_kind("reply")) replies[r.args["id"].get<int>()] = r;
  EXPECT_EQ(replies[7].args["payload"], "__emit not allowed on window other");
  EXPECT_EQ(replies[8].args["payload"], "__window not allowed on window other");
  EXPECT_TRUE(*app->host().is_visible("other"));
  EXPECT_EQ(replies[9].args["ok"], true);
  EXPECT_EQ(app->host().inner_rect("bar")->width, 500u);
  EXPECT_EQ(replies[10].args["payload"], true);
  EXPECT_EQ(replies[11].args["ok"], false);
  EXPECT_EQ(replies[12].args["payload"], program_version());
  EXPECT_EQ(count("event"), 0);
}

TEST_F(HostTest, FramesOfOurOriginCallWithTheirWindowsLabelAndOthersCannot) {
  platform::WebViewWindowSpec spec;
  spec.label = "settings";
  spec.url = "https://velmoth.localhost/index.html";
  ASSERT_TRUE(app->create_window(spec));
  ASSERT_TRUE(wait_for([&] { return count("ready") >= 3; }));
  // Four frames of the settings page: one of our pages, and a same-origin frame that calls and
  // hands the answer it got up to the page; an opaque-origin frame, and one of our pages framed
  // inside a frame of another origin, which both try to call.
  app->post_to_page("settings", R"(
    window.seenFromFrame = seen;
    const ours = document.createElement('iframe');
    ours.src = '/index.html';
    const same = document.createElement('iframe');
    same.srcdoc = "<script>window.__velmoth = {reply(id, ok, payload) { parent.seenFromFrame({kind: 'frame-reply', id, ok, payload}); }};" +
      "__velmothPost(JSON.stringify({id: 1, cmd: 'ping', args: {from: 'frame'}}))<\/script>";
    const opaque = document.createElement('iframe');
    opaque.sandbox = 'allow-scripts';
    opaque.srcdoc = "<script>__velmothPost(JSON.stringify({id: 1, cmd: 'seen', args: {kind: 'intruder'}}))<\/script>";
    const foreign = document.createElement('iframe');
    foreign.src = "data:text/html,<iframe src='https://velmoth.localhost/index.html'></iframe>";
    let loaded = 0;
    for (const f of [ours, same, opaque, foreign]) {
      f.onload = () => { if (++loaded === 4) seen({kind: 'frames-done'}); };
      document.body.append(f);
    }
  )");
  ASSERT_TRUE(wait_for([&] { return count("frames-done") == 1 && count("frame-reply") == 1; })) << [&] {
    std::string all;
    for (const auto& s : seen) all += s.label + " " + s.args.dump() + "\n";
    return all;
  }();
  EXPECT_EQ(count("intruder"), 0);
  auto ready = of_kind("ready");
  ASSERT_EQ(ready.size(), 4u)
      << "only our page framed in our page reports, not the one inside the foreign frame";
  EXPECT_EQ(ready.back().label, "settings");
  EXPECT_EQ(ready.back().args["label"], "settings");
  const auto reply = of_kind("frame-reply").at(0).args;
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["payload"], (Json{{"pong", {{"from", "frame"}}}}));
  // The main frame's calls of the same number were never answered in its place.
  EXPECT_EQ(count("reply"), 0);
}

TEST_F(HostTest, OtherAddressesGoToTheSystemOpenerAndUnknownPathsAre404) {
  app->post_to_page("bar",
                    "fetch('/missing.js').then(r => seen({kind: 'status', status: r.status}));"
                    "fetch('/a.js').then(r => seen({kind: 'status', status: r.status}));");
  ASSERT_TRUE(wait_for([&] { return count("status") == 2; }));
  std::multiset<int> statuses;
  for (const auto& s : of_kind("status")) statuses.insert(s.args["status"].get<int>());
  EXPECT_EQ(statuses, (std::multiset<int>{200, 404}));

  const auto before = platform::standin::shell_opened_urls().size();
  app->post_to_page("top", "location.href = 'https://example.com/away?q=1'");
  ASSERT_TRUE(wait_for([&] { return platform::standin::shell_opened_urls().size() > before; }));
  EXPECT_EQ(platform::standin::shell_opened_urls().back(), "https://example.com/away?q=1");
  wait_for([] { return false; }, 300);
  EXPECT_EQ(*app->host().current_url("top"), "https://velmoth.localhost/index.html");
}

TEST_F(HostTest, WindowOperationsAndTheirEvents) {
  auto& host = app->host();
  events.clear();
  ASSERT_TRUE(host.set_size("bar", 500, 100));
  ASSERT_TRUE(host.set_position("bar", 10, 20));
  EXPECT_EQ(host.outer_rect("bar")->width, 500u);
  EXPECT_EQ(host.outer_rect("bar")->x, 10);
  ASSERT_TRUE(host.minimize("bar"));
  EXPECT_TRUE(*host.is_minimized("bar"));
  ASSERT_TRUE(host.focus("bar"));  // focusing brings it back
  EXPECT_FALSE(*host.is_minimized("bar"));
  EXPECT_TRUE(*host.is_focused("bar"));
  ASSERT_TRUE(host.focus("top"));
  EXPECT_FALSE(*host.is_focused("bar"));
  ASSERT_TRUE(host.hide("top"));
  EXPECT_FALSE(*host.is_visible("top"));
  EXPECT_NE(*host.native_handle("bar"), *host.native_handle("top"));
  EXPECT_EQ(host.current_monitor("bar")->width, 1920u);
  EXPECT_FALSE(host.show("zzz"));

  ASSERT_TRUE(host.close("top"));
  EXPECT_FALSE(host.has_window("top"));
  // "top" was built last and had the focus.
  const std::vector<std::pair<std::string, WindowEventKind>> want = {
      {"bar", WindowEventKind::Resized},  {"bar", WindowEventKind::Moved},
      {"top", WindowEventKind::Blurred},  {"bar", WindowEventKind::Focused},
      {"bar", WindowEventKind::Blurred},  {"top", WindowEventKind::Focused},
      {"top", WindowEventKind::Blurred},  {"top", WindowEventKind::CloseRequested},
      {"top", WindowEventKind::Destroyed}};
  EXPECT_EQ(events, want);
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{"bar"});
}

TEST_F(HostTest, TheDeskIsTheTruthForGeometryAndVisibility) {
  const auto h = *app->host().native_handle("bar");
  EXPECT_TRUE(platform::is_window(h));
  EXPECT_EQ(platform::get_class_name(h), "VelmothWebView");
  events.clear();
  // The program moves and hides its window through the desktop, as placement code does.
  ASSERT_TRUE(
      platform::set_window_pos(h, 0, 40, 50, 320, 60, platform::kSWP_NOZORDER | platform::kSWP_NOACTIVATE));
  ASSERT_TRUE(wait_for([&] { return app->host().outer_rect("bar")->x == 40; }));
  EXPECT_EQ(app->host().outer_rect("bar")->y, 50);
  EXPECT_EQ(app->host().outer_rect("bar")->width, 320u);
  const std::vector<std::pair<std::string, WindowEventKind>> want = {{"bar", WindowEventKind::Moved},
                                                                     {"bar", WindowEventKind::Resized}};
  EXPECT_EQ(events, want);
  platform::show_window(h, platform::kSW_HIDE);
  ASSERT_TRUE(wait_for([&] { return !*app->host().is_visible("bar"); }));
  // and the host's own operations reach the desk
  ASSERT_TRUE(app->host().show("bar"));
  EXPECT_TRUE(platform::is_window_visible(h));
  ASSERT_TRUE(app->host().set_position("bar", 7, 8));
  EXPECT_EQ(platform::get_window_rect(h)->left, 7);
}

TEST_F(HostTest, AWindowWithADataFolderOfItsOwnHasItsOwnBrowser) {
  platform::WebViewWindowSpec spec;
  spec.label = "settings";
  spec.url = "https://velmoth.localhost/index.html";
  spec.data_folder = machine.host("settings-web");
  ASSERT_TRUE(app->create_window(spec));
  ASSERT_TRUE(wait_for([&] { return count("ready") >= 3; }));
  EXPECT_NE(app->host().browser_pid("settings"), app->host().browser_pid("bar"));
  EXPECT_EQ(app->host().browser_pid("top"), app->host().browser_pid("bar"));
  EXPECT_TRUE(test::host_exists(machine.host("settings-web/browser.log")));
  EXPECT_FALSE(app->create_window(spec));  // the label is taken

  // Its browser ends with its last window; the shared one stays.
  const auto own = app->host().browser_pid("settings");
  ASSERT_TRUE(own);
  ASSERT_TRUE(app->host().destroy("settings"));
  EXPECT_TRUE(wait_for_outside([&] { return !platform::process_alive(*own); })) << "its browser kept running";
  EXPECT_TRUE(app->host().browser_pid("bar"));
  seen.clear();
  ASSERT_TRUE(app->create_window(spec));
  ASSERT_TRUE(wait_for([&] { return count("ready") >= 1; }));
  EXPECT_NE(app->host().browser_pid("settings"), own);
}

TEST_F(HostTest, ThePageGetsTheSizeOfItsWindow) {
  ASSERT_TRUE(app->host().set_size("bar", 320, 120));
  app->post_to_page("bar", R"(
    const report = () => {
      if (innerWidth !== 320 || innerHeight !== 120) return;
      removeEventListener('resize', report);
      seen({kind: 'sized'});
    };
    addEventListener('resize', report);
    report();
  )");
  EXPECT_TRUE(wait_for([&] { return count("sized") == 1; }, 10000));
}

TEST_F(HostTest, AWindowThatClosesItselfIsAskedToCloseAndGone) {
  events.clear();
  app->post_to_page("top", "window.close()");
  ASSERT_TRUE(wait_for([&] { return !app->host().has_window("top"); }));
  const std::vector<std::pair<std::string, WindowEventKind>> want = {{"top", WindowEventKind::CloseRequested},
                                                                     {"top", WindowEventKind::Destroyed}};
  EXPECT_EQ(events, want);
}

// A close request from the desk (WM_CLOSE: the taskbar's Close, another program) is the window
// asked to close: a page that listens for its close requests is told and keeps its window until
// it ends it itself; a window whose page does not listen closes at once.
TEST_F(HostTest, AClosingAskedOnTheDeskIsLeftToAPageThatTakesItsCloseRequests) {
  call_from("top", "__listening", {{"names", {"window:close-requested"}}}, 1);
  ASSERT_TRUE(wait_for([&] { return count("reply") == 1; }));
  const auto event_seen = [&] {
    for (const auto& e : of_kind("event"))
      if (e.label == "top" && e.args["name"] == "window:close-requested") return true;
    return false;
  };
  struct Case {
    std::string label;
    bool stays;
  };
  const Case cases[] = {{"bar", false}, {"top", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    events.clear();
    platform::desk::control::ask_to_close(*app->host().native_handle(c.label));
    if (c.stays) {
      ASSERT_TRUE(wait_for(event_seen)) << "the page was not told";
      EXPECT_TRUE(app->host().has_window(c.label));
      EXPECT_TRUE(platform::is_window(*app->host().native_handle(c.label)));
      const std::vector<std::pair<std::string, WindowEventKind>> want = {
          {c.label, WindowEventKind::CloseRequested}};
      EXPECT_EQ(events, want);
    } else {
      ASSERT_TRUE(wait_for([&] { return !app->host().has_window(c.label); }));
      const std::vector<std::pair<std::string, WindowEventKind>> want = {
          {c.label, WindowEventKind::CloseRequested}, {c.label, WindowEventKind::Destroyed}};
      EXPECT_EQ(events, want);
      EXPECT_FALSE(event_seen());
    }
  }
  // The page ends its window when it has decided.
  call_from("top", "__window", {{"op", "destroy"}}, 2);
  EXPECT_TRUE(wait_for([&] { return !app->host().has_window("top"); }));
}

// A page's clipboard is the machine's: what a page copies (its clipboard calls, or the user's
// copy of a selection) is on the desk for other programs, and what another program copied is what
// the page reads and what the user's Ctrl+V pastes into it.
TEST_F(HostTest, APagesClipboardIsTheMachines) {
  namespace standin = platform::standin;
  const auto desk_text = []() -> std::optional<std::string> {
    for (const auto& f : standin::clipboard_contents().formats) {
      if (f.format != platform::kCF_UNICODETEXT) continue;
      std::u16string units(f.bytes.size() / 2, u'\0');
      std::memcpy(units.data(), f.bytes.data(), units.size() * 2);
      return from_utf16_lossy(std::u16string_view(units).substr(0, units.find(u'\0')));
    }
    return std::nullopt;
  };
  const auto another_program_copies = [](const std::string& text) {
    std::u16string units = to_utf16(text);
    units.push_back(u'\0');
    std::vector<std::uint8_t> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    standin::set_clipboard_as("C:\\Windows\\System32\\notepad.exe", {{platform::kCF_UNICODETEXT, bytes}});
  };
  // The user's key from the desk's input thread, as a person's comes, while the loop runs.
  const auto press = [&](const std::string& key, std::uint32_t modifiers) {
    std::atomic<bool> done = false;
    platform::desk::InputResult result;
    std::thread hand([&] {
      result = platform::desk::user_key(key, modifiers);
      done = true;
      app->loop().post([] {});
    });
    const bool answered = wait_for([&] { return done.load(); });
    hand.join();
    return answered && result.has_value() && result->hwnd == *app->host().native_handle("top");
  };
  ASSERT_TRUE(app->host().focus("top"));
  // A text field (named by its id) that reports what it holds after each input.
  app->post_to_page("top", R"(
    document.body.append(Object.assign(document.createElement('input'), {id: 'field'}));
    field.addEventListener('input', () => seen({kind: 'typed', value: field.value}));
  )");

  // What the page copies reaches the desk.
  struct Copy {
    const char* how;
    std::string script;
    std::uint32_t key_modifiers;  // 0: no key; else Ctrl+C with these
    std::string text;
  };
  const Copy copies[] = {
      {"writeText", "navigator.clipboard.writeText('written by the page')", 0, "written by the page"},
      {"Ctrl+C on a selection", "field.value = 'selected by the user'; field.focus(); field.select();",
       platform::kMOD_CONTROL, "selected by the user"},
  };
  // The page has run a script (and is ready for the user's key).
  const auto run_in_page = [&](const std::string& script) {
    const int before = count("ran");
    app->post_to_page("top", script + "\nseen({kind: 'ran'});");
    return wait_for([&] { return count("ran") == before + 1; });
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(c.how);
    another_program_copies("before");
    ASSERT_TRUE(run_in_page(c.script));
    if (c.key_modifiers != 0) {
      ASSERT_TRUE(press("c", c.key_modifiers));
    }
    EXPECT_TRUE(wait_for([&] { return desk_text() == c.text; })) << desk_text().value_or("(no text)");
  }

  // What another program copies is what the page reads and pastes, not the page's own last copy.
  another_program_copies("copied elsewhere");
  app->post_to_page("top",
                    "navigator.clipboard.readText().then((t) => seen({kind: 'read', t}),"
                    " (e) => seen({kind: 'read', e: String(e)}))");
  ASSERT_TRUE(wait_for([&] { return count("read") == 1; }));
  EXPECT_EQ(of_kind("read").front().args, (Json{{"kind", "read"}, {"t", "copied elsewhere"}}));

  another_program_copies("pasted from elsewhere");
  ASSERT_TRUE(run_in_page("field.value = ''; field.focus();"));
  ASSERT_TRUE(press("v", platform::kMOD_CONTROL));
  EXPECT_TRUE(wait_for([&] {
    const auto typed = of_kind("typed");
    return !typed.empty() && typed.back().args["value"] == "pasted from elsewhere";
  })) << (of_kind("typed").empty() ? Json() : of_kind("typed").back().args);
}

TEST_F(HostTest, WindowPictureIsAPng) {
  std::optional<std::expected<std::string, std::string>> got;
  app->host().capture_png("bar", [&](std::expected<std::string, std::string> png) { got = std::move(png); });
  ASSERT_TRUE(wait_for([&] { return got.has_value(); }));
  ASSERT_TRUE(got->has_value()) << got->error();
  EXPECT_TRUE((*got)->starts_with("\x89PNG\r\n\x1a\n"));
  bool failed = false;
  app->host().capture_png("nope", [&](std::expected<std::string, std::string> png) { failed = !png; });
  EXPECT_TRUE(failed);
}

TEST_F(HostTest, LastWindowClosedAsksToExitAndTheRunHandlerMayRefuse) {
  int asked = 0;
  std::optional<int> code;
  bool refused_once = false;
  std::thread runner;  // run() on this thread; the close comes through the loop
  app->loop().post([&] {
    (void)app->host().destroy("bar");
    (void)app->host().destroy("top");
  });
  app->loop().post([&] {
    // a second request, after the refusal, is let through
    app->loop().post([&] { app->request_exit(); });
  });
  int result = app->run([&](Application&, RunEvent& e) {
    if (e.kind == RunEvent::Kind::ExitRequested) {
      ++asked;
      if (!refused_once) {
        refused_once = true;
        e.prevent_exit();
      }
    }
    if (e.kind == RunEvent::Kind::Exit) code = e.code;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(code, 0);
}

// The processes below `browser`, at any depth: the renderers come from the zygote the browser
// starts.
std::vector<long> pids_below(platform::ProcessId browser) {
  std::map<long, long> parent;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) continue;
    long pid = 0;
    long ppid = 0;
    char state = 0;
    if (std::sscanf(text.c_str(), "%ld", &pid) != 1 ||
        std::sscanf(text.c_str() + name_end + 1, " %c %ld", &state, &ppid) != 2)
      continue;
    parent[pid] = ppid;
  }
  std::vector<long> out;
  for (const auto& [pid, ppid] : parent) {
    long up = ppid;
    while (up > 1 && up != static_cast<long>(browser)) up = parent.contains(up) ? parent[up] : 0;
    if (up == static_cast<long>(browser)) out.push_back(pid);
  }
  return out;
}

std::string proc_file(long pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return {(std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()};
}

// The command lines (NULs between the arguments) of the processes below `browser`.
std::vector<std::string> processes_below(platform::ProcessId browser) {
  std::vector<std::string> out;
  for (long pid : pids_below(browser)) out.push_back(proc_file(pid, "cmdline"));
  return out;
}

// Each process the browser starts beside itself is one more copy of its binary loaded before the
// first page shows: no network process (its service runs inside the browser, under the feature
// name the browser knows) and a single zygote, from which the one renderer comes that the root
// page and both windows share.
TEST_F(HostTest, TheBrowserStartsOnlyTheProcessesItsPagesNeed) {
  const auto browser = app->host().browser_pid("bar");
  ASSERT_TRUE(browser);
  int zygotes = 0;
  int renderers = 0;
  for (const auto& p : processes_below(*browser)) {
    EXPECT_EQ(p.find("network.mojom"), std::string::npos) << "a network process was started";
    zygotes += p.find("--type=zygote") != std::string::npos;
    renderers += p.find("--type=renderer") != std::string::npos;
  }
  EXPECT_EQ(zygotes, 1);
  EXPECT_EQ(renderers, 1);
}

// Our pages draw in software. A browser that brings up its software GPU (a Vulkan device)
// sets the loader's environment variables from its GPU thread, which in a browser holding its GPU
// in its own process (the bars' arguments) races the main thread reading the environment: the
// browser now and then died of it at start under load.
TEST_F(HostTest, NoProcessOfTheBrowserLoadsAVulkanDevice) {
  const auto browser = app->host().browser_pid("bar");
  ASSERT_TRUE(browser);
  auto pids = pids_below(*browser);
  pids.push_back(static_cast<long>(*browser));
  for (long pid : pids) {
    const std::string maps = proc_file(pid, "maps");
    EXPECT_EQ(maps.find("vulkan"), std::string::npos) << proc_file(pid, "cmdline");
    EXPECT_EQ(maps.find("swiftshader"), std::string::npos) << proc_file(pid, "cmdline");
  }
}

TEST_F(HostTest, BrowserProcessDeathIsReportedAndReloadBringsThePagesBack) {
  auto pid = app->host().browser_pid("bar");
  ASSERT_TRUE(pid);
  auto process = platform::open_process(*pid);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->terminate(9));
  ASSERT_TRUE(wait_for([&] { return failures.size() >= 2; }));
  EXPECT_EQ(failures[0].second, platform::ProcessFailureKind::browser_exited);
  EXPECT_EQ(failures[1].second, platform::ProcessFailureKind::browser_exited);
  seen.clear();
  ASSERT_TRUE(app->host().reload("bar"));
  ASSERT_TRUE(wait_for([&] { return count("ready") >= 2; }));  // both windows of that browser
  EXPECT_NE(app->host().browser_pid("bar"), pid);
}

TEST_F(HostTest, ANewWindowStartsTheDeadBrowserAgainWithTheWindowsItServes) {
  auto pid = app->host().browser_pid("bar");
  ASSERT_TRUE(pid);
  auto process = platform::open_process(*pid);
  ASSERT_TRUE(process && process->terminate(9));
  ASSERT_TRUE(wait_for([&] { return failures.size() >= 2; }));
  seen.clear();
  platform::WebViewWindowSpec spec;
  spec.label = "preview";
  spec.url = "https://velmoth.localhost/index.html";
  ASSERT_TRUE(app->create_window(spec));
  ASSERT_TRUE(wait_for([&] { return count("ready") >= 3; })) << count("ready");
  std::set<std::string> labels;
  for (const auto& r : of_kind("ready")) labels.insert(r.label);
  EXPECT_EQ(labels, (std::set<std::string>{"bar", "preview", "top"}));
  EXPECT_NE(app->host().browser_pid("preview"), pid);
}

}  // namespace
}  // namespace velmoth
