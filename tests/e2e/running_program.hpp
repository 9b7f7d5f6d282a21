// The end-to-end tests' running program: the real executable started on a fresh stand-in
// machine with the test rig on (its browser listens on the rig's debugging port), its pages
// attached over DevTools, the simulated desktop reached through its control endpoint, and a
// quit (then, after 30 s, an end) when the test is done with it.
//
// Start-up failures are kept in `failure` rather than thrown, so that a suite can start one
// program for all its cases and have each case report why it could not run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "e2e/devtools_page.hpp"
#include "integration/helpers/program_rig.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::e2e {

// Waits for `done` for up to kWait, checking every 50 ms.
inline bool within(const std::function<bool()>& done) { return rig::wait_until(done, kWait, 50ms); }

// The page's call of `cmd` with `args` through its bridge: {ok, payload} or {ok: false, error}.
// Needs kPageClient in the page (RunningProgram::attach installs it).
inline Json call(DevTools& page, const std::string& cmd, const Json& args = Json::object()) {
  const Json message = {{"cmd", cmd}, {"args", args}};
  auto answer = page.evaluate("window.__rig.post((id) => JSON.stringify(Object.assign({id}, " +
                              dump_json(message) + ")))");
  return answer.value_or(Json("the page did not answer (the program went away?)"));
}

// The events named `name` that the page got since the mark `from` (needs kEventRecorder).
inline std::vector<Json> events(DevTools& page, const std::string& name, std::size_t from = 0) {
  // Picked in the page: a page that has had many large events sends only what is asked.
  std::vector<Json> out;
  const auto picked = page.evaluate("window.__rigEvents.slice(" + std::to_string(from) +
                                    ").filter((e) => e.name === " + dump_json(Json(name)) + ")");
  if (!picked || !picked->is_array()) return out;
  for (auto& event : *picked) out.push_back(std::move(event));
  return out;
}

// A mark for `events`: how many events the page has recorded so far.
inline std::size_t mark(DevTools& page) {
  const auto n = page.evaluate("window.__rigEvents.length");
  return n && n->is_number_integer() ? n->get<std::size_t>() : 0;
}

// The last 6,000 characters of `text`.
inline std::string end_of(const std::string& text) {
  return text.substr(text.size() - std::min<std::size_t>(text.size(), 6000));
}

class RunningProgram {
 public:
  struct Options {
    std::vector<std::string> args = {};
    // A first run: no earlier run's marker, so the program opens its setup window instead of
    // starting the bars.
    bool first_run = false;
    // The rig's test commands (`test_echo`, `test_emit`, ...) answer.
    bool test_commands = false;
    // Runs on the fresh machine before the program starts (files the start should find).
    std::function<void(test::FreshMachine&)> prepare = {};
  };

  RunningProgram() : RunningProgram(Options{}) {}
  explicit RunningProgram(Options options) {
    // The simulated session runs under the test-rig account, so the browser opens the rig's port.
    test::write_host(machine.host("machine/session-user"), "WDAGUtilityAccount\n");
    // Drive C: has room whatever the host disk holds, so no disk nudge joins the vask's messages.
    test::write_host(machine.host("machine/drives/c.free"), std::to_string(std::uint64_t{200} << 30));
    platform::set_env("VELMOTH_RIG_CDP", "1");
    platform::unset_env("LARKSPAN_HEADFUL");
    platform::unset_env("LARKSPAN_SCENARIO");  // the embedded default desktop
    if (options.test_commands) platform::set_env("VELMOTH_TEST_COMMANDS", "1");
    if (!options.first_run) test::write_host(machine.velmoth(".migrated"), "");  // the bars start
    if (options.prepare) options.prepare(machine);
    auto started = platform::start_process(
        {.program = platform::to_windows_path(VELMOTH_EXE), .args = std::move(options.args)});
    if (!started) {
      failure = "the program did not start: " + started.error();
      return;
    }
    program = std::make_unique<platform::Process>(std::move(*started));
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    // A failed case (or one a throw is ending) says what the program and its browser wrote
    // meanwhile: the ends of their logs, the page processes' failures and the main thread's
    // silences the hang watch caught.
    if (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0) {
      const auto tell = [](const char* what, const std::string& text) {
        if (!text.empty()) std::fprintf(stderr, "%s (its end):\n%s\n", what, end_of(text).c_str());
      };
      if (program && !program->is_alive()) {
        const auto code = program->exit_code();
        std::fprintf(stderr,
                     "the program had ended before the case did: exit code %s (128 + a signal's number for a "
                     "signal)\n",
                     code ? std::to_string(*code).c_str() : "unknown");
      }
      tell("the program's log", this->log());
      tell("crash.log", test::read_host(machine.velmoth("crash.log")));
      tell("hang.log", test::read_host(machine.velmoth("hang.log")));
      tell("the browser's log", test::read_host(machine.velmoth("EBWebView/browser.log")));
    }
    if (program && program->is_alive()) {
      auto quit =
          platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
      if (quit) (void)quit->wait(kWait);
      if (program->wait(30s) != platform::WaitResult::Exited) program->terminate();
    }
    platform::unset_env("VELMOTH_RIG_CDP");
    platform::unset_env("VELMOTH_TEST_COMMANDS");
  }

