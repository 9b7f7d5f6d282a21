// The channel between processes: the test process serves the user's pipe and is also the
// client (one executable, so the client's proof of the server holds); a helper program is a raw
// client of its own, or a squatter on the name.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "agents/agent_cli.hpp"
#include "platform/named_pipe.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "signal/signal_client.hpp"
#include "signal/signal_server.hpp"
#include "signal/signal_state.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

class ChannelTest : public test::StandinTest {
 protected:
  ChannelTest() {
    hub.set_clock({[this] {
                     const auto held = frozen.load();
                     return held != std::chrono::steady_clock::time_point{}
                                ? held
                                : std::chrono::steady_clock::now() + skew.load();
                   },
                   {}});
    hub.set_listener([this](const Json& payload) {
      std::lock_guard lock(mutex);
      sent.push_back(dump_json(payload));
      changed.notify_all();
    });
    SignalSeams seams;
    seams.dl_event = [](const DlEvent& e) { return Json::array({Json{{"src", e.src}}}); };
    set_signal_seams(seams);
  }
  ~ChannelTest() override {
    (void)signal_server_start(hub, name, false);
    // The connections still being served end within their 2-second waits; the next test's
    // start needs the name free.
    let_connections_end();
    set_signal_seams({});
  }
  void start() { ASSERT_TRUE(signal_server_start(hub, name, true)); }
  // A connection's thread lingers until it sees its client gone (a poll every 20 ms).
  static void let_connections_end() {
    for (int i = 0; i < 500 && signal_live_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  }

  // Waits until a "signals" payload satisfies `test`.
  bool await_sent(const std::function<bool(const Json&)>& test) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return !sent.empty() && test(Json::parse(sent.back())); });
  }

  // One raw exchange from this process: the reply's JSON text, or "" when none came.
  std::string raw(const std::string& bytes) {
    const auto pipe = platform::open_pipe_client(name);
    if (pipe == platform::kINVALID_HANDLE_VALUE) return "not connected";
    platform::write_file(pipe, bytes, nullptr);
    std::string reply(4096, '\0');
    std::uint32_t got = 0;
    const bool read = platform::read_file(pipe, reply, &got);
    platform::close_pipe_handle(pipe);
    // Requests in a quick row would otherwise meet the cap on connections served at once
    // before the limits they test.
    let_connections_end();
    return read && got >= 4 ? reply.substr(4, got - 4) : "";
  }

  platform::StartInfo helper(std::vector<std::string> args) {
    platform::StartInfo info;
    info.program = platform::to_windows_path(SIGNAL_PIPE_HELPER);
    info.args = std::move(args);
    info.std_out = platform::StdHandle::Pipe;
    return info;
  }
  // The helper as a client of its own sending `frame`: its output.
  std::string helper_send(const std::string& frame) {
    const std::string file = machine.host("frame.bin");
    test::write_host(file, frame);
    auto process = platform::start_process(helper({"send", name, file}));
    if (!process) return "";
    auto out = process->stdout_pipe().read_all();
    process->wait();
    return out.value_or("");
  }

  SignalHub hub;
  std::string name = signal_pipe_name();
  std::atomic<std::chrono::steady_clock::duration> skew{std::chrono::steady_clock::duration::zero()};
  // When set, the hub's clock stands still here (a slow machine must not roll a rate window).
  std::atomic<std::chrono::steady_clock::time_point> frozen{};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> sent;
};

std::string frame(const std::string& json) { return encode_frame(json); }
const std::string kSignal =
    R"({"v":1,"op":"signal","id":"build","title":"Tests","value":"3 failed","state":"needs-you"})";

TEST_F(ChannelTest, StartingAndStoppingTwiceChangeNothing) {
  EXPECT_TRUE(name.starts_with("\\\\.\\pipe\\velmoth-signal-S-1-5-21-"));
  const std::uint8_t sid[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0,    0, 1, 0,
                              0, 0, 2, 0, 0, 0, 3, 0, 0,  0, 0xF4, 1, 0, 0};
  EXPECT_EQ(sid_text(sid), "S-1-5-21-1-2-3-500");
  EXPECT_FALSE(sid_text(std::span(sid, 27)));
  start();
  EXPECT_TRUE(signal_server_start(hub, name, true));
  EXPECT_TRUE(signal_server_start(hub, name, false));
  EXPECT_TRUE(signal_server_start(hub, name, false));
  EXPECT_FALSE(signal_server_running());
}

