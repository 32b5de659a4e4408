#include "instance/helpers/misc/added_file_ignore.hpp"

#include <unordered_set>
#include <utility>

#include "instance/modpack_update/workspace/instance_files.hpp"
#include "utils/ascii_case.hpp"
#include "utils/full_lowercase.hpp"

namespace olvex::instance::helpers::misc {

using utils::ascii_lower;

utils::Result<AddedFileIgnore, std::string> ignore_added_file(const std::filesystem::path& instance_dir,
                                                              const CurrentIgnores& current_ignores,
                                                              const std::vector<std::string>& managed_paths,
                                                              std::string_view relative, utils::FileOps& ops) {
  // A release looks its files up by their Unicode lower-case form, so "Über" is its "über".
  std::unordered_set<std::string> managed;
  for (const std::string& path : managed_paths) managed.insert(utils::full_lowercase(path));
  const std::string folded = ascii_lower(relative);
  // The existence check never joins a path that could leave the instance to its folder.
  if (managed.contains(utils::full_lowercase(relative)) ||
      !modpack_update::instance_file_exists(instance_dir, relative)) {
    return AddedFileIgnore::NotApplicable;
  }
  modpack_update::Ignores ignores = current_ignores();
  std::erase_if(ignores.added, [&](const std::string& added) { return ascii_lower(added) == folded; });
  ignores.added.insert(std::string(relative));
  auto written = modpack_update::write_ignores(instance_dir, ignores, ops);
  if (!written) return utils::fail(written.error().to_string());
  return AddedFileIgnore::Recorded;
}

}  // namespace olvex::instance::helpers::misc