  bool alive() const { return failure.empty() && program && program->is_alive(); }

  // Attaches to the page at `url` once it has loaded (and `ready`, a script answering true, holds
  // when given), then installs the page client and the given scripts (each must answer true).
  // Pages already attached whose ids are in `besides` are left out (another window of the same
  // address). Null, with `failure` saying why, when any of that does not happen within kWait.
  std::unique_ptr<DevTools> attach(const std::string& url, const std::string& ready = "",
                                   std::initializer_list<const char*> scripts = {},
                                   const std::vector<std::string>& besides = {}) {
    if (!program) return nullptr;
    auto page = std::make_unique<DevTools>();
    if (!page->attach(url, besides)) {
      failure = url + " never came up";
      return nullptr;
    }
    const std::string loaded = "document.readyState === 'complete' && !!window.__velmoth" +
                               (ready.empty() ? std::string() : " && (" + ready + ")");
    const bool got_ready = rig::wait_until(
        [&] {
          const auto answer = page->evaluate(loaded);
          if (answer == Json(true)) return true;
          // No answer: the page may be gone with a browser the program has started again, and its
          // window shows a new page at the same address.
          if (!answer)
            if (auto again = std::make_unique<DevTools>(); again->attach(url, besides))
              page = std::move(again);
          return false;
        },
        kWait, 100ms);
    if (!got_ready) {
      // What the page had got to, and the end of the program's log (a suite's shared program
      // ends outside any case, so its logs are not printed then), for whoever reads the failure.
      failure =
          url + " never got ready: " +
          dump_json(page->evaluate("[document.readyState, !!window.__velmoth, window.__velmothLabel ?? null]")
                        .value_or(Json("(no answer from the page)"))) +
          "\nthe log's end: " + end_of(log());
      return nullptr;
    }
    if (page->evaluate(kPageClient) != Json(true)) {
      failure = "the page client did not install in " + url;
      return nullptr;
    }
    for (const char* script : scripts)
      if (page->evaluate(script) != Json(true)) {
        failure = "a test script did not install in " + url;
        return nullptr;
      }
    return page;
  }

  // The desk's control endpoint's answer to `request` (its failure as {"ok": false, "error"}).
  Json desk(const Json& request) {
    const auto socket = platform::desk::remote_control_socket(machine.host("machine"));
    auto answer = platform::desk::ask_remote_control(socket, request, 10s);
    if (!answer) return Json{{"ok", false}, {"error", answer.error().message}};
    return *answer;
  }
  // The desk's top-level window titled `title`, or null.
  Json desk_window(const std::string& title) {
    const Json listing = desk({{"action", "windows"}});
    for (const auto& w : listing.value("windows", Json::array()))
      if (w.value("title", "") == title) return w;
    return nullptr;
  }
  // The desk's picture of the screen, kept under the build folder for people to look at.
  Json picture(const std::string& name) {
    const auto folder = std::filesystem::path(VELMOTH_BINARY_DIR) / "e2e-pictures";
    std::filesystem::create_directories(folder);
    return desk({{"action", "picture"}, {"path", (folder / name).string()}});
  }
  std::string log() { return test::read_host(machine.velmoth("velmoth.log")); }

  test::FreshMachine machine;
  std::unique_ptr<platform::Process> program;
  std::string failure;
};

}  // namespace velmoth::e2e