TEST_F(ChannelTest, BadFramesGetTheirOneText) {
  start();
  const std::string valid = frame(kSignal);
  std::string one_short = valid;
  one_short[0] = static_cast<char>(one_short[0] - 1);
  const std::string head = R"({"v":1,"op":"signal","id":"b","title":"T","pad":")";
  const std::string big_signal = frame(head + std::string(4097 - 4 - head.size() - 2, 'p') + "\"}");
  ASSERT_EQ(big_signal.size(), 4097u);
  struct Case {
    std::string bytes;
    const char* reply;
  };
  const Case cases[] = {
      {"abc", R"({"v":1,"error":"size"})"},
      {one_short, R"({"v":1,"error":"length"})"},
      {frame(R"({"v":1,"op":"signal","id":"a","title":"x","title":"y"})"), R"({"v":1,"error":"not json"})"},
      {frame(R"({"v":2,"op":"signal"})"), R"({"v":1,"error":"version"})"},
      {frame(R"({"v":1,"op":"signal","id":"a","title":"x","ttl":1.5})"), R"({"v":1,"error":"not json"})"},
      {big_signal, R"({"v":1,"error":"size"})"},
      {std::string(32769, 'x'), R"({"v":1,"error":"too big"})"},
      {std::string(100000, 'x'), R"({"v":1,"error":"too big"})"},
      {frame(R"({"v":1,"op":"shelf","paths":["\\\\?\\C:\\x"]})"), R"({"v":1,"error":"bad path"})"},
      {frame(R"({"v":1,"op":"dl","dl":{"ev":"Start","id":1}})"), R"({"v":1,"error":"bad ev"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(raw(c.bytes), c.reply) << c.bytes.substr(0, 60);
  EXPECT_TRUE(hub.hub_view()["signals"].empty());  // nothing of a refused frame is kept
}

TEST_F(ChannelTest, ASignalIsTakenAndCleared) {
  start();
  auto reply = signal_client_send(Json::parse(kSignal), 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(dump_json(*reply), R"({"v":1,"ok":true})");
  ASSERT_TRUE(await_sent([](const Json& p) { return p["signals"].size() == 1; }));
  const Json s = Json::parse(sent.back())["signals"][0];
  EXPECT_EQ(s["title"], "Tests");
  EXPECT_FALSE(s["from"].get<std::string>().empty());
  ASSERT_TRUE(signal_client_send(Json::parse(R"({"v":1,"op":"clear","id":"build"})"), 3));
  EXPECT_TRUE(await_sent([](const Json& p) { return p["signals"].empty(); }));
  // A download report reaches the watcher with the client's process id.
  auto dl = signal_client_send(Json::parse(R"({"v":1,"op":"dl","dl":{"ev":"poll"}})"), 3);
  ASSERT_TRUE(dl);
  EXPECT_EQ((*dl)["cmds"][0]["src"], platform::current_process_id());
}

TEST_F(ChannelTest, AClientThatSendsNothingIsDroppedWithoutReply) {
  start();
  const auto pipe = platform::open_pipe_client(name);
  ASSERT_NE(pipe, platform::kINVALID_HANDLE_VALUE);
  std::string buffer(64, '\0');
  std::uint32_t got = 0;
  EXPECT_FALSE(platform::read_file(pipe, buffer, &got));  // ends when the server drops it
  EXPECT_EQ(platform::pipe_last_error(), platform::kERROR_BROKEN_PIPE);
  platform::close_pipe_handle(pipe);
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A server that takes the request and never answers: the client gives up after its wait, and
// nothing it started is left running (a client process ends right after).
TEST_F(ChannelTest, AReplyThatNeverComesIsNoAnswerAndLeavesNothingRunning) {
  const auto server = platform::create_named_pipe(
      name, platform::kPIPE_ACCESS_DUPLEX | platform::kFILE_FLAG_FIRST_PIPE_INSTANCE,
      platform::kPIPE_TYPE_MESSAGE | platform::kPIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, platform::kINVALID_HANDLE_VALUE);
  std::promise<void> done;
  std::thread silent([&] {
    std::string request(4096, '\0');
    std::uint32_t got = 0;
    if (platform::connect_named_pipe(server)) (void)platform::read_file(server, request, &got);
    done.get_future().wait();
    platform::close_pipe_handle(server);
  });
  const std::size_t before = thread_count();
  const auto reply = signal_client_send(Json::parse(kSignal), 1);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), SendFailure::NoAnswer);
  EXPECT_EQ(thread_count(), before);
  done.set_value();
  silent.join();
}

TEST_F(ChannelTest, RatesAreLimitedOverallAndPerCaller) {
  frozen = std::chrono::steady_clock::now();
  start();
  // A caller's download reports have a window of their own: they leave its signals theirs.
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(raw(frame(R"({"v":1,"op":"dl","dl":{"ev":"poll"}})")).starts_with(R"({"v":1,"ok":true)"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(raw(frame(kSignal)), R"({"v":1,"ok":true})");
  EXPECT_EQ(raw(frame(kSignal)), R"({"v":1,"error":"slow down"})");
  EXPECT_EQ(helper_send(frame(kSignal)), "{\"v\":1,\"ok\":true}\n");  // another caller
  // Moved requests count only toward the window of everybody: 33 more fill it.
  for (int i = 0; i < 33; ++i) raw(frame(R"({"v":1,"op":"moved","session":"s"})"));
  EXPECT_EQ(raw(frame(R"({"v":1,"op":"moved","session":"s"})")), R"({"v":1,"error":"slow down"})");
}

TEST_F(ChannelTest, AnAskWaitsForTheUsersAnswer) {
  start();
  auto client = std::async(std::launch::async, [] {
    return signal_client_send(
        Json::parse(R"({"v":1,"op":"ask","id":"9-1","title":"Deploy","detail":"npm test"})"), 10);
  });
  ASSERT_TRUE(await_sent([](const Json& p) { return p["asks"].size() == 1; }));
  EXPECT_EQ(hub.answer("a1", true, false).error(), "Too soon after it appeared");
  skew = std::chrono::steady_clock::duration(500ms);
  ASSERT_TRUE(hub.answer("a1", true, false));
  const auto reply = client.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(dump_json(*reply), R"({"v":1,"id":"9-1","answer":"allow"})");
}

TEST_F(ChannelTest, AKilledClientsAskGoesAndStoppingAnswersGone) {
  start();
  test::write_host(machine.host("ask.bin"),
                   frame(R"({"v":1,"op":"ask","id":"9-2","title":"Deploy","detail":"x","timeout":600})"));
  auto process = platform::start_process(helper({"hold", name, machine.host("ask.bin")}));
  ASSERT_TRUE(process);
  ASSERT_TRUE(await_sent([](const Json& p) { return p["asks"].size() == 1; }));
  process->terminate();
  process->wait();
  EXPECT_TRUE(await_sent([](const Json& p) { return p["asks"].empty(); }));

  auto client = std::async(std::launch::async, [] {
    return signal_client_send(Json::parse(R"({"v":1,"op":"ask","id":"9-3","title":"Deploy","detail":"y"})"),
                              10);
  });
  ASSERT_TRUE(await_sent([](const Json& p) { return p["asks"].size() == 1; }));
  const auto events = sent.size();
  ASSERT_TRUE(signal_server_start(hub, name, false));
  EXPECT_EQ(sent.size(), events + 1);
  EXPECT_EQ(sent.back(), R"({"signals":[],"asks":[]})");
  const auto reply = client.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["answer"], "gone");
}

TEST_F(ChannelTest, ShelfPathsReachTheShelfInBatches) {
  start();
  EXPECT_EQ(raw(frame(R"({"v":1,"op":"shelf","paths":["C:\\x.txt"]})")),
            R"({"v":1,"error":"shelf unavailable"})");
  std::vector<std::size_t> batches;
  hub.set_shelf_callback(std::make_shared<const std::function<void(std::vector<std::string>)>>(
      [&](std::vector<std::string> paths) { batches.push_back(paths.size()); }));
  std::vector<std::string> args{"shelf"};
  for (int i = 0; i < 70; ++i) args.push_back("f" + std::to_string(i) + ".txt");
  AgentCliIo io = process_cli_io();
  std::string err;
  io.err = [&](const std::string& t) { err += t; };
  io.working_folder = "C:\\work";
  EXPECT_EQ(run_agent_cli(args, io), 0) << err;
  EXPECT_EQ(batches, (std::vector<std::size_t>{32, 32, 6}));
}

TEST_F(ChannelTest, ASquatterOnTheNameGetsNoByte) {
  const std::string marker = machine.host("squat.txt");
  auto squatter = platform::start_process(helper({"squat", name, marker}));
  ASSERT_TRUE(squatter);
  // Wait for it to listen: the channel cannot start on a taken name.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  const auto refused = signal_server_start(hub, name, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "pipe not created: Access is denied. (os error 5)");
  AgentCliIo io = process_cli_io();
  std::string out;
  std::string err;
  io.out = [&](const std::string& t) { out += t; };
  io.err = [&](const std::string& t) { err += t; };
  EXPECT_EQ(run_agent_cli({"ask", "--title", "Deploy", "--detail", "x"}, io), 2);
  EXPECT_EQ(out, "not running\n");
  EXPECT_EQ(run_agent_cli({"shelf", "C:\\x.txt"}, io), 2);
  EXPECT_EQ(err, "Larkspan is not running, or its scripts switch is off in Settings.\n");
  squatter->terminate();
  squatter->wait();
  EXPECT_EQ(test::read_host(marker), "ready\n");
}

TEST_F(ChannelTest, AFloodOfHeldConnectionsLeavesTheChannelServing) {
  start();
  for (int round = 0; round < 20; ++round) {
    std::vector<platform::KernelHandle> held;
    for (int i = 0; i < 50; ++i) held.push_back(platform::open_pipe_client(name));
    for (auto h : held) platform::close_pipe_handle(h);
  }
  // Once the connections of the closed clients are let go, a request is served again (the
  // channel may still be working through the flood's queue: a busy machine gets a while).
  let_connections_end();
  auto reply = signal_client_send(Json::parse(kSignal), 3);
  for (int i = 0; i < 10 && !reply; ++i) reply = signal_client_send(Json::parse(kSignal), 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(dump_json(*reply), R"({"v":1,"ok":true})");
  const std::string log = test::read_host(machine.velmoth("velmoth.log"));
  std::size_t lines = 0;
  for (std::size_t at = log.find("signal: pipe not created"); at != std::string::npos;
       at = log.find("signal: pipe not created", at + 1))
    ++lines;
  EXPECT_LE(lines, 1u);  // the instances may never all be in use here
}

// Two thousand requests from eight clients at once, each on its own connection, at a channel
// that serves 16 at a time: every one is answered, taken or told to slow down. A client that
// meets every instance busy waits for the pipe; none is taken in and dropped unanswered.
TEST_F(ChannelTest, EveryRequestOfAFloodIsAnswered) {
  start();
  constexpr int kClients = 8;
  constexpr int kEach = 250;
  std::atomic<int> taken{0};
  std::atomic<int> slowed{0};
  std::vector<std::string> other;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        const auto reply = signal_client_send(Json::parse(kSignal), 10);
        const std::string text = reply                                      ? dump_json(*reply)
                                 : reply.error() == SendFailure::NotRunning ? "not running"
                                                                            : "no answer";
        if (text == R"({"v":1,"ok":true})") {
          ++taken;
        } else if (text == R"({"v":1,"error":"slow down"})") {
          ++slowed;
        } else {
          std::lock_guard lock(mutex);
          other.push_back(text);
        }
      }
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(taken + slowed, kClients * kEach) << other.size() << " others, the first: " << other.front();
  EXPECT_GE(taken, 5);
}

TEST_F(ChannelTest, AnAskThatAnAlwaysRuleAllowsIsAnsweredAtOnce) {
  start();
  std::vector<std::pair<std::string, std::string>> texts;
  SignalSeams seams;
  seams.emit_text_event = [&](std::string_view event, const std::string& text) {
    std::lock_guard lock(mutex);
    texts.emplace_back(event, text);
  };
  set_signal_seams(seams);
  hub.load_rules(always_rules_path());
  {
    // A rule the user gave earlier: Claude Code's Bash running "npm test" in C:/Proj/.
    SignalRequest::Ask earlier;
    earlier.detail = "npm test";
    earlier.claude = ClaudeFields{"s", "C:/Proj/", "Bash", "", "", ""};
    PendingAsk pending;
    pending.request = earlier;
    ASSERT_TRUE(hub.add_always_rule(pending));
  }
  // The agent's program: the helper under the name node.
  const std::string node = machine.host("bin/node");
  std::filesystem::create_directories(machine.host("bin"));
  std::filesystem::copy_file(SIGNAL_PIPE_HELPER, node);
  const std::string ask = R"({"v":1,"op":"ask","id":"3-3","title":"Bash","detail":"npm test",)"
                          R"("claude":{"session":"s","cwd":"c:\\proj","tool":"Bash"}})";
  test::write_host(machine.host("ask.bin"), frame(ask));
  platform::StartInfo info = helper({"send", name, machine.host("ask.bin")});
  info.program = platform::to_windows_path(node);
  auto process = platform::start_process(info);
  ASSERT_TRUE(process);
  const auto out = process->stdout_pipe().read_all();
  process->wait();
  EXPECT_EQ(out.value_or(""), "{\"v\":1,\"id\":\"3-3\",\"answer\":\"allow\"}\n");
  EXPECT_NE(test::read_host(machine.velmoth("velmoth.log")).find("signal: Always allowed by rule 1 (Bash)"),
            std::string::npos);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"always-allowed", "npm test"}));
  EXPECT_TRUE(hub.hub_view()["asks"].empty());  // never pending

  // A risky command is never allowed by a rule: it waits for the user.
  const std::string risky = R"({"v":1,"op":"ask","id":"3-4","title":"Bash","detail":"rm -rf /",)"
                            R"("claude":{"session":"s","cwd":"c:\\proj","tool":"Bash"}})";
  test::write_host(machine.host("risky.bin"), frame(risky));
  info.args = {"hold", name, machine.host("risky.bin")};
  auto waiting = platform::start_process(info);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(await_sent([](const Json& p) { return p["asks"].size() == 1; }));
  const Json shown = hub.hub_view()["asks"][0];
  EXPECT_EQ(shown["from"], "node.exe");
  EXPECT_EQ(shown["always"], false);
  EXPECT_EQ(shown["flags"][0]["what"], "rm -rf");
  waiting->terminate();
  waiting->wait();
}

