#pragma once
// The pages' commands on the resource platforms, all spawned, each taking the platform first
// ("downloadSource"): fetch_resource_list_by_name ("query"), fetch_remote_resource_by_id
// ("resourceId"), fetch_resource_version_packs ("query"), fetch_remote_resource_by_local
// ("filePath") and translate_resource_descriptions ("resourceIds").

#include "resource/helpers/version_packs.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::resource::commands {

// Within each pack the newest file first (by its publication time, stable), as the pages list
// CurseForge files.
void sort_pack_items_newest_first(helpers::VersionPacks& packs);

void register_resource_commands(shell::CommandRegistry& commands);

}  // namespace olvex::resource::commands
