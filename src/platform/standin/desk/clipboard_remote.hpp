// The control endpoint's actions for the clipboard and for drags out of the program, for tests
// of the running program and for a person at the desk:
//   {"action": "clipboard"}                  -> {"ok", "sequence", "owner", "program", "formats":
//                                               [{format, name, bytes, synthesised, paths?, text?}]}
//                                               (paths for CF_HDROP, text for CF_TEXT and
//                                               CF_UNICODETEXT)
//   {"action": "clipboard_hold", "ms"}         another program holds the clipboard open that long
//   {"action": "copy_text", "exe"?, "text"}   a window of the program (Notepad by default) copies
//                                               the text (CF_UNICODETEXT)
//   {"action": "copy_formats", "exe"?, "formats": {name: base64}}   the same with any formats:
//                                               CF_DIB, CF_UNICODETEXT, CF_HDROP, CF_DIBV5 or a registered
//                                               name ("PNG", "HTML Format", the history exclusions)
//   {"action": "drag"}                       -> {"ok", "drag": {source, paths, allowed} or null}
//   {"action": "drag_answer", "effect", "target"?}   the waiting drag ends: dropped with that
//                                               DROPEFFECT on the named target, or 0 to cancel
#pragma once

#include <string>

#include "base/json.hpp"

namespace velmoth::platform::desk::clipboard_remote {

Json remote_action(const std::string& action, const Json& request);

}  // namespace velmoth::platform::desk::clipboard_remote
