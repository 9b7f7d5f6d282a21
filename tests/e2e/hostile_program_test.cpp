// The running program against hostile input, in one run: page calls sent through its own
// browser (attached over the test rig's debugging port) with wrong-typed fields, nesting
// 30,000 deep, lone surrogates, damaged base64, a 10 MB log line and patches that are not
// objects; files in its data folder that are folders or nested too deep; peers on its
// single-instance socket that stay silent or nest 100,000 deep; a second start whose argument
// is not UTF-8; objects of 100,000 keys in a call, in config.json and on the socket; half a
// surrogate pair written raw; an answer the page refuses. Every call is answered, the program stays up
// through all of it, and a normal `velmoth quit` ends it with exit code 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/app_config.hpp"
#include "base/json.hpp"
#include "e2e/running_program.hpp"
#include "platform/process.hpp"
#include "platform/standin/machine.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

using e2e::DevTools;
using e2e::kWait;
using e2e::Socket;

class HostileProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    run = std::make_unique<e2e::RunningProgram>(e2e::RunningProgram::Options{
        .test_commands = true,
        // A stored configuration: the dock's start saves it once, when it takes in the taskbar's
        // pins (below), and then leaves the file to the probes.
        .prepare =
            [](test::FreshMachine& machine) {
              write_host(machine.velmoth("config.json"), R"({"seededSettings": true, "taskbarSeen": []})");
            },
    });
    page = run->attach("https://velmoth.localhost/index.html");
    ASSERT_TRUE(page) << run->failure;
    // A save writes the file and then its good copy, which some probes replace too.
    ASSERT_TRUE(e2e::within([&] {
      const auto good = parse_json(read_host(data("config.good.json")));
      return good && good->is_object() && good->contains("taskbarSeen") &&
             (*good)["taskbarSeen"].is_array() && !(*good)["taskbarSeen"].empty();
    })) << "the dock never saved the taskbar's pins";
  }
  void TearDown() override {
    page.reset();
    run.reset();
  }

  // ---- for the probes ----
 public:
  // The answer to a call whose text the page script `make` (given the id) builds.
  Json call(const std::string& make) {
    auto answer = page->evaluate("window.__rig.post(" + make + ")");
    return answer.value_or(Json("the page did not answer (the program went away?)"));
  }
  static Json refused(const std::string& error) { return {{"ok", false}, {"payload", error}}; }
  static Json answered(const Json& value) { return {{"ok", true}, {"payload", value}}; }

  // A second start of the program with these arguments; its exit code.
  std::optional<std::uint32_t> second_start(std::vector<std::string> args) {
    auto p =
        platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = std::move(args)});
    if (!p || p->wait(kWait) != platform::WaitResult::Exited) return std::nullopt;
    return p->exit_code();
  }
  std::string socket_path() const {
    return platform::run_folder() + "/" + std::string(kBundleIdentifier) + ".sock";
  }
  std::string log() const { return run->log(); }
  // A file of the program's data folder (host path).
  std::string data(const std::string& name) const { return run->machine.velmoth(name); }

  // The program is up and still answers calls.
  void expect_still_up() {
    EXPECT_TRUE(run->program->is_alive());
    EXPECT_EQ(call("(id) => JSON.stringify({id, cmd: 'test_echo', args: {still: 'here'}})"),
              answered({{"still", "here"}}));
  }

  std::unique_ptr<e2e::RunningProgram> run;
  std::unique_ptr<DevTools> page;
  std::vector<Socket> silent_peers;  // held until the program ends
};

// ---- the probes: each one fault found by probing the running program ----

std::string wrong_type(const char* key, const char* cmd) {
  return std::string("invalid args `") + key + "` for command `" + cmd +
         "`: invalid type: integer `5`, expected a string";
}

void wrong_typed_fields(HostileProgramTest& t) {
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: '__window', args: {op: 5}})"),
            t.refused(wrong_type("op", "__window")));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: '__window', args: {op: 'is_visible', label: 5}})"),
            t.refused(wrong_type("label", "__window")));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'test_emit', args: {event: 5}})"),
            t.refused(wrong_type("event", "test_emit")));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: '__window', args: {op: 'is_visible'}})"),
            t.answered(true));
}

