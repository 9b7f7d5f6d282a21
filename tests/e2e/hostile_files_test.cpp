// The running program against what a broken or hostile program leaves in its folders: a pipe
// nobody writes to, a link to /dev/zero, a 200 MB file and a folder where a file is expected
// (the configuration, the session's account, the Do Not Disturb marker, the taskbar's earlier
// state; a shortcut, a jump list and the media cover), and links planted where the program
// writes. The program starts, every call answers, its memory stays small, `quit` ends it and
// its guard, and nothing outside the folders is changed or served.
#include "support/hostile_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "apps/jump_list_reader.hpp"
#include "base/json.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using testing::HasSubstr;

// Far below what reading the device or the large file would take, far above the program's own.
constexpr std::uint64_t kMemoryBoundKib = 160 * 1024;

// The peak resident memory of a host process (VmHWM), in KiB; 0 when it cannot be read.
std::uint64_t peak_memory_kib(std::uint32_t pid) {
  const std::string status = rig::read_text("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmHWM:");
  if (at == std::string::npos) return 0;
  return std::stoull(status.substr(at + 6));
}

// The exit code of `velmoth <args>` started beside the running program.
std::optional<std::uint32_t> run_hostile_program(std::vector<std::string> args) {
  auto p =
      platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = std::move(args)});
  if (!p || p->wait(kWait) != platform::WaitResult::Exited) return std::nullopt;
  return p->exit_code();
}

std::string file_hash(const std::string& path) {
  return std::to_string(std::hash<std::string>{}(rig::read_text(path)));
}

// The rig's calls see raw-bytes answers too (as their length): the page client hears only
// `reply`, and the rig's call ids are the ones above 1e9.
constexpr const char* kBytesAnswers = R"JS(
(() => {
  const bridge = window.__velmoth;
  const theirs = bridge.replyBytes;
  bridge.replyBytes = function (id, base64) {
    if (id > 1e9) return bridge.reply(id, true, { bytes: base64.length });
    return theirs.call(bridge, id, base64);
  };
  return true;
})()
)JS";

// A start with each kind in place of every file the start reads: the configuration (with no
// good copy), the session's account, the Do Not Disturb marker and the taskbar's earlier state.
class HostileStartFiles : public testing::TestWithParam<test::PlantedKind> {};

TEST_P(HostileStartFiles, StartWithTheErrorAndQuitWithTheGuard) {
  const test::Planted what = GetParam().what;
  e2e::RunningProgram run(e2e::RunningProgram::Options{
      .prepare =
          [what](test::FreshMachine& machine) {
            for (const char* name : {"config.json", "dnd-held.json", "taskbar-before.txt"})
              test::plant(machine.velmoth(name), what);
            test::plant(machine.host("machine/session-user"), what);
          },
  });
  ASSERT_TRUE(run.alive()) << run.failure;
  const auto pid = run.program->pid();
  ASSERT_TRUE(e2e::within([&] { return run.log().find("start: bar windows built") != std::string::npos; }))
      << "the start stopped; log:\n"
      << run.log();
  // The configuration is damaged, kept aside, and the user told.
  EXPECT_TRUE(e2e::within([&] { return run.log().find("config: ") != std::string::npos; })) << run.log();
  EXPECT_THAT(run.log(), HasSubstr("started fresh"));
  EXPECT_TRUE(e2e::within([&] {
    return rig::read_text(run.machine.velmoth("notice.json")).find("config_damaged") != std::string::npos;
  }));
  int guard = 0;
  ASSERT_TRUE(e2e::within([&] {
    guard = rig::guard_of(VELMOTH_EXE, static_cast<int>(pid)).value_or(0);
    return guard != 0;
  })) << "no guard";

  EXPECT_LT(peak_memory_kib(pid), kMemoryBoundKib);
  EXPECT_EQ(run_hostile_program({"quit"}), 0u);
  ASSERT_EQ(run.program->wait(kWait), platform::WaitResult::Exited);
  EXPECT_EQ(run.program->exit_code(), 0u);
  EXPECT_TRUE(e2e::within([&] { return !rig::host_alive(guard); })) << "the guard stayed";
}

