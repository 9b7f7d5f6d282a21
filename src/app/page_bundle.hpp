// The pages embedded in the executable: every file of the page build, brotli-compressed, under
// the path the web view requests ("/index.html", "/assets/..."). The table is generated at
// build time (cmake/parts/pages.cmake); this header is how the web-view host and the tests
// reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velmoth {

struct PageAsset {
  std::string_view path;                 // as requested, beginning with "/"
  std::string_view mime;                 // content type to serve it with
  std::span<const std::uint8_t> brotli;  // the file as one brotli stream
  std::size_t size;                      // the file's size once decompressed
};

// Every embedded file, sorted by path (byte order).
std::span<const PageAsset> page_assets();

// The file served under `path` (exact, case-sensitive; no query or fragment), or nullptr.
const PageAsset* find_page_asset(std::string_view path);

// The file's bytes; an error text when the stored stream is damaged or has the wrong size.
std::expected<std::string, std::string> decompress_page_asset(const PageAsset& asset);

// The content security policy the pages are served with. Its script sources add the SHA-256
// hash of every embedded script file to 'self'.
std::string_view page_content_security_policy();

}  // namespace velmoth
