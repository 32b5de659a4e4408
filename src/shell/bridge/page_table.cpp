/*
 * Keeps page contents in a vector searched by request path and makes the response body for an
 * entry. Entries come in through add(), either from the compiled-in array or wrapped by
 * add_plain(); find() then looks one up, and body_for() picks its stored or decompressed bytes.
 * Nothing here takes a lock, so adding entries must not overlap with lookups from other threads.
 */
#include "shell/bridge/page_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "shell/bridge/embedded_assets.hpp"

namespace olvex::shell::bridge {

utils::Result<std::string, std::string> decompress_brotli(std::string_view compressed,
                                                          std::size_t expected_size) {
  std::string out(expected_size, '\0');
  // Goes in as the room in `out` and comes back as the bytes produced. A stream holding more than
  // that fails for lack of room; a shorter one succeeds and is caught by the size comparison
  // below.
  std::size_t decoded = expected_size;
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS)
    return utils::fail(std::string("damaged Brotli stream"));
  if (decoded != expected_size)
    return utils::fail("Brotli stream decoded to " + std::to_string(decoded) + " bytes, expected " +
                       std::to_string(expected_size));
  return out;
}

PageTable PageTable::embedded() {
  PageTable table;
  for (std::size_t i = 0; i < detail::kEmbeddedAssetCount; ++i) {
    const detail::EmbeddedAsset& e = detail::kEmbeddedAssets[i];
    PageAsset asset;
    asset.path = e.path;
    asset.mime = e.mime;
    asset.encoding = AssetEncoding::Brotli;
    asset.bytes = std::string_view(reinterpret_cast<const char*>(e.brotli), e.brotli_size);
    asset.original_size = e.original_size;
    table.add(std::move(asset));
  }
  return table;
}

void PageTable::add(PageAsset asset) {
  auto same = std::find_if(assets_.begin(), assets_.end(),
                           [&](const PageAsset& a) { return a.path == asset.path; });
  if (same != assets_.end()) {
    *same = std::move(asset);
  } else {
    assets_.push_back(std::move(asset));
  }
}

void PageTable::add_plain(std::string path, std::string mime, std::string content) {
  // The string is put on the heap before the view is taken, so `bytes` still points at it after
  // the asset is moved or copied, even for short content.
  auto owned = std::make_shared<const std::string>(std::move(content));
  PageAsset asset;
  asset.path = std::move(path);
  asset.mime = std::move(mime);
  asset.encoding = AssetEncoding::Identity;
  asset.bytes = *owned;
  asset.original_size = owned->size();
  asset.owned = std::move(owned);
  add(std::move(asset));
}

// The pointer holds only until the next add(), which may reallocate the vector or overwrite the
// entry.
const PageAsset* PageTable::find(std::string_view path) const noexcept {
  for (const PageAsset& asset : assets_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::vector<std::string> PageTable::paths() const {
  std::vector<std::string> out;
  out.reserve(assets_.size());
  for (const PageAsset& asset : assets_) out.push_back(asset.path);
  return out;
}

utils::Result<PageTable::Body, std::string> PageTable::body_for(const PageAsset& asset,
                                                                bool client_takes_brotli) {
  if (asset.encoding == AssetEncoding::Identity) return Body{std::string(asset.bytes), false};
  if (client_takes_brotli) return Body{std::string(asset.bytes), true};
  OLVEX_TRY(std::string plain, decompress_brotli(asset.bytes, asset.original_size));
  return Body{std::move(plain), false};
}

}  // namespace olvex::shell::bridge