INSTANTIATE_TEST_SUITE_P(Each, HostileStartFiles, testing::ValuesIn(test::kPlantedKinds),
                         [](const testing::TestParamInfo<test::PlantedKind>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// One running program for the calls: each kind in place of a shortcut in the Start menu, a jump
// list and the media cover, and links planted where the program writes and serves its files.
class HostileCallFiles : public testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<e2e::RunningProgram>(e2e::RunningProgram::Options{.test_commands = true});
    page = run->attach("https://velmoth.localhost/index.html", "", {kBytesAnswers});
    ASSERT_TRUE(page) << run->failure;
  }
  void TearDown() override {
    page.reset();
    run.reset();
  }
  Json call(const std::string& cmd, const Json& args = Json::object()) { return e2e::call(*page, cmd, args); }
  std::string roaming(const std::string& rel) const { return run->machine.host("AppData/Roaming/" + rel); }
  std::string data(const std::string& name) const { return run->machine.velmoth(name); }
  void expect_bounded() { EXPECT_LT(peak_memory_kib(run->program->pid()), kMemoryBoundKib); }

  std::unique_ptr<e2e::RunningProgram> run;
  std::unique_ptr<e2e::DevTools> page;
};

TEST_F(HostileCallFiles, EveryCallAnswersAndNothingOutsideIsWrittenOrServed) {
  const std::string cover = run->machine.host("machine/media/cover.png");
  ASSERT_TRUE(e2e::within([&] { return call("media_art").value("ok", false); })) << "no cover to begin with";

  for (const auto& kind : test::kPlantedKinds) {
    SCOPED_TRACE(kind.name);
    // A shortcut in the Start menu: listed by its name alone, as any shortcut that cannot be
    // read, and the others still listed.
    test::plant(roaming("Microsoft/Windows/Start Menu/Programs/Hostile.lnk"), kind.what);
    const Json apps = call("start_apps");
    ASSERT_TRUE(apps.value("ok", false)) << apps.dump();
    EXPECT_THAT(apps.dump(), HasSubstr(R"("exe":"C:\\Program Files\\Mozilla Firefox\\firefox.exe")"));

    // Another program's jump list (a new program id each time: the answers are kept per program).
    const std::string app_id = std::string("Hostile.") + std::to_string(static_cast<int>(kind.what));
    test::plant(roaming("Microsoft/Windows/Recent/AutomaticDestinations/" + jump_list_file_name(app_id)),
                kind.what);
    const Json recent = call("recent_for_app", {{"exe", "C:\\Apps\\hostile.exe"}, {"aumid", app_id}});
    EXPECT_TRUE(recent.value("ok", false)) << recent.dump();

    // The player's cover: the call fails, and the player's state still answers with data.
    test::plant(cover, kind.what);
    EXPECT_FALSE(call("media_art").value("ok", true));
    const Json state = call("media_state");
    EXPECT_TRUE(state.value("ok", false) && state["payload"].is_object()) << state.dump();
    expect_bounded();
  }

  // Links planted where the program writes: at the configuration's temporary files, and at a
  // custom icon, the last track's art and the notice (served or read only when they are its own).
  const std::string outside = run->machine.host("outside/system-file");
  test::write_host(outside, "\x89PNG\r\n\x1a\n a system file");
  const std::string before = file_hash(outside);
  for (const char* name : {"config.json.tmp", "config.good.json.tmp", "icons/hostile.png", "lasttrack.img"}) {
    std::filesystem::create_directories(std::filesystem::path(data(name)).parent_path());
    std::filesystem::remove(data(name));
    std::filesystem::create_symlink(outside, data(name));
  }
  EXPECT_EQ(call("save_config", {{"cfg", {{"planted", true}}}}), (Json{{"ok", true}, {"payload", nullptr}}));
  EXPECT_FALSE(std::filesystem::is_symlink(data("config.json")));
  EXPECT_THAT(rig::read_text(data("config.json")), HasSubstr("planted"));
  EXPECT_THAT(rig::read_text(data("config.good.json")), HasSubstr("planted"));
  EXPECT_FALSE(call("icon_custom_get", {{"key", "hostile"}}).value("ok", true)) << "a link was served";
  // The last track's art is served only while it is the program's own file again (a save of
  // the track's art replaces the link).
  const Json last_art = call("media_last_art");
  EXPECT_TRUE(!last_art.value("ok", true) || !std::filesystem::is_symlink(data("lasttrack.img")))
      << "a link was served";
  EXPECT_EQ(file_hash(outside), before) << "a file outside the folders was written";

  expect_bounded();
  EXPECT_EQ(run_hostile_program({"quit"}), 0u);
  ASSERT_EQ(run->program->wait(kWait), platform::WaitResult::Exited);
  EXPECT_EQ(run->program->exit_code(), 0u);
}

}  // namespace
}  // namespace velmoth
