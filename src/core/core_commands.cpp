/*
 * Connects page commands to the functions that do the work, by filling the handler slots with
 * small adapters. An adapter takes the call and its decoded arguments, makes any check still
 * needed, runs the function and wraps the result as an answer or an error text. Shared state, such
 * as the status list and the event outlet, is reached through call.services(). The slots must be
 * filled before the first request arrives.
 */
#include "core/core_commands.hpp"

#include "core/command_args.hpp"
#include "core/config.hpp"
#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/notices.hpp"
#include "core/prefs.hpp"
#include "core/shell_commands.hpp"

namespace velmoth {
namespace {

const Json kNull = nullptr;

// A body that answers JSON or an error text.
Outcome from(std::expected<Json, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Answer(std::move(*r));
}

// The configuration commands patch an object; any other value would be answered as saved
// while changing nothing, so it is refused as the dispatcher refuses a wrong type.
std::optional<std::string> not_a_map(std::string_view cmd, std::string_view key, const Json& v) {
  if (v.is_object()) return std::nullopt;
  return invalid_args_text(key, cmd, invalid_type_text(v, "a map"));
}

}  // namespace

void install_core_commands(CommandHandlers& h) {
  h.log = [](Call&, LogArgs& a) -> Outcome {
    log_line(a.msg);
    return Answer(kNull);
  };
  // Null is a success here: there was no usable file. A file that stayed unreadable gives an error
  // text instead.
  h.load_config = [](Call&, LoadConfigArgs&) { return from(load_config_command()); };
  h.save_config = [](Call& call, SaveConfigArgs& a) -> Outcome {
    // Both values are checked before any file is touched. `full` can become the base when
    // config.json is missing, and merge_config would turn a non-object base into {}.
    if (auto wrong = not_a_map("save_config", "cfg", a.cfg)) return std::unexpected(std::move(*wrong));
    if (a.full)
      if (auto wrong = not_a_map("save_config", "full", *a.full)) return std::unexpected(std::move(*wrong));
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    // The label keeps the caller out of the update: with bar, bar-1 and bar-2 open and bar-1
    // calling, bar-2 and then bar get the event.
    return from(save_config_command(call.services().events, *label, a.cfg, a.full));
  };
  h.set_prefs = [](Call& call, SetPrefsArgs& a) -> Outcome {
    if (auto wrong = not_a_map("set_prefs", "prefs", a.prefs)) return std::unexpected(std::move(*wrong));
    return from(set_prefs_command(call.services(), a.prefs));
  };

  h.open_url = [](Call&, OpenUrlArgs& a) -> Outcome {
    open_url_command(a.url);
    return Answer(kNull);
  };
  h.focus_top = [](Call& call, FocusTopArgs&) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    focus_top_command(call.services(), *label);
    return Answer(kNull);
  };
  h.quit = [](Call& call, QuitArgs&) -> Outcome {
    quit_command(call.services());
    return Answer(kNull);
  };
  h.lock_pc = [](Call&, LockPcArgs&) -> Outcome {
    lock_pc_command();
    return Answer(kNull);
  };
  h.display_name = [](Call& call, DisplayNameArgs&) -> Outcome {
    return Answer(display_name_command(call.services()));
  };
  h.open_data_folder = [](Call&, OpenDataFolderArgs&) -> Outcome {
    open_data_folder_command();
    return Answer(kNull);
  };

  h.error_notice = [](Call&, ErrorNoticeArgs& a) -> Outcome {
    auto n = read_notice_file(data_folder(), a.clear);
    return Answer(n ? notice_json(*n) : kNull);
  };
  h.update_reason_cmd = [](Call&, UpdateReasonCmdArgs& a) -> Outcome {
    return Answer(notice_json(update_notice(a.err)));
  };
  h.status_flag = [](Call& call, StatusFlagArgs& a) -> Outcome {
    // A code that yields no notice answers null and leaves the status list as it was.
    auto n = notice_catalogue(a.code, a.detail);
    if (!n) return Answer(kNull);
    // Built before the notice is moved into the status list.
    Json j = notice_json(*n);
    call.services().status.set(std::move(*n));
    return Answer(std::move(j));
  };
  h.status_clear = [](Call& call, StatusClearArgs& a) -> Outcome {
    call.services().status.clear(a.code);
    return Answer(kNull);
  };
  h.status_list = [](Call& call, StatusListArgs&) -> Outcome {
    return Answer(call.services().status.json());
  };
  h.status_retry = [](Call& call, StatusRetryArgs& a) -> Outcome {
    // A code with no retry event sends nothing, and the reply is null either way.
    if (auto event = retry_event_for(a.code)) call.services().events.emit_all(*event, kNull);
    return Answer(kNull);
  };
}

}  // namespace velmoth