void call_nested_30000_deep(HostileProgramTest& t) {
  EXPECT_EQ(t.call("(id) => `{\"id\":${id},\"cmd\":\"test_echo\",\"args\":` + '['.repeat(30000) + "
                   "']'.repeat(30000) + '}'"),
            t.refused("invalid call: nesting deeper than 512 levels"));
}

void lone_surrogate(HostileProgramTest& t) {
  // U+FFFD, as the string would hold in its Windows (UTF-16 to UTF-8) form.
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'test_echo', args: {s: 'a\\ud800b'}})"),
            t.answered({{"s",
                         "a\xEF\xBF\xBD"
                         "b"}}));
}

void damaged_base64(HostileProgramTest& t) {
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'rec_chunk', bytes: '**'})"),
            t.refused("invalid call: `bytes` is not base64"));
}

void ten_megabyte_log_line(HostileProgramTest& t) {
  const std::string before = t.log();
  ASSERT_THAT(before, HasSubstr("start: bar windows built"));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'log', args: {msg: 'x'.repeat(10 * 1024 * 1024)}})"),
            t.answered(nullptr));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'log', args: {msg: 'hostile: after the long line'}})"),
            t.answered(nullptr));
  const std::string after = t.log();
  EXPECT_TRUE(after.starts_with(before)) << "earlier lines are kept";
  EXPECT_THAT(after, HasSubstr("x [... cut]\n"));
  EXPECT_THAT(after, HasSubstr("hostile: after the long line\n"));
  EXPECT_LT(after.size(), before.size() + 20'000);
}

void patches_that_are_not_objects(HostileProgramTest& t) {
  EXPECT_EQ(
      t.call("(id) => JSON.stringify({id, cmd: 'save_config', args: {cfg: 5}})"),
      t.refused("invalid args `cfg` for command `save_config`: invalid type: integer `5`, expected a map"));
  EXPECT_EQ(
      t.call("(id) => JSON.stringify({id, cmd: 'set_prefs', args: {prefs: [1]}})"),
      t.refused("invalid args `prefs` for command `set_prefs`: invalid type: sequence, expected a map"));
}

const Json kGoodLayout = {{"items", Json::array({1, 2})}};

void config_is_a_folder(HostileProgramTest& t) {
  write_host(t.data("config.good.json"), dump_json(kGoodLayout));
  // The folder takes the place of the configuration the test started with.
  std::filesystem::remove(t.data("config.json"));
  write_host(t.data("config.json/inside.txt"), "kept");
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'load_config', args: {}})"), t.answered(kGoodLayout));
  EXPECT_THAT(read_host(t.data("notice.json")), HasSubstr("Your layout file was a folder."));
}

void config_nested_30000_deep(HostileProgramTest& t) {
  write_host(t.data("config.good.json"), dump_json(kGoodLayout));
  write_host(t.data("config.json"), "{\"a\":" + std::string(30'000, '[') + std::string(30'000, ']') + "}");
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'load_config', args: {}})"), t.answered(kGoodLayout));
}

void silent_peers(HostileProgramTest& t) {
  for (int i = 0; i < 3; ++i) {
    t.silent_peers.push_back(Socket::unix_stream(t.socket_path()));
    ASSERT_TRUE(t.silent_peers.back().ok());
  }
  EXPECT_EQ(t.second_start({"--settings"}), 0u) << "the hand-over waited on the silent peers";
  // The running instance takes the request on its loop after the second start has its answer.
  const std::string line = "start: a second start asked for the settings window";
  const auto deadline = Clock::now() + kWait;
  while (t.log().find(line) == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);  // polling the log, not ordering
  EXPECT_THAT(t.log(), HasSubstr(line));
}

void peer_nested_100000_deep(HostileProgramTest& t) {
  Socket deep = Socket::unix_stream(t.socket_path());
  ASSERT_TRUE(deep.ok());
  ASSERT_TRUE(deep.send_all("{\"args\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"));
  deep.end_writing();
  EXPECT_EQ(deep.read_to_end(Clock::now() + kWait), "refused: nesting deeper than 512 levels\n");
}

