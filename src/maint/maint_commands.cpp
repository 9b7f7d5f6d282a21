#include "maint/maint_commands.hpp"

#include "maint/clash.hpp"
#include "maint/hang_watch.hpp"

namespace velmoth {

void install_maint_commands(CommandHandlers& h) {
  h.shell_clashes = [](Call&, ShellClashesArgs&) -> Outcome { return Answer(clashes_json(clash_scan())); };
  h.hang_log = [](Call&, HangLogArgs& a) -> Outcome { return Answer(Json(hang_log(a.open))); };
}

}  // namespace velmoth
