// The imaging component: decoders from picture_files over the whole file read into memory,
// sources that decode when their pixels are copied.
#include "platform/imaging.hpp"

#include <memory>
#include <string>

#include "platform/files.hpp"
#include "platform/standin/picture_files.hpp"

namespace velmoth::platform {
namespace {

using standin::PictureError;
using standin::RgbPicture;

// `damaged` leaves the switch and shares the final return, which also answers for a value outside
// the enumeration.
HResult hresult_of(PictureError e) {
  switch (e) {
    case PictureError::unknown_format: return kWINCODEC_ERR_COMPONENTNOTFOUND;
    case PictureError::too_large: return kWINCODEC_ERR_IMAGETOOLARGE;
    case PictureError::damaged: break;
  }
  return kWINCODEC_ERR_BADIMAGE;
}

// Swaps the first and third byte of each pixel in place, so 10 20 30 becomes 30 20 10. The picture
// is taken by value and its buffer moved out, so no second pixel buffer is made here.
std::vector<std::uint8_t> to_bgr(RgbPicture picture) {
  for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) std::swap(picture.rgb[i], picture.rgb[i + 2]);
  return std::move(picture.rgb);
}

// A source that can also decode at a reduced size for a scaler in front of it.
class Source : public WicBitmapSource {
 public:
  // The two numbers are a lower bound that lets the decoder do less work, not the size of the
  // result. A caller must use the width and height of the returned picture.
  virtual std::expected<RgbPicture, HResult> picture(std::uint32_t at_least_w,
                                                     std::uint32_t at_least_h) const = 0;
  // Decodes again on each call, as nothing is cached, so an error in the pixel data shows up here
  // and not when the source was made.
  std::expected<std::vector<std::uint8_t>, HResult> copy_pixels() const override {
    auto p = picture(0, 0);
    if (!p) return std::unexpected(p.error());
    return to_bgr(std::move(*p));
  }
};

// The start of a chain: it holds the file's bytes and the size found when it was opened. The bytes
// are shared and constant, so they live as long as a source built on this frame.
class FileFrame final : public Source {
 public:
  FileFrame(std::shared_ptr<const std::string> bytes, standin::PictureSize size)
      : bytes_(std::move(bytes)), size_(size) {}
  std::uint32_t width() const override { return size_.width; }
  std::uint32_t height() const override { return size_.height; }
  std::expected<RgbPicture, HResult> picture(std::uint32_t at_least_w,
                                             std::uint32_t at_least_h) const override {
    // A view without ownership; bytes_ keeps the memory valid during the decode.
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes_->data()),
                                          bytes_->size());
    auto p = standin::decode_picture(b, at_least_w, at_least_h);
    if (!p) return std::unexpected(hresult_of(p.error()));
    return std::move(*p);
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  standin::PictureSize size_;
};

// Pixels are kept as 24-bit colour throughout, so conversion changes nothing but the name.
class Converted final : public Source {
 public:
  explicit Converted(std::shared_ptr<const Source> inner) : inner_(std::move(inner)) {}
  std::uint32_t width() const override { return inner_->width(); }
  std::uint32_t height() const override { return inner_->height(); }
  // Hands the size wanted on to the inner source, so a Scaled placed after a conversion still gets
  // the benefit of a reduced decode.
  std::expected<RgbPicture, HResult> picture(std::uint32_t w, std::uint32_t h) const override {
    return inner_->picture(w, h);
  }

 private:
  std::shared_ptr<const Source> inner_;
};

// Scales lazily: making one only records the target size, and the work is done when pixels are
// asked for.
class Scaled final : public Source {
 public:
  Scaled(std::shared_ptr<const Source> inner, std::uint32_t w, std::uint32_t h)
      : inner_(std::move(inner)), w_(w), h_(h) {}
  std::uint32_t width() const override { return w_; }
  std::uint32_t height() const override { return h_; }
  // Ignores the size asked of it and delivers exactly w_ by h_, since that is what width() and
  // height() promise. Scaling to 100 by 75 and then to 200 by 150 therefore enlarges the small
  // picture and does not go back to the file's detail.
  std::expected<RgbPicture, HResult> picture(std::uint32_t, std::uint32_t) const override {
    auto p = inner_->picture(w_, h_);
    if (!p) return std::unexpected(p.error());
    // A decode that already has the exact size needs no resampling.
    if (p->width == w_ && p->height == h_) return std::move(*p);
    return standin::resample_area(*p, w_, h_);
  }

 private:
  std::shared_ptr<const Source> inner_;
  std::uint32_t w_, h_;
};

// Gives null for a null source and for one of a foreign class, which has no picture() to call;
// both callers turn that into kE_INVALIDARG.
std::shared_ptr<const Source> ours(const WicSource& s) { return std::dynamic_pointer_cast<const Source>(s); }

}  // namespace

// Reads the file and asks picture_size for its dimensions, but leaves the pixels until a copy.
// Success here therefore does not promise that copy_pixels will succeed.
std::expected<WicSource, HResult> wic_decode_frame(std::string_view path) {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  // A picture from anywhere: a link is followed, but only a regular file within the bound is read.
  auto bytes = read_file(path, standin::kMaxPictureFileBytes, Links::Follow);
  if (!bytes && bytes.error().kind == FileErrorKind::TooLarge)
    return std::unexpected(kWINCODEC_ERR_IMAGETOOLARGE);
  // Every read failure other than TooLarge ends up as "file not found", whatever its real cause.
  if (!bytes) return std::unexpected(kHRESULT_FILE_NOT_FOUND);
  auto shared = std::make_shared<const std::string>(std::move(*bytes));
  const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(shared->data()),
                                        shared->size());
  auto size = standin::picture_size(b);
  if (!size) return std::unexpected(hresult_of(size.error()));
  return std::make_shared<const FileFrame>(std::move(shared), *size);
}

// The format asked for is ignored; the call only checks the source and wraps it.
std::expected<WicSource, HResult> wic_convert_format(WicSource source, WicPixelFormat) {
  auto inner = ours(source);
  if (!inner) return std::unexpected(kE_INVALIDARG);
  return std::make_shared<const Converted>(std::move(inner));
}

std::expected<WicSource, HResult> wic_scale(WicSource source, std::uint32_t width, std::uint32_t height,
                                            WicInterpolation) {
  auto inner = ours(source);
  if (!inner || width == 0 || height == 0) return std::unexpected(kE_INVALIDARG);
  // The product is taken in 64 bits because two 32-bit sides can wrap: 65536 times 65536 would
  // come out as 0 and pass the pixel limit.
  if (width > standin::kMaxPictureSide || height > standin::kMaxPictureSide ||
      std::uint64_t{width} * height > standin::kMaxPicturePixels)
    return std::unexpected(kE_INVALIDARG);
  return std::make_shared<const Scaled>(std::move(inner), width, height);
}

}  // namespace velmoth::platform
