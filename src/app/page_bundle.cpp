// Lookup and decompression of the embedded pages; the table itself is generated.
#include "app/page_bundle.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>

namespace velmoth {

const PageAsset* find_page_asset(std::string_view path) {
  const auto assets = page_assets();
  const auto it = std::lower_bound(assets.begin(), assets.end(), path,
                                   [](const PageAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> decompress_page_asset(const PageAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t out_size = out.size();
  // A stream longer than recorded fails for lack of room; a shorter one fails the size check.
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &out_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected(fmt::format("page {}: damaged brotli stream", asset.path));
  }
  if (out_size != asset.size) {
    return std::unexpected(fmt::format("page {}: {} bytes instead of {}", asset.path, out_size, asset.size));
  }
  return out;
}

}  // namespace velmoth