TEST(SignalCaller, TheProgramsOwnClientsAreNamedByWhoStartedThem) {
  // Process ids no host process has, so that the snapshot alone names them.
  const std::map<std::uint32_t, ProcessSnapEntry> snapshot = {
      {4000000001, {4000000002, "velmoth.exe"}},
      {4000000002, {4000000003, "powershell.exe"}},
      {4000000003, {1, "codex.exe"}},
      {4000000011, {4000000012, "velmoth.exe"}},
      {4000000012, {4000000013, "bash.exe"}},
      {4000000013, {1, "code.exe"}},
      {4000000021, {4000000022, "velmoth.exe"}},
      {4000000022, {1, "node.exe"}},
      {4000000031, {1, "python.exe"}},
  };
  struct Case {
    std::uint32_t client;
    std::string label;
    std::uint32_t pid;
    bool relayed;
  };
  const Case cases[] = {
      {4000000001, "codex.exe", 4000000003, true},       {4000000011, "bash.exe", 4000000012, true},
      {4000000021, "node.exe", 4000000022, true},        {4000000031, "python.exe", 4000000031, false},
      {4000000099, "an unknown app", 4000000099, false},
  };
  for (const auto& c : cases) {
    const SignalCaller caller = signal_caller(c.client, snapshot, "velmoth.exe");
    EXPECT_EQ(caller.label, c.label);
    EXPECT_EQ(caller.pid, c.pid) << c.label;
    EXPECT_EQ(caller.relayed, c.relayed) << c.label;
  }
  const std::map<std::uint32_t, ProcessSnapEntry> orphan = {{4000000041, {4000000042, "velmoth.exe"}}};
  EXPECT_EQ(signal_caller(4000000041, orphan, "velmoth.exe").label, "velmoth.exe (caller unknown)");
}

}  // namespace
}  // namespace velmoth
