// The stand-in shell's pictures: registered pictures for simulated programs and fixtures, and
// drawn pictures of our own for folders, programs and file types (no picture of Windows' is
// copied). Icons are kept in a handle table and drawn with DrawIconEx's rules.
#include "platform/shell_image.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/standin/shell_image_control.hpp"

namespace velmoth::platform {
namespace {

// Guards the picture table, the icon table and the handle counter. It is not recursive, so code
// that holds it must not call shell_item_image, create_icon or another function here that locks
// it.
std::mutex g_mutex;
std::map<std::string, DibPixels> g_pictures;  // by lower-cased Windows-form path

// Four colour bytes and one mask byte per pixel, rows top to bottom, with a non-zero mask byte
// meaning transparent. create_icon checks both sizes, and draw_icon_ex indexes the vectors on the
// strength of that.
struct IconData {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra, mask;
};
std::map<Hicon, IconData> g_icons;
// Handles count upwards and are not handed out again after destroy_icon, so a stale handle finds
// nothing instead of another icon. 0 is kept as the failure answer.
Hicon g_next_icon = 0x10000;

// Makes the key of g_pictures, so registering and looking up must both pass through it. Trailing
// backslashes go, except within the first three characters: "C:/Apps/" becomes "c:\apps", while
// "C:/" stays a root as "c:\".
std::string fold(std::string_view path) {
  std::string s = fold_case(path);
  for (char& c : s)
    if (c == '/') c = '\\';
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}

// 32-bit FNV-1a; the multiplication is meant to wrap. Reading bytes as unsigned char gives the
// same hash whether or not plain char is signed.
std::uint32_t hash_text(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

struct Rgb {
  std::uint8_t r, g, b;
};

// Walks the six sectors of the hue circle. Seed 90 gives h = 1.5 and x = 0.5, so sector 1 sets r =
// 0.5 and g = 1, and the answer is (135, 210, 60).
Rgb hue_colour(std::uint32_t seed) {
  // A saturated, mid-light colour picked by hue so that pictures of different names differ.
  const double h = (seed % 360) / 60.0;
  const double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
  }
  // Keeps every channel between 60 and 210, so no colour comes near black or white.
  auto c = [](double v) { return static_cast<std::uint8_t>(60 + v * 150); };
  return {c(r), c(g), c(b)};
}

// A canvas of premultiplied BGRA, drawn with filled shapes covered by 4x4 samples per pixel.
class Canvas {
 public:
  // All zero bytes are fully transparent, so whatever no shape covers stays see-through.
  explicit Canvas(int size) : size_(size), px_(static_cast<std::size_t>(size) * size * 4, 0) {}
  // Fills the rounded rectangle given in units of the picture's size (0..1).
  void round_rect(double x0, double y0, double x1, double y1, double radius, Rgb c, std::uint8_t a = 255) {
    fill(c, a, [&](double x, double y) {
      if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
      // The nearest point of the rectangle shrunk by the radius: inside it the distance is 0, and
      // in a corner it is measured from the centre of the arc. The radius must not exceed half of
      // either side, or std::clamp gets its bounds in the wrong order, which is undefined.
      const double cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    });
  }
  void circle(double cx, double cy, double r, Rgb c, std::uint8_t a = 255) {
    fill(c, a, [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
  }
  // Moves the pixels out, so this must be the last call on a canvas.
  DibPixels take() { return DibPixels{size_, size_, std::move(px_)}; }

 private:
  template <class Inside>
  void fill(Rgb c, std::uint8_t a, Inside inside) {
    for (int py = 0; py < size_; ++py)
      for (int px = 0; px < size_; ++px) {
        int hits = 0;
        // Counts how many of the 16 sample centres lie inside the shape. That share scales the
        // alpha and so smooths the edges.
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            hits += inside((px + (sx + 0.5) / 4) / size_, (py + (sy + 0.5) / 4) / size_);
        if (!hits) continue;
        // Source-over of a premultiplied colour onto the canvas.
        const double sa = a / 255.0 * hits / 16.0;
        std::uint8_t* p = &px_[(static_cast<std::size_t>(py) * size_ + px) * 4];
        const double src[4] = {c.b * sa, c.g * sa, c.r * sa, 255 * sa};
        // Since the colour is already multiplied by its coverage, one formula serves all four
        // channels. Opaque white covering 8 of 16 samples of an empty pixel has sa = 0.5 and
        // stores 128 in each channel.
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(std::lround(src[i] + p[i] * (1 - sa)));
      }
  }
  int size_;
  std::vector<std::uint8_t> px_;
};

DibPixels draw_folder(int size) {
  Canvas cv(size);
  // The tab is drawn first because the front, reaching up to 0.26, paints over its lower part.
  cv.round_rect(0.08, 0.18, 0.5, 0.4, 0.05, {214, 160, 40});
  cv.round_rect(0.08, 0.26, 0.92, 0.84, 0.06, {244, 197, 66});
  return cv.take();
}

DibPixels draw_program(int size, std::string_view name) {
  Canvas cv(size);
  // The colour depends on the name alone; shell_item_image passes it folded and without its
  // folder, so a program looks the same wherever it lies.
  cv.round_rect(0.1, 0.1, 0.9, 0.9, 0.18, hue_colour(hash_text(name)));
  cv.circle(0.5, 0.5, 0.2, {255, 255, 255}, 230);
  return cv.take();
}

DibPixels draw_document(int size, std::string_view ext) {
  Canvas cv(size);
  // The grey sheet shows only as a thin border once the slightly smaller white one lies over it.
  // The band, drawn last, tells file types apart by colour.
  cv.round_rect(0.2, 0.08, 0.8, 0.92, 0.04, {120, 120, 120});
  cv.round_rect(0.22, 0.1, 0.78, 0.9, 0.03, {250, 250, 250});
  cv.round_rect(0.22, 0.62, 0.78, 0.76, 0.0, hue_colour(hash_text(ext)));
  return cv.take();
}

// Takes the nearest source pixel without averaging and stretches each axis on its own, so keeping
// the aspect is up to the caller. Going from width 4 to 2 picks columns 0 and 2. The input must
// hold at least one pixel and a full buffer.
DibPixels scale(const DibPixels& in, int w, int h) {
  DibPixels out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Multiplying in 64 bits keeps large pictures from overflowing, and x < w keeps the result
      // below in.width.
      const int sx = static_cast<int>(static_cast<std::int64_t>(x) * in.width / w);
      const int sy = static_cast<int>(static_cast<std::int64_t>(y) * in.height / h);
      std::copy_n(&in.bgra[(static_cast<std::size_t>(sy) * in.width + sx) * 4], 4,
                  &out.bgra[(static_cast<std::size_t>(y) * w + x) * 4]);
    }
  return out;
}

// A PNG picture's thumbnail, fitted into size x size (aspect kept), as a premultiplied DIB.
std::optional<DibPixels> png_thumbnail(const std::string& host_path, int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, host_path.c_str())) return std::nullopt;
  // Must be set before PNG_IMAGE_SIZE and the final read, as both follow the format: libpng
  // converts whatever the file holds to 8-bit BGRA with straight alpha.
  image.format = PNG_FORMAT_BGRA;
  // The bound is checked before the buffer is allocated, since the header alone decides its size.
  // Leaving between the two read calls needs png_image_free; the finishing call releases the image
  // itself, even on failure.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return std::nullopt;
  }
  DibPixels full{static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                 std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, full.bgra.data(), 0, nullptr)) return std::nullopt;
  // Premultiplies the colour with rounding and leaves alpha alone: colour 200 at alpha 128 becomes
  // 100.
  for (std::size_t i = 0; i + 3 < full.bgra.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      full.bgra[i + c] = static_cast<std::uint8_t>((full.bgra[i + c] * full.bgra[i + 3] + 127) / 255);
  // Capped at 1, so small pictures are not enlarged. For 1000 x 10 in size 32 the factor is 0.032,
  // giving width 32 and a height that rounds to 0, which is raised to 1.
  const double fit = std::min(1.0, static_cast<double>(size) / std::max(full.width, full.height));
  const int w = std::max(1, static_cast<int>(std::lround(full.width * fit)));
  const int h = std::max(1, static_cast<int>(std::lround(full.height * fit)));
  return scale(full, w, h);
}

}  // namespace

