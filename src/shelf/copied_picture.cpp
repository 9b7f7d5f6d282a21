/*
 * Moves a picture copied in a browser from the clipboard to the shelf in two phases.
 * take_copied_picture needs the clipboard open and only filters and copies bytes;
 * shelve_copied_picture runs later, checks the dimensions, converts a DIB to PNG and creates the
 * item. A CopiedPicture carries the data between them. The hash and id of the last stored picture
 * are shared by all passes, and their mutex is held from the duplicate check through the creation.
 */
#include "shelf/copied_picture.hpp"

#include <algorithm>
#include <mutex>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "core/process_identity.hpp"
#include "platform/clipboard.hpp"
#include "platform/files.hpp"
#include "platform/locale_info.hpp"
#include "platform/window.hpp"
#include "shelf/clip_formats.hpp"
#include "shelf/clip_store.hpp"
#include "shelf/shelf_state.hpp"
#include "shelf/shelf_store.hpp"

namespace velmoth::shelf {
namespace {

constexpr std::size_t kHtmlReadLimit = 1'048'576;
// For example, 4096 by 2560 is exactly this many pixels; one more row is too many.
constexpr std::uint64_t kMaxPicturePixels = 10'485'760;
constexpr std::uint32_t kCfDibV5 = 17;
constexpr unsigned char kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Describes the last copy that was stored; `hash` means something only while `id` is set. It lives
// in memory, so a new process starts without it.
struct LastCopied {
  std::mutex mutex;
  std::uint64_t hash = 0;
  std::optional<std::string> id;
};
LastCopied& last_copied_picture() {
  static LastCopied v;
  return v;
}

// Empty when there is no window or no process id, which lets the caller try another window.
std::string exe_of_window(platform::Hwnd window) {
  if (window == 0) return {};
  const auto tp = platform::get_window_thread_process_id(window);
  if (tp.process_id == 0) return {};
  return process_image_path_of(tp.process_id);
}

// Only the last path component counts, in lower case: "C:\Apps\Chrome.EXE" is compared as
// "chrome.exe". An empty path matches nothing.
bool is_browser_path(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  const std::string name = ascii_lower(cut == std::string_view::npos ? path : path.substr(cut + 1));
  return std::find(std::begin(kBrowserExes), std::end(kBrowserExes), name) != std::end(kBrowserExes);
}

// The caller must make sure that four bytes exist at `at`. Each goes through unsigned char, as a
// negative char would set the upper bits. 00 00 04 00 gives 1024.
std::uint32_t u32_be(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
// Starts with the last byte, the highest in little-endian order: 00 04 00 00 gives 1024. The same
// four bytes must exist.
std::int32_t i32_le(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(v);
}

// The sides come from 32-bit fields, so their product cannot overflow 64 bits.
bool fits(std::uint64_t w, std::uint64_t h) {
  return w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

void too_large() { log_line("copied picture: too large"); }

// The PNG to store, or none (logged when it is too large).
std::optional<std::string> checked_png(const CopiedPicture& picture) {
  const std::string_view b = picture.bytes;
  if (picture.is_png) {
    // 24 bytes cover the signature and the start of the IHDR chunk, with the width at offset 16
    // and the height at 20.
    if (b.size() < 24 ||
        !std::equal(std::begin(kPngSignature), std::end(kPngSignature), b.begin(),
                    [](unsigned char s, char c) { return s == static_cast<unsigned char>(c); }))
      return std::nullopt;
    if (!fits(u32_be(b, 16), u32_be(b, 20))) return too_large(), std::nullopt;
    return picture.bytes;
  }
  // A DIB header holds its own size first, then the width at 4 and the height at 8, so 12 bytes
  // are needed.
  if (b.size() < 12) return std::nullopt;
  auto magnitude = [](std::int32_t v) {
    // A DIB stored top-down has a negative height: -1080 counts as 1080. Widening before negating
    // matters because the lowest 32-bit value has no positive counterpart.
    return static_cast<std::uint64_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
  };
  // Judged from the header alone, so an oversized picture is turned away before the costly
  // conversion.
  if (!fits(magnitude(i32_le(b, 4)), magnitude(i32_le(b, 8)))) return too_large(), std::nullopt;
  auto png = dib_to_png(b);
  if (!png) return std::nullopt;
  return std::move(png->png);
}

std::optional<std::string> time_text() {
  auto time = platform::get_time_format(platform::kTIME_NOSECONDS, platform::get_local_time());
  if (!time) return std::nullopt;
  return from_utf16_lossy(*time);
}

// Removes the oldest copied pictures beyond the kept number; pinned or used ones neither count
// nor go.
void keep_newest_copies(const std::string& dir) {
  std::vector<Item> copies;
  for (auto& item : shelf_scan(dir))
    if (item.from == std::optional<std::string>("copy") && !item.pinned && !item.used)
      copies.push_back(std::move(item));
  // Also guards the subtraction below, which would wrap around on unsigned sizes. With 23 copies
  // the loop removes indexes 0 to 2.
  if (copies.size() <= kCopiedPicturesKept) return;
  // Oldest first; equal times keep their listing order.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const Item& a, const Item& b) { return a.added < b.added; });
  for (std::size_t i = 0; i < copies.size() - kCopiedPicturesKept; ++i)
    shelf_delete_folder(dir, copies[i].id);
}

}  // namespace

std::optional<CopiedPicture> take_copied_picture(const std::vector<ClipFormat>& formats, platform::Hwnd owner,
                                                 platform::Hwnd foreground) {
  if (clip_exclusions(formats)) return std::nullopt;
  auto present = [&](std::uint32_t n) {
    return std::any_of(formats.begin(), formats.end(), [n](const ClipFormat& f) { return f.number == n; });
  };
  if (present(platform::kCF_UNICODETEXT)) {
    auto text = clip_read_format(platform::kCF_UNICODETEXT, kClipReadLimit);
    // Text that is blank or cannot be read does not stop the picture.
    if (text && text_has_content(*text)) return std::nullopt;
  }
  std::uint32_t format = find_named_format(formats, "PNG");
  const bool is_png = format != 0;
  // Without a PNG the plain DIB is preferred to the V5 one; 0 means no usable format.
  if (!is_png) format = present(platform::kCF_DIB) ? platform::kCF_DIB : present(kCfDibV5) ? kCfDibV5 : 0;
  if (format == 0) return std::nullopt;
  std::string path = exe_of_window(owner);
  // The foreground window is asked only when the owner yields no path. A known owner that is not a
  // browser is final.
  if (path.empty()) path = exe_of_window(foreground);
  if (!is_browser_path(path)) return std::nullopt;
  auto bytes = clip_read_format(format, kCopiedPictureReadLimit);
  if (!bytes) return too_large(), std::nullopt;
  std::optional<std::string> name;
  // The page's HTML serves only to name the picture; without it the name stays none and the time
  // is used later.
  if (const std::uint32_t html = find_named_format(formats, "HTML Format"))
    if (auto text = clip_read_format(html, kHtmlReadLimit)) name = copied_picture_name(*text);
  return CopiedPicture{is_png, std::move(*bytes), std::move(name)};
}

std::string copied_picture_file_name(const std::optional<std::string>& name,
                                     const std::optional<std::string>& time) {
  if (name) return *name + ".png";
  // Windows file names cannot contain ':', so 14:05 becomes "Copied picture 14.05.png".
  std::string out = "Copied picture " + replace_text(time.value_or(""), ':', ".") + ".png";
  // Without a time the name reads "Copied picture .png"; each round removes one space before the
  // extension until none is left.
  for (auto at = out.find(" .png"); at != std::string::npos; at = out.find(" .png")) out.erase(at, 1);
  return out;
}

void shelve_copied_picture(CoreServices& app, const CopiedPicture& picture) {
  const auto png = checked_png(picture);
  if (!png) return;
  const std::string file_name =
      copied_picture_file_name(picture.name, picture.name ? std::nullopt : time_text());
  const std::uint64_t hash = fnv1a64(*png);
  const std::string dir = shelf_dir();
  LastCopied& last = last_copied_picture();
  std::optional<CreatedItem> made;
  {
    // Scan, comparison and creation form one step, so two overlapping passes cannot both store the
    // same picture.
    std::lock_guard lock(last.mutex);
    const auto items = shelf_scan(dir);
    // The id must still be listed: once the item has left the shelf, the same picture may be
    // stored again.
    if (last.id && last.hash == hash &&
        std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.id == *last.id; }))
      return;
    // Measured with the final PNG; a picture that exactly fills the cap is still stored.
    if (shelf_bytes(dir) + png->size() > SHELF_CAP) return;
    auto created = shelf_create_item(
        dir, file_name,
        [&](const std::string& target) -> platform::FileResult<std::uint64_t> {
          if (auto written = platform::write_file(target, *png); !written)
            return std::unexpected(written.error());
          return png->size();
        },
        "copy");
    if (!created) {
      log_line("shelf: a copied picture failed");
      return;
    }
    // Remembered only after success, so copying the same picture again after a failure gets
    // another try.
    last.hash = hash;
    last.id = created->item.id;
    made = std::move(*created);
  }
  // Runs outside the lock. The thumbnail and the pruning come before shelf_changed, so the list is
  // announced with both done.
  shelf_thumbnail(made->folder, made->file);
  keep_newest_copies(dir);
  shelf_changed(app);
  app.events.emit_to("top", "shelf-saved", 1);
}

}  // namespace velmoth::shelf