// A job on the COM worker that throws (the cover read of a folder runs out of memory) fails
// alone: the worker goes on, and the media, sound and mixer calls after it still answer data.
void media_cover_is_a_folder(HostileProgramTest& t) {
  const std::string cover = t.run->machine.host("machine/media/cover.png");
  const std::string kept = read_host(cover);
  ASSERT_FALSE(kept.empty());
  std::filesystem::remove(cover);
  write_host(cover + "/inside.txt", "kept");
  // The member of the answer's payload; "" when it is not there.
  const auto member = [](const Json& answer, const char* key) -> Json {
    const Json& payload = answer.is_object() && answer.contains("payload") ? answer["payload"] : Json();
    return payload.is_object() && payload.contains(key) ? payload[key] : Json("");
  };
  const Json art = t.call("(id) => JSON.stringify({id, cmd: 'media_art', args: {}})");
  ASSERT_TRUE(art.is_object()) << dump_json(art);
  EXPECT_EQ(art.value("ok", true), false) << dump_json(art);
  EXPECT_TRUE(art.value("payload", Json()).is_string() && art["payload"] != "") << "refused with its error";
  for (int round = 0; round < 2; ++round) {
    const Json media = t.call("(id) => JSON.stringify({id, cmd: 'media_state', args: {}})");
    EXPECT_EQ(member(media, "title"), "Evening Tide") << dump_json(media);
    const Json sound = t.call("(id) => JSON.stringify({id, cmd: 'sound_state', args: {}})");
    EXPECT_NE(member(sound, "device"), "") << dump_json(sound);
    const Json mixer = t.call("(id) => JSON.stringify({id, cmd: 'mixer_state', args: {}})");
    EXPECT_NE(member(mixer, "device"), "") << dump_json(mixer);
    EXPECT_TRUE(member(mixer, "apps").is_array() && !member(mixer, "apps").empty()) << dump_json(mixer);
  }
  std::filesystem::remove_all(cover);
  write_host(cover, kept);
}

// An object of n keys cost n squared to read (19 s for 100,000 on the main thread): read in
// linear time now, and past the page call's bound refused with its reason.
std::string keys_object(int n) {
  return "'{' + Array.from({length: " + std::to_string(n) + "}, (_, i) => `\"k${i}\":${i}`).join(',') + '}'";
}

