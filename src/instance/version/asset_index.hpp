#pragma once
// The asset index of a version: which index a version uses (AssetIndexInfo, its "assetIndex"
// entry) and the index file itself, mapping each asset's name to its object's SHA-1 and size.
// Of an index file only "objects" and, per object, "hash" and "size" are kept.

#include <cstdint>
#include <string>

#include "utils/codec/declare.hpp"
#include "utils/codec/kept_keys.hpp"
#include "utils/json/ordered_map.hpp"

namespace olvex::instance::version {

struct AssetIndexInfo {
  std::string id;
  std::string sha1;
  std::int64_t size = 0;
  std::int64_t total_size = 0;
  std::string url;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const AssetIndexInfo&, const AssetIndexInfo&) = default;
};
OLVEX_RECORD_DECLARE(AssetIndexInfo)

struct AssetIndexItem {
  std::string hash;
  std::int64_t size = 0;

  friend bool operator==(const AssetIndexItem&, const AssetIndexItem&) = default;
};
OLVEX_RECORD_DECLARE(AssetIndexItem)

struct AssetIndex {
  // Asset name to object; a name repeated in the file keeps its later entry.
  json::OrderedMap<AssetIndexItem> objects;

  friend bool operator==(const AssetIndex&, const AssetIndex&) = default;
};
OLVEX_RECORD_DECLARE(AssetIndex)

}  // namespace olvex::instance::version
