#include "instance/version/asset_index.hpp"

#include "instance/version/record_fields.hpp"

namespace olvex::instance::version {

OLVEX_VERSION_RECORD_DEFINE(AssetIndexInfo, "AssetIndexInfo", Lenient,
                            field("id", &AssetIndexInfo::id, Defaulted),
                            field("sha1", &AssetIndexInfo::sha1, Defaulted),
                            field("size", &AssetIndexInfo::size, Defaulted),
                            field("totalSize", &AssetIndexInfo::total_size, Defaulted),
                            field("url", &AssetIndexInfo::url, Defaulted));

OLVEX_VERSION_RECORD_DEFINE(AssetIndexItem, "AssetIndexItem", Lenient,
                            field("hash", &AssetIndexItem::hash, Defaulted),
                            field("size", &AssetIndexItem::size, Defaulted));

OLVEX_VERSION_RECORD_DEFINE(AssetIndex, "AssetIndex", Lenient,
                            field("objects", &AssetIndex::objects, Defaulted));

}  // namespace olvex::instance::version
