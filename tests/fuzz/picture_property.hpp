// What must hold for any bytes given to the stand-in's picture readers: they are refused or
// read, never read out of bounds; a picture that reads has the size its header announced and
// three bytes a pixel, and resamples to any size. Used by the libFuzzer target and replayed
// over the committed seeds by the platform tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/standin/picture_files.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string picture_property_failure(std::span<const std::uint8_t> bytes) {
  namespace pf = platform::standin;
  const auto size = pf::picture_size(bytes);
  const auto picture = pf::decode_picture(bytes);
  if (!picture) return {};
  if (!size) return "decoded a picture whose size could not be read";
  if (picture->width != size->width || picture->height != size->height)
    return "decoded size differs from the header";
  if (picture->rgb.size() != std::uint64_t{picture->width} * picture->height * 3)
    return "wrong number of bytes";
  const std::uint32_t w = picture->width / 3 + 1, h = picture->height * 2 % 7 + 1;
  if (pf::resample_area(*picture, w, h).rgb.size() != std::uint64_t{w} * h * 3)
    return "resampled to the wrong size";
  return {};
}

}  // namespace velmoth::fuzz
