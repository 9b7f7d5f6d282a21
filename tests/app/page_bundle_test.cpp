/*
 * Holds the embedded page bundle against the folder of built pages it was made from. One test
 * decompresses each asset and compares it byte for byte with its file; the others cover lookup by
 * path, damaged records, and the content security policy, whose script hashes are counted against
 * the bundle's JavaScript assets.
 */
#include "app/page_bundle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmoth {
namespace {

// A file that cannot be opened reads as an empty string, not as an error; binary mode keeps line
// ends as they are.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageBundle, EveryRecordDecompressesToItsFileFromThePageBuild) {
  const std::filesystem::path built = std::filesystem::path(VELMOTH_BINARY_DIR) / "pages";
  std::size_t files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(built)) {
    if (item.is_regular_file()) ++files;
  }
  const auto assets = page_assets();
  // The loop below starts from the assets, so a built file left out of the bundle would show up
  // just here, in the count.
  ASSERT_EQ(assets.size(), files);
  for (const auto& asset : assets) {
    SCOPED_TRACE(std::string(asset.path));
    ASSERT_TRUE(asset.path.starts_with("/"));
    const auto bytes = decompress_page_asset(asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // The leading slash has to go: joining a path that starts with "/" would replace `built`
    // instead of extending it.
    EXPECT_EQ(*bytes, read_file(built / std::string(asset.path.substr(1))));
  }
}

TEST(PageBundle, FindsPagesByExactPathOnly) {
  for (const char* page : {"/index.html", "/top.html", "/settings.html", "/workshop.html", "/setup.html",
                           "/terminal.html", "/preview.html", "/li-pre.js"}) {
    const PageAsset* asset = find_page_asset(page);
    ASSERT_NE(asset, nullptr) << page;
    EXPECT_EQ(asset->path, page);
  }
  EXPECT_EQ(find_page_asset("/index.html")->mime, "text/html");
  EXPECT_EQ(find_page_asset("/li-pre.js")->mime, "text/javascript");
  for (const char* missing : {"", "/", "index.html", "/Index.html", "/index.html?preview", "/index.htm",
                              "/index.html/", "/assets/"}) {
    EXPECT_EQ(find_page_asset(missing), nullptr) << missing;
  }
}

TEST(PageBundle, DamagedStreamIsAnErrorNotAPage) {
  const PageAsset* real = find_page_asset("/index.html");
  ASSERT_NE(real, nullptr);
  PageAsset cut = *real;
  cut.brotli = cut.brotli.first(cut.brotli.size() / 2);
  EXPECT_FALSE(decompress_page_asset(cut).has_value());
  PageAsset wrong_size = *real;
  wrong_size.size += 1;
  EXPECT_FALSE(decompress_page_asset(wrong_size).has_value());
  // From one too many to one too few: a real size of 100 was tried as 101 and is now 99.
  wrong_size.size -= 2;
  EXPECT_FALSE(decompress_page_asset(wrong_size).has_value());
}

TEST(PageBundle, PolicyAdmitsOnlyOwnScriptsAndListsTheirHashes) {
  const std::string_view csp = page_content_security_policy();
  EXPECT_TRUE(csp.starts_with("default-src 'self'; script-src 'self' 'sha256-"));
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:;"),
            std::string_view::npos);
  std::size_t scripts = 0;
  for (const auto& asset : page_assets()) {
    if (asset.mime == "text/javascript") ++scripts;
  }
  std::size_t hashes = 0;
  for (std::size_t at = csp.find("'sha256-"); at != std::string_view::npos;
       at = csp.find("'sha256-", at + 1)) {
    ++hashes;
  }
  EXPECT_EQ(hashes, scripts);
}

}  // namespace
}  // namespace velmoth
