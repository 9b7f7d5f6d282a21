// Pictures of apps, files and windows for the pages, as PNG bytes: the shell's icon of a path
// (`icon`), the icon registered for a file extension (`icon_ext`), the icon a window announces
// (`window_icon`), and the user's own pictures for apps (`icon_custom_set`, `_get`, `_clear`),
// kept as `icons\<FNV-1a 64 of the lower-cased key>.png` in the data folder.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/png.hpp"
#include "core/commands_gen.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

// The extension's ASCII letters and digits, in order, at most 16.
std::string clean_extension(std::string_view ext);

// Run on the STA worker: none when the shell has no picture.
std::optional<PngBytes> path_icon_png(const std::string& path);
std::optional<PngBytes> extension_icon_png(const std::string& cleaned_ext);
// Any thread but the window's: the window's big icon (asked with a 100 ms bound; a hung
// window gives none).
std::optional<PngBytes> window_icon_png(platform::Hwnd hwnd);

// "0123456789abcdef": FNV-1a 64 of the key's lower-cased UTF-8 bytes.
std::string custom_icon_name(std::string_view key);
std::string custom_icon_path(std::string_view key);
// Errors: "not a png", or the text of the failed folder creation or save.
std::expected<void, std::string> icon_custom_set(std::string_view key, std::span<const std::uint8_t> png);
std::expected<PngBytes, std::string> icon_custom_get(std::string_view key);
void icon_custom_clear(std::string_view key);

void install_icon_commands(CommandHandlers& h);

}  // namespace velmoth
