/*
 * Reads the size or the pixels of JPEG, PNG and BMP pictures held in memory, and resizes RGB
 * pictures by area averaging. The leading bytes choose the decoder, and each decoder passes the
 * size in the header through one limit check before it allocates pixels. Decoded pictures have one
 * layout, which the resampler relies on: rows from the top down without padding, three bytes per
 * pixel in the order red, green, blue. Failures come back as PictureError values; libjpeg's long
 * jumps are turned into them inside the JPEG decoder.
 */
#include "platform/standin/picture_files.hpp"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h, which it extends.
#include <jerror.h>

namespace velmoth::platform::standin {
namespace {

enum class Format : std::uint8_t { jpeg, png, bmp, unknown };

Format format_of(std::span<const std::uint8_t> b) {
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::jpeg;
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return Format::png;
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return Format::bmp;
  return Format::unknown;
}

// A zero side counts as damage, not as a size problem. The formats carry sides of at most 32 bits,
// so the product can't wrap in 64.
std::expected<PictureSize, PictureError> checked(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) return std::unexpected(PictureError::damaged);
  if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels)
    return std::unexpected(PictureError::too_large);
  return PictureSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// ---- BMP ----

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
// The top byte is made unsigned before the shift, as it would otherwise be shifted into the sign
// bit of an int. There is no bounds check here; callers check the length first.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct BmpHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool top_down = false;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};  // red, green, blue
  std::size_t palette_at = 0;                                     // where the colour table starts
  std::size_t palette_entry = 4;                                  // bytes per colour table entry
  std::uint32_t palette_count = 0;
};

constexpr std::uint32_t kBI_RGB = 0;
constexpr std::uint32_t kBI_BITFIELDS = 3;

std::expected<BmpHeader, PictureError> bmp_header(std::span<const std::uint8_t> b) {
  // 26 bytes are the 14-byte file header and the smallest info header of 12, enough for the reads
  // up to and including the 12-byte case.
  if (b.size() < 26) return std::unexpected(PictureError::damaged);
  BmpHeader h;
  h.data_offset = le32(b, 10);
  const std::uint32_t info = le32(b, 14);
  if (info == 12) {  // BITMAPCOREHEADER
    h.width = le16(b, 18);
    h.height = le16(b, 20);
    h.bits = le16(b, 24);
    h.palette_entry = 3;
  } else if (info >= 40 && b.size() >= 14 + 40) {
    const auto w = static_cast<std::int32_t>(le32(b, 18));
    const auto hh = static_cast<std::int32_t>(le32(b, 22));
    // A negative height marks rows stored top down. INT32_MIN is refused along with zero and
    // negative widths.
    if (w <= 0 || hh == 0 || hh == INT32_MIN) return std::unexpected(PictureError::damaged);
    h.width = static_cast<std::uint64_t>(w);
    h.top_down = hh < 0;
    h.height = static_cast<std::uint64_t>(hh < 0 ? -static_cast<std::int64_t>(hh) : hh);
    h.bits = le16(b, 28);
    h.compression = le32(b, 30);
    h.palette_count = le32(b, 46);
    if (h.compression == kBI_BITFIELDS) {
      // The masks follow a 40-byte header, or sit inside a larger one: the same place.
      if (b.size() < 14 + 40 + 12) return std::unexpected(PictureError::damaged);
      for (int i = 0; i < 3; ++i) h.masks[i] = le32(b, 54 + 4 * i);
    }
  } else {
    return std::unexpected(PictureError::damaged);
  }
  // With a 40-byte header the three masks lie between header and colour table and push the table
  // back by 12 bytes. A larger header already counts them in its own length.
  h.palette_at = 14 + info + (info == 40 && h.compression == kBI_BITFIELDS ? 12 : 0);
  const bool paletted = h.bits == 1 || h.bits == 4 || h.bits == 8;
  // A count of 0 stands for the full table, and one that is too large is cut to it: with 4 bits
  // per pixel, 0 and 300 both become 16.
  if (paletted && (h.palette_count == 0 || h.palette_count > (1u << h.bits))) h.palette_count = 1u << h.bits;
  // Run-length and other compressed forms fit none of these cases and end as unknown_format.
  // 16-bit pixels pass with or without masks of their own.
  const bool plain = h.compression == kBI_RGB && (paletted || h.bits == 24 || h.bits == 32);
  const bool fields = h.compression == kBI_BITFIELDS && (h.bits == 16 || h.bits == 32);
  if (!plain && !fields && !(h.compression == kBI_RGB && h.bits == 16))
    return std::unexpected(PictureError::unknown_format);
  if (h.compression == kBI_RGB && h.bits == 16) {  // 5-5-5
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
  }
  if (auto size = checked(h.width, h.height); !size) return std::unexpected(size.error());
  return h;
}

