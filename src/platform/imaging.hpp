// Picture files decoded the way the Windows Imaging Component does it: a decoder made from a
// file name gives its first frame, a format converter turns it into 24-bit blue-green-red, and a
// scaler resizes it (Fant interpolation: an average over the area each output pixel covers), so
// a large picture is never held at full size when only a small one is wanted. The sources are
// lazy, as WIC's are: nothing is decoded until pixels are copied.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com.hpp"

namespace velmoth::platform {

// WINCODEC_ERR_* results.
inline constexpr HResult kWINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HResult>(0x88982F50);
inline constexpr HResult kWINCODEC_ERR_BADIMAGE = static_cast<HResult>(0x88982F60);
inline constexpr HResult kWINCODEC_ERR_IMAGETOOLARGE = static_cast<HResult>(0x88982F8E);

// The pixel formats and interpolation modes the program asks for.
enum class WicPixelFormat : std::uint8_t { bgr24 };   // GUID_WICPixelFormat24bppBGR
enum class WicInterpolation : std::uint8_t { fant };  // WICBitmapInterpolationModeFant

// IWICBitmapSource.
class WicBitmapSource {
 public:
  virtual ~WicBitmapSource() = default;
  // GetSize, in pixels.
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  // CopyPixels of the whole source with a stride of width * 3: rows top to bottom, blue, green,
  // red. Fails with WINCODEC_ERR_BADIMAGE when the file turns out damaged while decoding.
  virtual std::expected<std::vector<std::uint8_t>, HResult> copy_pixels() const = 0;
};
using WicSource = std::shared_ptr<const WicBitmapSource>;

// IWICImagingFactory::CreateDecoderFromFilename, then GetFrame(0): reads the file's header only.
// HRESULT_FILE_NOT_FOUND for a missing file, WINCODEC_ERR_COMPONENTNOTFOUND for a format without
// a decoder, WINCODEC_ERR_BADIMAGE for a damaged header, WINCODEC_ERR_IMAGETOOLARGE past the
// size a decoder accepts. Needs COM on the calling thread (CO_E_NOTINITIALIZED otherwise).
std::expected<WicSource, HResult> wic_decode_frame(std::string_view path);
// IWICFormatConverter::Initialize (no dither, no palette).
std::expected<WicSource, HResult> wic_convert_format(WicSource source, WicPixelFormat format);
// IWICBitmapScaler::Initialize: E_INVALIDARG for a side of 0 or a picture too large to hold.
std::expected<WicSource, HResult> wic_scale(WicSource source, std::uint32_t width, std::uint32_t height,
                                            WicInterpolation mode);

}  // namespace velmoth::platform
