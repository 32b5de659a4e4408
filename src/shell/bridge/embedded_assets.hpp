#pragma once
// The page files compiled into the launcher. The build writes the table from assets/pages/
// (cmake/embed_pages.cpp): every file Brotli-compressed, under the path the bridge serves it
// at ("index.html" is "/", "tray-popup.html" is "/tray-popup", "olvex-bridge.js" keeps its name).

#include <cstddef>

namespace olvex::shell::bridge::detail {

struct EmbeddedAsset {
  const char* path;
  const char* mime;
  const unsigned char* brotli;
  std::size_t brotli_size;
  std::size_t original_size;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

}  // namespace olvex::shell::bridge::detail