// The channel that `mask` selects in `value`, scaled to 0..255.
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  // A zero mask must have returned by now: its count of trailing zeros is 32, and shifting a
  // 32-bit value that far is undefined.
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;
  const std::uint32_t v = (value & mask) >> shift;
  // Adding half the divisor rounds to nearest: with a five-bit mask, 16 gives (16 * 255 + 15) / 31
  // = 132, and the full value 31 gives 255.
  return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) * 255 + top / 2) / top);
}

std::expected<RgbPicture, PictureError> decode_bmp(std::span<const std::uint8_t> b) {
  auto header = bmp_header(b);
  if (!header) return std::unexpected(header.error());
  const BmpHeader& h = *header;
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes of which 9 are used.
  const std::uint64_t stride = (h.width * h.bits + 31) / 32 * 4;
  // The offset is tested first so that the subtraction can't wrap. Together the two tests keep the
  // row reads below inside the file.
  if (h.data_offset > b.size() || stride * h.height > b.size() - h.data_offset)
    return std::unexpected(PictureError::damaged);
  const bool paletted = h.bits <= 8;
  if (paletted && h.palette_at + std::uint64_t{h.palette_count} * h.palette_entry > b.size())
    return std::unexpected(PictureError::damaged);
  RgbPicture out{static_cast<std::uint32_t>(h.width), static_cast<std::uint32_t>(h.height), {}};
  out.rgb.resize(h.width * h.height * 3);
  for (std::uint64_t y = 0; y < h.height; ++y) {
    const std::uint64_t file_row = h.top_down ? y : h.height - 1 - y;
    const std::uint8_t* row = b.data() + h.data_offset + file_row * stride;
    std::uint8_t* dst = out.rgb.data() + y * h.width * 3;
    for (std::uint64_t x = 0; x < h.width; ++x, dst += 3) {
      if (paletted) {
        const std::uint64_t bit = x * h.bits;
        // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 1 gives bit 4,
        // byte 0 and a shift of 8 - 4 - 4 = 0, the low half.
        const std::uint32_t index = (row[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        // The table may hold fewer colours than the bits can name. Such an index becomes black,
        // because its entry was not covered by the length test above.
        if (index >= h.palette_count) {
          dst[0] = dst[1] = dst[2] = 0;
          continue;
        }
        const std::uint8_t* entry = b.data() + h.palette_at + index * h.palette_entry;  // blue, green, red
        dst[0] = entry[2], dst[1] = entry[1], dst[2] = entry[0];
      } else if (h.bits == 24 || (h.bits == 32 && h.compression == kBI_RGB)) {
        // In 32-bit pixels without masks the fourth byte is skipped.
        const std::uint8_t* p = row + x * (h.bits / 8);
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
      } else {
        const std::uint32_t v = h.bits == 16 ? (row[x * 2] | (row[x * 2 + 1] << 8))
                                             : (row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16) |
                                                (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24));
        dst[0] = channel(v, h.masks[0]), dst[1] = channel(v, h.masks[1]), dst[2] = channel(v, h.masks[2]);
      }
    }
  }
  return out;
}

// ---- PNG ----

std::expected<PictureSize, PictureError> png_size(std::span<const std::uint8_t> b) {
  // The IHDR chunk comes first: its width and height are big-endian at bytes 16 and 20.
  if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
    return std::unexpected(PictureError::damaged);
  // The first byte is widened before its shift, which makes the whole sum 64-bit and keeps it from
  // turning negative.
  auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint64_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
  };
  return checked(be32(16), be32(20));
}

