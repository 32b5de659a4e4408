#pragma once
// retrieve_resource_pack_list and retrieve_server_resource_pack_list (spawned): the packs of
// one folder, archives first (the names the expression finds), then folders, each group in
// listing order. A missing folder, an unknown instance or an unreadable pack is left out
// silently; the only error is an icon that cannot be encoded.

#include <filesystem>
#include <optional>
#include <vector>

#include "instance/helpers/resourcepack/resource_pack.hpp"
#include "utils/result.hpp"

namespace re2 {
class RE2;
}

namespace olvex::instance::commands {

using helpers::resourcepack::ResourcePackInfo;

// "\.zip$" for "resourcepacks"; every name for "server-resource-packs".
const re2::RE2& resource_pack_names();
const re2::RE2& server_resource_pack_names();

// Blocks on the file system.
utils::Result<std::vector<ResourcePackInfo>, std::string> list_resource_packs(
    const std::optional<std::filesystem::path>& folder, const re2::RE2& names);

}  // namespace olvex::instance::commands
