#pragma once
// The commands of the loader version lists: fetch_mod_loader_version_list ("gameVersion",
// "modLoaderType") and fetch_optifine_version_list ("gameVersion"), both spawned.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::resource::helpers::loader_meta {

void register_loader_meta_commands(shell::CommandRegistry& commands);

}  // namespace olvex::resource::helpers::loader_meta