std::expected<RgbPicture, PictureError> decode_png(std::span<const std::uint8_t> b) {
  // The header is read by hand first, so an oversized picture is refused before libpng is given
  // the data.
  auto size = png_size(b);
  if (!size) return std::unexpected(size.error());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size()))
    return std::unexpected(PictureError::damaged);
  // The buffers below are sized from libpng's numbers, so these must be the ones that passed the
  // limit check.
  if (image.width != size->width || image.height != size->height) {
    png_image_free(&image);
    return std::unexpected(PictureError::damaged);
  }
  // With an alpha channel in the output, libpng has no need to blend transparent pixels with a
  // background. The copy loop then drops each fourth byte, so colours stay unblended.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(std::uint64_t{image.width} * image.height * 4);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::unexpected(PictureError::damaged);
  }
  RgbPicture out{image.width, image.height, {}};
  out.rgb.resize(std::uint64_t{image.width} * image.height * 3);
  for (std::size_t i = 0, j = 0; j < out.rgb.size(); i += 4, j += 3) std::memcpy(&out.rgb[j], &rgba[i], 3);
  return out;
}

// ---- JPEG ----

struct JpegError {
  // This has to stay the first member: libjpeg hands back a pointer to it, and the handlers cast
  // that pointer to JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool cut_short = false;  // the data ended early (libjpeg only warns and pads the picture)
};

// libjpeg requires that its error handler never returns, so this jumps back to the setjmp in
// decode_jpeg.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// A negative level is a warning. Warnings other than the early end are dropped, and the picture
// still decodes.
void jpeg_note(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
    reinterpret_cast<JpegError*>(info->err)->cut_short = true;
}

// libjpeg reports errors by a long jump back here: every object with a destructor is made
// before the jump point, so none is skipped.
std::expected<RgbPicture, PictureError> decode_jpeg(std::span<const std::uint8_t> b, bool header_only,
                                                    std::uint32_t at_least_w, std::uint32_t at_least_h) {
  // Zeroed so that jpeg_destroy_decompress finds no memory manager and does nothing if creation
  // itself fails.
  jpeg_decompress_struct info{};
  JpegError err{};
  RgbPicture out;
  PictureError failure = PictureError::damaged;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_note;
  // A libjpeg error in the calls below lands here as a second, nonzero return. It must be set
  // before the first call that can fail.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return std::unexpected(PictureError::damaged);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, b.data(), static_cast<unsigned long>(b.size()));
  jpeg_read_header(&info, TRUE);
  if (auto size = checked(info.image_width, info.image_height); !size) {
    failure = size.error();
    jpeg_destroy_decompress(&info);
    return std::unexpected(failure);
  }
  out.width = info.image_width;
  out.height = info.image_height;
  // `rgb` stays empty here, and no pixel data is read, so a file cut off after its header still
  // reports a size.
  if (header_only) {
    jpeg_destroy_decompress(&info);
    return out;
  }
  info.out_color_space = JCS_RGB;
  info.scale_num = 1;
  info.scale_denom = 1;
  // Takes the strongest reduction that still meets both minimums. For 4000x3000 and at least
  // 600x400, 1/8 gives 500x375, too small, and 1/4 gives 1000x750, which is taken. A zero minimum
  // means full size, and so does a picture too small to halve.
  for (unsigned d : {8u, 4u, 2u}) {
    if (at_least_w == 0 || at_least_h == 0) break;
    if ((out.width + d - 1) / d >= at_least_w && (out.height + d - 1) / d >= at_least_h) {
      info.scale_denom = d;
      break;
    }
  }
  jpeg_start_decompress(&info);
  // The rows are laid out for three bytes per pixel, so another count would not fit the buffer.
  if (info.output_components != 3) {
    failure = PictureError::unknown_format;
    jpeg_destroy_decompress(&info);
    return std::unexpected(failure);
  }
  // The scaled size is settled once decompression has started; it replaces the header's size.
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgb.resize(std::uint64_t{out.width} * out.height * 3);
  // jpeg_read_scanlines advances output_scanline, which both moves the row pointer on and ends the
  // loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + std::uint64_t{info.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // The early end can show up at any row, so the flag is tested after the last one. The padded
  // picture is then thrown away.
  if (err.cut_short) return std::unexpected(PictureError::damaged);
  return out;
}

// ---- resampling ----

