#pragma once
// The page's files as the build compressed them into the executable.

#include <cstddef>
#include <span>

namespace pellora_sync::shell {

struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/…"
  const unsigned char* brotli;
  std::size_t brotli_size;
  std::size_t size;  // decompressed
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

inline std::span<const EmbeddedAsset> embedded_assets() { return {kEmbeddedAssets, kEmbeddedAssetCount}; }

}  // namespace pellora_sync::shell
