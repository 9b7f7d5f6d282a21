// The pages' signal commands: the switch and its file, the state the settings page reads, and
// the answers to asks, through the command entry as a page calls them.
#include "agents/signal_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "signal/signal_client.hpp"
#include "signal/signal_server.hpp"
#include "signal/signal_state.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::error_of;
using test::json_of;

// Calls the signal commands as a page would and checks their answers together with what they leave
// behind: saved files, events to the pages, hub contents and opened links. The fixture installs
// the handlers, forwards the hub's changes as "signals" events and loads the saved rules. The
// switch test also sends through the real client to the running server. The hub is shared by the
// whole program, so the destructor stops the server, waits for its connections and only then
// removes the listener, which refers to the fixture.
class SignalCommands : public test::CommandTest {
 protected:
  SignalCommands() {
    change_handlers([](CommandHandlers& h) { install_signal_commands(h); });
    hub.set_listener([this](const Json& payload) { services->events.emit_all("signals", payload); });
    hub.load_rules(always_rules_path());
  }
  ~SignalCommands() override {
    (void)signal_server_start(hub, signal_pipe_name(), false);
    connections_ended();
    hub.set_listener({});
  }
  // Stopping does not wait for the connections being served; the name stays taken until they end.
  static void connections_ended() {
    // Waits at most 500 times 10 ms, about 5 s, and then returns without failing the test.
    for (int i = 0; i < 500 && signal_live_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  }
  std::vector<Json> signals_sent() {
    std::vector<Json> out;
    for (const auto& e : sink->events())
      if (e.name == "signals") out.push_back(e.payload);
    return out;
  }
  SignalHub& hub = signal_state();
};

TEST_F(SignalCommands, TheSwitchRunsTheChannelAndRemembersIt) {
  EXPECT_EQ(json_of(call("signal_set", {{"on", true}})), nullptr);
  EXPECT_EQ(test::read_host(data("signal.json")), R"({"on":true})");
  EXPECT_TRUE(read_signal_flag());
  const Json signal = Json::parse(
      R"({"v":1,"op":"signal","id":"build","title":"Tests","value":"3 failed","state":"needs-you"})");
  ASSERT_TRUE(signal_client_send(signal, 3));
  const auto sent = signals_sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["signals"][0]["title"], "Tests");

  // An ask does not return until it has an outcome, so it runs on its own thread while the test
  // goes on.
  auto asked = std::async(std::launch::async, [] {
    return signal_client_send(Json::parse(R"({"v":1,"op":"ask","id":"5-5","title":"Deploy","detail":"x"})"),
                              10);
  });
  // The ask arrives at some later moment; reading the state before it is in the hub would show no
  // asks.
  for (int i = 0; i < 500 && hub.hub_view()["asks"].empty(); ++i) std::this_thread::sleep_for(10ms);
  const Json state = json_of(call("signal_state"));
  EXPECT_EQ(state["on"], true);
  EXPECT_EQ(state["rules"], Json::array());
  EXPECT_EQ(state["view"]["asks"].size(), 1u);
  // Switching off also ends the open ask: its client gets "gone" and the last event shows an empty
  // hub.
  EXPECT_EQ(json_of(call("signal_set", {{"on", false}})), nullptr);
  EXPECT_EQ(test::read_host(data("signal.json")), R"({"on":false})");
  EXPECT_EQ((*asked.get())["answer"], "gone");
  EXPECT_EQ(dump_json(signals_sent().back()), R"({"signals":[],"asks":[]})");
  // A connection still being served keeps the pipe name taken, and the client might then not
  // report NotRunning.
  connections_ended();
  EXPECT_EQ(signal_client_send(signal, 3).error(), SendFailure::NotRunning);
}

TEST_F(SignalCommands, TheSavedSwitchIsReadStrictly) {
  struct Case {
    const char* text;
    bool on;
  };
  // Leading byte-order marks and unknown keys are accepted, and an array is read by position. A
  // number in place of a boolean, a repeated key, a missing key or broken JSON all read as off.
  const Case cases[] = {
      {R"({"on":true})", true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"on\":true,\"x\":[1]}", true},
      {"[true]", true},
      {R"({"on":1})", false},
      {R"({"on":true,"on":true})", false},
      {R"({})", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    test::write_host(data("signal.json"), c.text);
    EXPECT_EQ(read_signal_flag(), c.on) << c.text;
  }
}

TEST_F(SignalCommands, AnswersToWhatIsNoLongerThere) {
  EXPECT_EQ(error_of(call("signal_answer", {{"id", "a999"}, {"allow", true}, {"full", true}})),
            "That request is no longer waiting");
  EXPECT_EQ(json_of(call("signal_dismiss", {{"id", "nothing"}})), nullptr);
  // Removing a rule that is not there still succeeds and writes the file, here as an empty list.
  EXPECT_EQ(json_of(call("always_remove", {{"rule", {"", "C:\\x", "Bash", "ls"}}})), nullptr);
  EXPECT_EQ(test::read_host(data("approve-always.json")), "[]");
}

TEST_F(SignalCommands, OpeningASignalOpensOnlyAGoodLink) {
  SignalRequest::Signal s{"doc", "Docs", "", std::string("https://example.com/x"), "info", 60};
  ASSERT_TRUE(hub.add_signal(s, "bash.exe"));
  // The same struct is reused under a new id, so the hub holds two signals, one with a link and
  // one without.
  s.id = "plain";
  s.link.reset();
  ASSERT_TRUE(hub.add_signal(s, "bash.exe"));
  // A signal without a link is no error: the command answers null and opens nothing.
  EXPECT_EQ(json_of(call("signal_open", {{"id", "plain"}})), nullptr);
  EXPECT_TRUE(platform::standin::shell_executed().empty());
  EXPECT_EQ(json_of(call("signal_open", {{"id", "doc"}})), nullptr);
  const auto opened = platform::standin::shell_executed();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, "https://example.com/x");
  EXPECT_EQ(hub.hub_view()["signals"].size(), 2u);  // the signal stays
  // The hub outlives this test, so its signals are taken out before another one reads it.
  call("signal_dismiss", {{"id", "doc"}});
  call("signal_dismiss", {{"id", "plain"}});
}

}  // namespace
}  // namespace velmoth
