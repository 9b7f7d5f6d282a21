// `icon_custom_pick`: the file-open dialog for the user's own picture of an app or folder
// ("Choose an icon", pictures only), owned by the main vask window, and the chosen file's bytes.
// The page checks and redraws the picture and stores it with `icon_custom_set`.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "core/command_call.hpp"
#include "core/commands_gen.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

inline constexpr std::size_t kMaxPickedFile = std::size_t{8} << 20;

// Shows the dialog on this thread (COM for a single-threaded apartment, released again) and
// reads the chosen file. Errors: "cancel" (cancelled, or the dialog failed), "too big" (more
// than 8 MiB), or the text of the failed read.
std::expected<Bytes, std::string> pick_icon_file(platform::Hwnd owner);

// `owner` answers the main vask window's handle, 0 while it is not known.
void install_icon_pick_command(CommandHandlers& h, std::function<platform::Hwnd()> owner);

}  // namespace velmoth
