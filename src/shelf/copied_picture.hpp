// Pictures copied in a web browser go onto the shelf too (while `copyShelf` is on): the watcher
// takes the picture while the clipboard is open (PNG first, else a DIB; never when the copy also
// holds text, when it is kept out of histories, or when no browser owns it) and, once the
// clipboard is closed, stores it as a shelf item with `from` "copy", named from the page or by
// the time of the copy. The same picture is not stored twice while it is on the shelf, and of
// the copied pictures that are neither pinned nor used only the 20 newest stay.
//
// Log lines: "copied picture: too large", "shelf: a copied picture failed".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.hpp"
#include "shelf/clip_watch.hpp"

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

inline constexpr std::size_t kCopiedPictureReadLimit = 50'331'648;
inline constexpr std::size_t kCopiedPicturesKept = 20;

// The programs whose copied pictures are taken (image names, lower case).
inline constexpr std::string_view kBrowserExes[] = {"chrome.exe", "msedge.exe",  "firefox.exe", "brave.exe",
                                                    "opera.exe",  "vivaldi.exe", "arc.exe"};

struct CopiedPicture {
  bool is_png = false;  // else a DIB
  std::string bytes;
  std::optional<std::string> name;
};

// While the clipboard is open: the browser's picture, or none.
std::optional<CopiedPicture> take_copied_picture(const std::vector<ClipFormat>& formats, platform::Hwnd owner,
                                                 platform::Hwnd foreground);

// The held file's name: "<name>.png", else "Copied picture <time>.png" with ':' written as '.'
// (without a time: "Copied picture.png").
std::string copied_picture_file_name(const std::optional<std::string>& name,
                                     const std::optional<std::string>& time);

// After the clipboard is closed: checks, converts and stores the picture, keeps 20, then sends
// the shelf list and `shelf-saved` 1.
void shelve_copied_picture(CoreServices& app, const CopiedPicture& picture);

}  // namespace velmoth::shelf