// Registered pictures come first, so they answer even where no file exists; only then is the
// host's file system asked. The result need not be size x size: a registered picture may come at
// its own size, and a PNG thumbnail keeps its aspect and is not enlarged.
std::expected<DibPixels, HResult> shell_item_image(std::string_view path, int size, std::uint32_t flags) {
  if (path.empty() || size < 1) return std::unexpected(kE_INVALIDARG);
  {
    // Held only for the lookup and the copy, so file access and drawing do not block other
    // callers.
    std::lock_guard lock(g_mutex);
    if (auto it = g_pictures.find(fold(path)); it != g_pictures.end()) {
      if (flags & kSIIGBF_BIGGERSIZEOK) return it->second;
      return scale(it->second, size, size);
    }
  }
  std::error_code ec;
  const std::filesystem::path host(to_host_path(path));
  const auto status = std::filesystem::status(host, ec);
  // A status that cannot be read is answered like a missing file.
  if (ec || !std::filesystem::exists(status)) return std::unexpected(kHRESULT_FILE_NOT_FOUND);
  if (std::filesystem::is_directory(status)) return draw_folder(size);
  const std::string name = fold(file_name(path));
  // Only the last dot counts: "a.tar.gz" has the extension ".gz".
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  // Pictures show themselves unless only the icon is wanted (the shell's thumbnail).
  if (ext == ".png" && !(flags & kSIIGBF_ICONONLY))
    if (auto thumb = png_thumbnail(host.string(), size)) return *thumb;
  // A file without ".exe" still counts as a program when its owner may execute it. A PNG that
  // could not be decoded also arrives here and gets a drawn picture.
  if (ext == ".exe" ||
      ((status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none))
    return draw_program(size, name);
  return draw_document(size, ext);
}

// Makes a 32 x 32 icon that stays in the table until destroy_icon; 0 means failure or that no icon
// was asked for.
Hicon sh_get_file_info_icon(std::string_view name, std::uint32_t attributes, std::uint32_t flags) {
  (void)attributes;
  if (!(flags & kSHGFI_ICON)) return 0;
  constexpr int kLarge = 32;
  DibPixels picture;
  // With this flag the name alone decides and the disk is not touched, so the file need not exist.
  if (flags & kSHGFI_USEFILEATTRIBUTES) {
    const std::string folded = fold(file_name(name));
    const auto dot = folded.rfind('.');
    picture = draw_document(kLarge, dot == std::string::npos ? "" : folded.substr(dot));
  } else {
    // Icon-only keeps a PNG from showing its thumbnail, which might not be square. g_mutex must be
    // free here, as the callee locks it.
    auto image = shell_item_image(name, kLarge, kSIIGBF_ICONONLY);
    if (!image) return 0;
    picture = std::move(*image);
  }
  return standin::icon_of_picture(picture);
}

// Counts registered pictures only; a file on disk without one gives 0.
std::uint32_t extract_icon_count(std::string_view file) {
  std::lock_guard lock(g_mutex);
  return g_pictures.contains(fold(file)) ? 1 : 0;
}

Hicon create_icon(int width, int height, std::vector<std::uint8_t> bgra, std::vector<std::uint8_t> mask) {
  // Negative sizes are raised to 0 before multiplying, so they cannot turn into huge unsigned
  // numbers. A 16 x 16 icon needs exactly 1024 colour bytes and 256 mask bytes.
  const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
  if (width < 1 || height < 1 || bgra.size() != pixels * 4 || mask.size() != pixels) return 0;
  std::lock_guard lock(g_mutex);
  const Hicon handle = g_next_icon++;
  g_icons[handle] = IconData{width, height, std::move(bgra), std::move(mask)};
  return handle;
}

// False for an unknown handle, and so also for a second destroy of the same icon.
bool destroy_icon(Hicon icon) {
  std::lock_guard lock(g_mutex);
  return g_icons.erase(icon) == 1;
}

// The copy has its own pixels and handle: each of the two must be destroyed, in either order.
Hicon copy_icon(Hicon icon) {
  std::lock_guard lock(g_mutex);
  auto it = g_icons.find(icon);
  if (it == g_icons.end()) return 0;
  const Hicon handle = g_next_icon++;
  g_icons[handle] = it->second;
  return handle;
}

std::optional<std::vector<std::uint8_t>> draw_icon_ex(Hicon icon, int size, std::uint32_t flags) {
  IconData data;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_icons.find(icon);
    if (it == g_icons.end() || size < 1) return std::nullopt;
    // Drawing works on a copy, so the lock is released early and another thread may destroy the
    // icon meanwhile.
    data = it->second;
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4, 0);
  // Decided once for the whole icon: a single non-zero alpha byte makes every pixel be treated as
  // having alpha.
  bool has_alpha = false;
  for (std::size_t i = 3; i < data.bgra.size(); i += 4) has_alpha = has_alpha || data.bgra[i] != 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The nearest source pixel: for a 32 x 32 icon drawn at 16, x = 5 and y = 1 read column 10
      // of row 2, index 74.
      const std::size_t s =
          static_cast<std::size_t>(y * data.height / size) * data.width + x * data.width / size;
      const std::uint8_t* c = &data.bgra[s * 4];
      std::uint8_t* d = &out[(static_cast<std::size_t>(y) * size + x) * 4];
      // True only when the mask bit is set without the image bit; the alpha byte of the output
      // then stays 0.
      if ((flags & kDI_NORMAL) == kDI_MASK) {
        // The mask itself: white where transparent, black where opaque.
        const std::uint8_t v = data.mask[s] ? 255 : 0;
        d[0] = d[1] = d[2] = v;
        continue;
      }
      if (has_alpha) {
        // An icon with alpha is blended onto the zeroed section: premultiplied colour.
        for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>((c[i] * c[3] + 127) / 255);
        d[3] = c[3];
      } else {
        // AND with the mask, then XOR with the colour: on a zeroed section that is the colour,
        // alpha included (which is 0 for an icon without alpha).
        for (int i = 0; i < 4; ++i) d[i] = c[i];
      }
    }
  return out;
}

namespace standin {

void set_shell_item_picture(const std::string& path, DibPixels picture) {
  std::lock_guard lock(g_mutex);
  // A buffer that does not match its dimensions removes the entry just as an empty picture does,
  // so scale can rely on each stored picture being complete.
  if (picture.width < 1 || picture.height < 1 ||
      picture.bgra.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    g_pictures.erase(fold(path));
  else
    g_pictures[fold(path)] = std::move(picture);
}

Hicon icon_of_picture(const DibPixels& picture) {
  // The pictures are opaque inside: premultiplied and straight colour differ only at the
  // anti-aliased edges.
  const std::size_t pixels =
      static_cast<std::size_t>(std::max(picture.width, 0)) * std::max(picture.height, 0);
  // An all-zero mask marks every pixel opaque. create_icon takes the lock itself and answers 0 for
  // an empty picture.
  return create_icon(picture.width, picture.height, picture.bgra, std::vector<std::uint8_t>(pixels, 0));
}

void clear_shell_item_pictures() {
  std::lock_guard lock(g_mutex);
  // Icons made from these pictures keep their own pixels and stay valid.
  g_pictures.clear();
}

}  // namespace standin
}  // namespace velmoth::platform
