#include "instance/commands/instance_folder_check.hpp"

namespace olvex::instance::commands {

helpers::listing::FolderCheck check_instance_folder(const launcher_config::GameDirectory& directory,
                                                    std::string_view folder) {
  const helpers::listing::EntryNameSet taken = helpers::listing::dir_entry_name_set(directory.dir / "versions");
  return helpers::listing::dir_entry_set_contains(taken, folder);
}

}  // namespace olvex::instance::commands
