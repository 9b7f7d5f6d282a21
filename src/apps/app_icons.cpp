/*
 * Turns shell icons, window icons and the user's own pictures into PNG answers. The command
 * handlers sit on plain functions: `icon` and `icon_ext` hand their lookup to the STA worker,
 * `window_icon` moves the reply handle into a blocking job, and the custom-picture commands work
 * on files directly in the handler. Set, get and clear share no memory; they meet only in the file
 * path derived from the key.
 */
#include "apps/app_icons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "apps/sta_job.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/icons.hpp"
#include "core/runtime.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "platform/message.hpp"
#include "platform/paths.hpp"
#include "platform/shell_image.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kMaxExtension = 16;
constexpr int kPathIconSize = 96;
constexpr int kExtensionIconSize = 32;
constexpr int kWindowIconSize = 64;
constexpr std::uint32_t kWindowIconWaitMs = 100;
constexpr std::size_t kMinPng = 25;
// 1,048,576 bytes, checked on storing and passed as the limit on reading back, so both uses must
// stay in step.
constexpr std::size_t kMaxPng = 1 << 20;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

const std::string kNoIcon = "no icon";

// Every missing picture becomes the same error text, so the page cannot tell a null handle from a
// window that timed out.
Outcome picture_or_no_icon(std::optional<PngBytes> png) {
  if (!png) return std::unexpected(kNoIcon);
  return Answer(Bytes(png->begin(), png->end()));
}

}  // namespace

// ".Tar-GZ" becomes "TarGZ": punctuation goes, case stays, and the bytes of non-ASCII letters
// match none of the ranges. The result may be empty.
std::string clean_extension(std::string_view ext) {
  std::string out;
  for (char c : ext) {
    if (out.size() == kMaxExtension) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::optional<PngBytes> path_icon_png(const std::string& path) {
  return shell_item_png(path, kPathIconSize, platform::kSIIGBF_BIGGERSIZEOK | platform::kSIIGBF_ICONONLY);
}

std::optional<PngBytes> extension_icon_png(const std::string& cleaned_ext) {
  // With `kSHGFI_USEFILEATTRIBUTES` the shell goes by the name alone, so "x.txt" need not exist.
  const platform::Hicon icon =
      platform::sh_get_file_info_icon("x." + cleaned_ext, platform::kFILE_ATTRIBUTE_NORMAL,
                                      platform::kSHGFI_ICON | platform::kSHGFI_USEFILEATTRIBUTES);
  if (icon == 0) return std::nullopt;
  auto png = icon_png(icon, kExtensionIconSize);
  // `kSHGFI_ICON` makes the handle ours, so it is released after the conversion, whether or not
  // that gave a picture.
  platform::destroy_icon(icon);
  return png;
}

std::optional<PngBytes> window_icon_png(platform::Hwnd hwnd) {
  const auto answer = platform::send_message_timeout(hwnd, platform::kWM_GETICON, platform::kICON_BIG, 0,
                                                     platform::kSMTO_ABORTIFHUNG, kWindowIconWaitMs);
  // A timeout and a window that answers 0 end alike. The handle stays the window's, hence no
  // `destroy_icon` here.
  if (!answer || *answer == 0) return std::nullopt;
  return icon_png(static_cast<platform::Hicon>(*answer), kWindowIconSize);
}

std::string custom_icon_name(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ull;
  // The bytes must be unsigned: sign extension from 0x80 up would change the hash, and with it the
  // names of pictures already saved. The product wraps modulo 2^64.
  for (unsigned char c : lower_case(key)) hash = (hash ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", hash);
}

std::string custom_icon_path(std::string_view key) {
  return platform::join_path(platform::join_path(data_folder(), "icons"), custom_icon_name(key) + ".png");
}

std::expected<void, std::string> icon_custom_set(std::string_view key, std::span<const std::uint8_t> png) {
  // The size tests come first, so `std::equal` has all eight signature bytes to read.
  if (key.empty() || png.size() < kMinPng || png.size() > kMaxPng ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()))
    return std::unexpected(std::string("not a png"));
  if (auto made = platform::create_directories(platform::join_path(data_folder(), "icons")); !made)
    return std::unexpected(made.error().message);
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (auto saved = save_json(custom_icon_path(key), bytes); !saved)
    return std::unexpected(saved.error().message);
  return {};
}

std::expected<PngBytes, std::string> icon_custom_get(std::string_view key) {
  auto bytes = platform::read_file(custom_icon_path(key), kMaxPng);
  if (!bytes) return std::unexpected(bytes.error().message);
  return PngBytes(bytes->begin(), bytes->end());
}

// The result is dropped, so a failed deletion is not reported.
void icon_custom_clear(std::string_view key) { (void)platform::delete_file(custom_icon_path(key)); }

void install_icon_commands(CommandHandlers& h) {
  h.icon = [](Call& call, IconArgs& a) -> Outcome {
    answer_on_sta(
        call, [path = a.path] { return picture_or_no_icon(path_icon_png(path)); }, std::unexpected(kNoIcon));
    return Answer(Json(nullptr));
  };
  h.icon_ext = [](Call& call, IconExtArgs& a) -> Outcome {
    answer_on_sta(
        call, [ext = clean_extension(a.ext)] { return picture_or_no_icon(extension_icon_png(ext)); },
        std::unexpected(kNoIcon));
    return Answer(Json(nullptr));
  };
  h.window_icon = [](Call& call, WindowIconArgs& a) -> Outcome {
    // The window may take up to 100 ms to answer, so the job carries the reply handle and delivers
    // the picture itself.
    auto reply = std::make_shared<ReplyHandle>(call.take_reply());
    spawn_blocking(
        [reply, hwnd = a.hwnd] { reply->answer_outcome(picture_or_no_icon(window_icon_png(hwnd))); });
    return Answer(Json(nullptr));
  };
  h.icon_custom_set = [](Call&, IconCustomSetArgs& a) -> Outcome {
    if (auto r = icon_custom_set(a.key, a.png); !r) return std::unexpected(std::move(r.error()));
    return Answer(Json(nullptr));
  };
  h.icon_custom_get = [](Call&, IconCustomGetArgs& a) -> Outcome {
    auto png = icon_custom_get(a.key);
    if (!png) return std::unexpected(std::move(png.error()));
    return Answer(Bytes(png->begin(), png->end()));
  };
  h.icon_custom_clear = [](Call&, IconCustomClearArgs& a) -> Outcome {
    icon_custom_clear(a.key);
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