void call_with_100000_keys(HostileProgramTest& t) {
  EXPECT_EQ(
      t.call("(id) => `{\"id\":${id},\"cmd\":\"test_echo\",\"args\":` + " + keys_object(100'000) + " + '}'"),
      t.refused("invalid call: an object with more than 20000 members"));
  const Json echoed =
      t.call("(id) => `{\"id\":${id},\"cmd\":\"test_echo\",\"args\":` + " + keys_object(15'000) + " + '}'");
  ASSERT_EQ(echoed["ok"], true);
  EXPECT_EQ(echoed["payload"].size(), 15'000u);
  EXPECT_EQ(echoed["payload"]["k14999"], 14'999);
  // A long call and a short one posted right after it are answered in the order they came.
  const auto order = t.page->evaluate(
      "(async () => { const order = []; const long = " + keys_object(15'000) +
      "; await Promise.all(["
      "window.__rig.post((id) => `{\"id\":${id},\"cmd\":\"test_echo\",\"args\":${long}}`).then(() => "
      "order.push('long')),"
      "window.__rig.post((id) => JSON.stringify({id, cmd: 'test_echo', args: {}})).then(() => "
      "order.push('short'))"
      "]); return order; })()");
  EXPECT_EQ(order.value_or(Json()), Json::array({"long", "short"}));
}

void config_with_100000_keys(HostileProgramTest& t) {
  write_host(t.data("config.good.json"), dump_json(kGoodLayout));
  std::string text = "{\"k0\":0";
  for (int i = 1; i < 100'000; ++i) text += ",\"k" + std::to_string(i) + "\":0";
  write_host(t.data("config.json"), text + "}");
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'load_config', args: {}})"), t.answered(kGoodLayout));
}

void peer_with_100000_keys(HostileProgramTest& t) {
  Socket many = Socket::unix_stream(t.socket_path());
  ASSERT_TRUE(many.ok());
  std::string text = "{\"args\":[],\"k0\":0";
  for (int i = 1; i < 100'000; ++i) text += ",\"k" + std::to_string(i) + "\":0";
  ASSERT_TRUE(many.send_all(text.substr(0, 1'000'000) + "}"));
  many.end_writing();
  EXPECT_EQ(many.read_to_end(Clock::now() + kWait), "refused: an object with more than 16 members\n");
}

// Half a surrogate pair written raw into the text the page posts (not escaped by
// JSON.stringify): the browser's message holding it is read with U+FFFD, and the call answered.
void raw_lone_surrogate(HostileProgramTest& t) {
  EXPECT_EQ(t.call("(id) => `{\"id\":${id},\"cmd\":\"test_echo\",\"args\":{\"s\":\"a\\ud800b\"}}`"),
            t.answered({{"s",
                         "a\xEF\xBF\xBD"
                         "b"}}));
}

// The page's bridge throws on an answer: the call is settled with an error that says so, and
// the log says it too, instead of the page waiting on an answer that was lost.
void refused_answer(HostileProgramTest& t) {
  ASSERT_EQ(t.page->evaluate(R"JS((() => {
    const bridge = window.__velmoth;
    const theirs = bridge.reply;
    bridge.reply = function (id, ok, payload) {
      if (id >= 1e9 && ok) {
        bridge.reply = theirs;
        throw new Error('refused by the page');
      }
      return theirs.call(bridge, id, ok, payload);
    };
    return true;
  })())JS"),
            Json(true));
  const Json answer = t.call("(id) => JSON.stringify({id, cmd: 'test_echo', args: {x: 1}})");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_THAT(answer["payload"].get<std::string>(),
              testing::StartsWith("the answer could not be delivered: Error: refused by the page"));
  EXPECT_TRUE(e2e::within([&] {
    return t.log().find("bridge: the page in bar refused the answer to call") != std::string::npos;
  })) << t.log();
}

void argument_not_utf8(HostileProgramTest& t) {
  EXPECT_EQ(t.second_start({"\xff"}), 0u) << "not handed over";
}

struct Probe {
  const char* name;
  void (*run)(HostileProgramTest&);
};

const Probe kProbes[] = {
    {"WrongTypedFields", wrong_typed_fields},
    {"CallNested30000Deep", call_nested_30000_deep},
    {"LoneSurrogate", lone_surrogate},
    {"DamagedBase64", damaged_base64},
    {"TenMegabyteLogLine", ten_megabyte_log_line},
    {"PatchesThatAreNotObjects", patches_that_are_not_objects},
    {"ConfigIsAFolder", config_is_a_folder},
    {"ConfigNested30000Deep", config_nested_30000_deep},
    {"SilentPeers", silent_peers},
    {"PeerNested100000Deep", peer_nested_100000_deep},
    {"ArgumentNotUtf8", argument_not_utf8},
    {"MediaCoverIsAFolder", media_cover_is_a_folder},
    {"CallWith100000Keys", call_with_100000_keys},
    {"ConfigWith100000Keys", config_with_100000_keys},
    {"PeerWith100000Keys", peer_with_100000_keys},
    {"RawLoneSurrogate", raw_lone_surrogate},
    {"RefusedAnswer", refused_answer},
};

void PrintTo(const Probe& probe, std::ostream* out) { *out << probe.name; }

class HostileProbe : public HostileProgramTest, public testing::WithParamInterface<Probe> {};

TEST_P(HostileProbe, IsAnsweredAndLeavesTheProgramUp) {
  GetParam().run(*this);
  expect_still_up();
}

INSTANTIATE_TEST_SUITE_P(Each, HostileProbe, testing::ValuesIn(kProbes),
                         [](const testing::TestParamInfo<Probe>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(HostileProgramTest, StaysUpThroughEveryProbeInOneRunThenQuitsNormally) {
  for (const auto& probe : kProbes) {
    SCOPED_TRACE(probe.name);
    probe.run(*this);
  }
  expect_still_up();
  // The silent peers are still connected.
  EXPECT_EQ(second_start({"quit"}), 0u);
  ASSERT_EQ(run->program->wait(kWait), platform::WaitResult::Exited);
  EXPECT_EQ(run->program->exit_code(), 0u);
}

}  // namespace
}  // namespace velmoth
