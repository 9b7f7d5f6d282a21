/*
 * Connects the page's signal and approval commands to the running SignalState, the saved on/off
 * flag and the agents' hook files. Handlers look the state up on each call, because it may not
 * exist yet; some then report an error, others do nothing and still answer. Turning approvals on
 * for either agent installs its hooks first and then goes through signal_switch, the same path as
 * the plain switch.
 */
#include "agents/signal_commands.hpp"

#include <memory>

#include "agents/approval_hooks.hpp"
#include "agents/claude_settings.hpp"
#include "base/json.hpp"
#include "core/data_folder.hpp"
#include "core/runtime.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "signal/signal_server.hpp"
#include "signal/signal_state.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kStillStarting = "Larkspan is still starting";

// Carries the four fields that always_remove needs back to name a rule.
Json rules_json(const std::vector<AlwaysRule>& rules) {
  Json out = Json::array();
  for (const auto& r : rules)
    out.push_back(
        json_object_of({{"agent", r.agent}, {"cwd", r.cwd}, {"tool", r.tool}, {"subject", r.subject}}));
  return out;
}

// Works without a running state too: rules and view are then empty but keep their shape. "on" is
// the saved flag rather than a question to the server, and "claude" and "codex" tell whether the
// settings folder exists, not the file in it.
Json signal_state_json() {
  SignalState* hub = find_signal_state();
  const std::string claude_settings = claude_settings_path();
  const std::string codex_hooks = codex_hooks_path();
  return json_object_of({
      {"on", read_signal_flag()},
      {"approve", claude_approvals_present(claude_settings)},
      {"claude", platform::is_folder(platform::parent_path(claude_settings))},
      {"codex", platform::is_folder(platform::parent_path(codex_hooks))},
      {"codex_approve", codex_approvals_present(codex_hooks)},
      {"rules", hub ? rules_json(hub->rules()) : Json::array()},
      {"view", hub ? hub->hub_view() : json_object_of({{"signals", Json::array()}, {"asks", Json::array()}})},
  });
}

Outcome done_or(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return Answer(Json(nullptr));
}

}  // namespace

std::string signal_json_path() { return data_file("signal.json"); }

// Anything unreadable or unexpected counts as off. {"on":true} and [true] give true, while
// {"on":1}, [true,true] and a missing file give false.
bool read_signal_flag() {
  auto text = platform::read_text_file(signal_json_path(), 64 * 1024);
  if (!text) return false;
  std::string_view body = *text;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const auto value = parse_json_strict(body);
  if (!value) return false;
  if (value->is_array()) return value->size() == 1 && (*value)[0].is_boolean() && (*value)[0].get<bool>();
  if (!value->is_object()) return false;
  const auto on = value->find("on");
  return on != value->end() && on->is_boolean() && on->get<bool>();
}

std::expected<void, std::string> signal_switch(bool on) {
  SignalState* hub = find_signal_state();
  if (!hub) return std::unexpected(std::string(kStillStarting));
  // The server comes first, so a failed start leaves the saved flag as it was. The call is made
  // for switching off as well, with `on` false.
  if (auto started = signal_server_start(*hub, signal_pipe_name(), on); !started) return started;
  if (auto saved = save_json(signal_json_path(), on ? R"({"on":true})" : R"({"on":false})"); !saved)
    return std::unexpected(saved.error().message);
  return {};
}

void install_signal_commands(CommandHandlers& h) {
  h.signal_state = [](Call& call, SignalStateArgs&) -> Outcome {
    // Building the state reads several files, so it runs on a blocking worker. The page's data
    // goes out through the reply handle taken here, not through the null returned below.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply())] {
      reply->answer_json(signal_state_json());
    });
    return Answer(Json(nullptr));
  };
  h.signal_set = [](Call&, SignalSetArgs& a) -> Outcome { return done_or(signal_switch(a.on)); };
  h.signal_answer = [](Call&, SignalAnswerArgs& a) -> Outcome {
    SignalState* hub = find_signal_state();
    if (!hub) return std::unexpected("not running");
    // A missing `always` counts as false, so a lasting rule has to be asked for explicitly.
    auto answered = hub->answer(a.id, a.allow, a.always.value_or(false));
    if (!answered) return std::unexpected(answered.error());
    return Answer(Json(*answered));
  };
  h.signal_dismiss = [](Call&, SignalDismissArgs& a) -> Outcome {
    // Without a running state there is nothing to dismiss, and the page still gets a normal
    // answer.
    if (SignalState* hub = find_signal_state()) hub->dismiss(a.id);
    return Answer(Json(nullptr));
  };
  h.signal_open = [](Call&, SignalOpenArgs& a) -> Outcome {
    if (SignalState* hub = find_signal_state()) {
      // A signal without a link opens nothing, and a failed opening is not reported; the answer is
      // null either way.
      if (const auto link = hub->signal_link(a.id)) (void)platform::shell_open(*link);
    }
    return Answer(Json(nullptr));
  };
  h.approve_set = [](Call&, ApproveSetArgs& a) -> Outcome {
    // Turning approvals off removes the hooks only; the signal switch and its saved flag stay as
    // they are.
    if (!a.on) return done_or(claude_approvals_remove(claude_settings_path()));
    // The hooks are given this program's own path. If installing fails, the signal switch is not
    // touched.
    if (auto installed = claude_approvals_install(claude_settings_path(), platform::own_exe_path());
        !installed)
      return std::unexpected(installed.error());
    // Also saves the flag as on, even if the user had switched signals off before.
    return done_or(signal_switch(true));
  };
  // Follows the same order as approve_set, on Codex's hooks file.
  h.codex_approve_set = [](Call&, CodexApproveSetArgs& a) -> Outcome {
    if (!a.on) return done_or(codex_approvals_remove(codex_hooks_path()));
    if (auto installed = codex_approvals_install(codex_hooks_path(), platform::own_exe_path()); !installed)
      return std::unexpected(installed.error());
    return done_or(signal_switch(true));
  };
  h.always_remove = [](Call&, AlwaysRemoveArgs& a) -> Outcome {
    SignalState* hub = find_signal_state();
    if (!hub) return std::unexpected(std::string(kStillStarting));
    // The rule is rebuilt from all four of its fields, as rules_json sent them; there is no
    // separate id.
    return done_or(hub->remove_always_rule({a.rule.agent, a.rule.cwd, a.rule.tool, a.rule.subject}));
  };
}

}  // namespace velmoth
