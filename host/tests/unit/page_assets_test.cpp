/*
 * Checks how a request URL becomes an asset path and how that path is served from a table of
 * compressed assets. Each loading test fills its own table through add() and passes it to the
 * loader. Unknown paths fall back to the index page, so a table without one, or with damaged data,
 * has to give an error.
 */
#include "shell/page_assets.hpp"

#include <gtest/gtest.h>

#include "packed_assets.hpp"

namespace pellora_sync::shell {
namespace {

using Assets = PackedAssets;

TEST(PageAssets, RequestUrlsNameAssetPaths) {
  // The query and fragment are cut off, %20 becomes a space, and a broken escape such as %zz stays
  // as written.
  const std::pair<const char*, const char*> cases[] = {
      {"pellora://app/", "/index.html"},
      {"pellora://app", "/index.html"},
      {"pellora://app/assets/index-1.js", "/assets/index-1.js"},
      {"pellora://app/assets/a.css?v=2#top", "/assets/a.css"},
      {"pellora://app/fonts/IBM%20Plex.woff2", "/fonts/IBM Plex.woff2"},
      {"pellora://app/bad%zzescape", "/bad%zzescape"},
      {"/icon.svg", "/icon.svg"},
  };
  for (auto [url, path] : cases) EXPECT_EQ(asset_path_of(url), path) << url;
}

TEST(PageAssets, ServesKnownAssetsWithTheirTypeAndAnythingElseAsIndex) {
  Assets assets;
  assets.add("/index.html", "<!doctype html><title>Pellora Sync</title>");
  // Packs to far fewer bytes than it has, so the body comparison below shows that the full length
  // is restored.
  assets.add("/assets/index-1.js", std::string(100000, 'j'));
  assets.add("/icon.svg", "<svg/>");
  struct Case {
    const char* path;
    const char* served;
    const char* type;
  };
  for (const auto& c : {Case{"/assets/index-1.js", "/assets/index-1.js", "text/javascript"},
                        Case{"/icon.svg", "/icon.svg", "image/svg+xml"},
                        Case{"/settings/theme", "/index.html", "text/html"},
                        Case{"/assets/missing.js", "/index.html", "text/html"}}) {
    auto asset = load_page_asset(assets.table, c.path);
    ASSERT_TRUE(asset.ok()) << c.path;
    EXPECT_EQ(asset.value().path, c.served);
    EXPECT_EQ(asset.value().mime_type, c.type);
  }
  EXPECT_EQ(load_page_asset(assets.table, "/assets/index-1.js").value().body, std::string(100000, 'j'));
  EXPECT_EQ(load_page_asset(assets.table, "/nope").value().body, "<!doctype html><title>Pellora Sync</title>");
}

TEST(PageAssets, WithoutIndexThereIsNoPage) {
  Assets assets;
  assets.add("/icon.svg", "<svg/>");
  EXPECT_FALSE(check_page_assets(assets.table).ok());
  EXPECT_FALSE(load_page_asset(assets.table, "/other").ok());
  assets.add("/index.html", "<html></html>");
  EXPECT_TRUE(check_page_assets(assets.table).ok());
}

TEST(PageAssets, DamagedDataIsAnError) {
  Assets assets;
  assets.add("/index.html", "<html></html>");
  // "<html></html>" has 13 bytes, so the entry now claims 14.
  assets.table[0].size += 1;  // the data no longer decompresses to the recorded size
  EXPECT_FALSE(load_page_asset(assets.table, "/index.html").ok());
}

}  // namespace
}  // namespace pellora_sync::shell
