#pragma once
// Whether a folder name is still free under "versions" of a game directory, before the pages
// create an instance there; a taken name comes with a free variant to offer instead.

#include <string_view>

#include "instance/helpers/listing/entry_name_set.hpp"
#include "launcher_config/game_directory.hpp"

namespace olvex::instance::commands {

// Never fails: a missing or unreadable "versions" folder leaves every name free. Nothing is
// reserved; the creation checks again.
helpers::listing::FolderCheck check_instance_folder(const launcher_config::GameDirectory& directory,
                                                    std::string_view folder);

}  // namespace olvex::instance::commands