// For each output position, the source pixels it covers and how much of each.
struct Tap {
  // weights[k] belongs to source pixel first + k.
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Tap> taps(std::uint32_t from, std::uint32_t to) {
  std::vector<Tap> out(to);
  const double step = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double a = i * step;
    const double z = std::min<double>(from, (i + 1) * step);
    auto first = static_cast<std::uint32_t>(a);
    const auto last = std::min<std::uint32_t>(from - 1, static_cast<std::uint32_t>(std::ceil(z)) - 1);
    // Rounding could put the start past the last pixel; this keeps at least one weight per output.
    if (first > last) first = last;
    out[i].first = first;
    const double span = z - a;
    for (std::uint32_t s = first; s <= last; ++s) {
      const double cover = std::min<double>(s + 1, z) - std::max<double>(s, a);
      // Dividing by the covered length makes the weights sum to about 1, which keeps the
      // brightness.
      out[i].weights.push_back(static_cast<float>(std::max(0.0, cover) / span));
    }
  }
  return out;
}

}  // namespace

// Works from headers and decodes no pixels, so a size returned here doesn't promise that
// decode_picture will succeed.
std::expected<PictureSize, PictureError> picture_size(std::span<const std::uint8_t> bytes) {
  switch (format_of(bytes)) {
    case Format::jpeg: {
      auto p = decode_jpeg(bytes, true, 0, 0);
      if (!p) return std::unexpected(p.error());
      return PictureSize{p->width, p->height};
    }
    case Format::png: return png_size(bytes);
    case Format::bmp: {
      auto h = bmp_header(bytes);
      if (!h) return std::unexpected(h.error());
      return PictureSize{static_cast<std::uint32_t>(h->width), static_cast<std::uint32_t>(h->height)};
    }
    case Format::unknown: break;
  }
  return std::unexpected(PictureError::unknown_format);
}

// The minimums affect JPEG alone; PNG and BMP come out at full size. A JPEG may also be larger
// than asked for, so an exact size takes resample_area afterwards.
std::expected<RgbPicture, PictureError> decode_picture(std::span<const std::uint8_t> bytes,
                                                       std::uint32_t at_least_width,
                                                       std::uint32_t at_least_height) {
  switch (format_of(bytes)) {
    case Format::jpeg: return decode_jpeg(bytes, false, at_least_width, at_least_height);
    case Format::png: return decode_png(bytes);
    case Format::bmp: return decode_bmp(bytes);
    case Format::unknown: break;
  }
  return std::unexpected(PictureError::unknown_format);
}

RgbPicture resample_area(const RgbPicture& picture, std::uint32_t width, std::uint32_t height) {
  RgbPicture out{width, height, std::vector<std::uint8_t>(std::uint64_t{width} * height * 3)};
  // An empty source gives a black picture of the requested size. Leaving here also keeps `taps`
  // from dividing by zero.
  if (picture.width == 0 || picture.height == 0 || width == 0 || height == 0) return out;
  // The weights of a column are the same in each row and those of a row the same in each column,
  // so two one-dimensional passes give the area average.
  const auto across = taps(picture.width, width);
  const auto down = taps(picture.height, height);
  // Rows first, into floats, then columns.
  std::vector<float> wide(std::uint64_t{picture.height} * width * 3);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* src = picture.rgb.data() + std::uint64_t{y} * picture.width * 3;
    float* dst = wide.data() + std::uint64_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[3] = {0, 0, 0};
      const Tap& t = across[x];
      for (std::size_t k = 0; k < t.weights.size(); ++k)
        for (int c = 0; c < 3; ++c) acc[c] += t.weights[k] * src[(t.first + k) * 3 + c];
      for (int c = 0; c < 3; ++c) dst[x * 3 + c] = acc[c];
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const Tap& t = down[y];
    std::uint8_t* dst = out.rgb.data() + std::uint64_t{y} * width * 3;
    // Channels needn't be told apart here: a row is width * 3 values, each averaged with those
    // straight above and below it.
    for (std::uint32_t i = 0; i < width * 3; ++i) {
      float acc = 0;
      for (std::size_t k = 0; k < t.weights.size(); ++k)
        acc += t.weights[k] * wide[(std::uint64_t{t.first} + k) * width * 3 + i];
      // Rounding happens once, at the end, because the first pass kept floats. The clamp catches
      // sums that float error carries past 255.
      dst[i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc), 0L, 255L));
    }
  }
  return out;
}

}  // namespace velmoth::platform::standin
