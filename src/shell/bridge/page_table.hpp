#pragma once
// PageTable: what the page bridge serves, by request path. The launcher's table is the
// embedded one (one page per window path plus the bridge client script); tests add pages of
// their own. Embedded entries are stored Brotli-compressed and are sent that way to a client
// that accepts it, or decompressed for one that does not.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::shell::bridge {

enum class AssetEncoding : unsigned char { Identity, Brotli };

struct PageAsset {
  std::string path;
  std::string mime;
  AssetEncoding encoding = AssetEncoding::Identity;
  // The stored bytes (compressed for Brotli); they live in the binary or in `owned`.
  std::string_view bytes;
  std::size_t original_size = 0;
  std::shared_ptr<const std::string> owned;

  bool is_html() const noexcept { return mime.starts_with("text/html"); }
};

// The whole decoded content of a Brotli stream that must decode to exactly `expected_size`
// bytes; anything else (a damaged stream, another size) is an error.
utils::Result<std::string, std::string> decompress_brotli(std::string_view compressed,
                                                          std::size_t expected_size);

class PageTable {
 public:
  PageTable() = default;
  // The pages compiled into the launcher.
  static PageTable embedded();

  // Adds the entry, replacing one of the same path.
  void add(PageAsset asset);
  // Adds uncompressed content that the table keeps.
  void add_plain(std::string path, std::string mime, std::string content);

  const PageAsset* find(std::string_view path) const noexcept;
  std::vector<std::string> paths() const;
  std::size_t size() const noexcept { return assets_.size(); }

  // The content as the client gets it: stored bytes when `client_takes_brotli` and the entry is
  // compressed (the body then carries Content-Encoding: br), else the plain bytes.
  struct Body {
    std::string bytes;
    bool brotli = false;
  };
  static utils::Result<Body, std::string> body_for(const PageAsset& asset, bool client_takes_brotli);

 private:
  std::vector<PageAsset> assets_;
};

}  // namespace olvex::shell::bridge
