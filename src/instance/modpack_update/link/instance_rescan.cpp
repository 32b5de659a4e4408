/*
 * Gathers stored instances from the configured game directories and settles their ids before
 * building the result map. The ids and folders of the instance map are copied out first, so its
 * lock is released before any file is read. Found ids are checked against that copy, then against
 * one another. The result is built last, because emplace would silently drop a second instance
 * with the same id.
 */
#include "instance/modpack_update/link/instance_rescan.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "instance/helpers/versions_scan.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/workspace/instance_dir_key.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

std::vector<launcher_config::GameDirectory> configured_directories(const shell::AppHandle& app) {
  auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
  if (!config) return {};
  return (*config)->local_game_directories;
}

// The (id, folder) pairs of the instance map; a poisoned map gives none.
std::vector<std::pair<std::string, InstanceDirKey>> mapped_folders(const shell::AppHandle& app) {
  std::vector<std::pair<std::string, InstanceDirKey>> pairs;
  auto map = app.state<ManagedInstanceMap>().lock();
  if (!map) return pairs;
  for (const auto& [id, instance] : **map) pairs.emplace_back(id, instance_dir_key(instance.version_path));
  return pairs;
}

// A community instance is kept on its origin alone, without a disk read. Another platform's
// instance needs an install record that reads and has its target set.
bool kept_by_the_scan(const Instance& instance, const fs::path& folder) {
  if (!instance.origin) return false;
  if (instance.origin->platform == OriginPlatform::Campus) return true;
  const std::optional<CampusInstallRecord> record = read_campus_install_record(folder);
  return record && record->target;
}

}  // namespace

InstanceMap scan_instances(const shell::AppHandle& app) {
  const std::vector<launcher_config::GameDirectory> directories = configured_directories(app);
  if (directories.empty()) return {};
  const auto taken = mapped_folders(app);

  std::vector<Instance> found;
  for (const launcher_config::GameDirectory& directory : directories) {
    for (Instance& instance : helpers::read_stored_instances(directory, kept_by_the_scan)) {
      found.push_back(std::move(instance));
    }
  }
  for (Instance& instance : found) {
    const InstanceDirKey key = instance_dir_key(instance.version_path);
    // The same id with the same folder is the instance the map already knows, so it keeps its id.
    // If the map has "a" for folder X and the scan finds "a" in folder Y, the one in Y gets a new
    // id.
    const bool elsewhere = std::any_of(taken.begin(), taken.end(), [&](const auto& pair) {
      return pair.first == instance.id && pair.second != key;
    });
    if (elsewhere) instance.id = reassign_instance_id(instance.version_path);
  }
  std::set<std::string> seen;
  for (Instance& instance : found) {
    // The first folder in scan order keeps a shared id. The replacement is recorded in the set
    // too, so a later instance cannot pass with it.
    if (!seen.insert(instance.id).second) {
      instance.id = reassign_instance_id(instance.version_path);
      seen.insert(instance.id);
    }
  }
  InstanceMap result;
  for (Instance& instance : found) {
    // The key is copied out before the instance that holds it is moved.
    std::string id = instance.id;
    result.emplace(std::move(id), std::move(instance));
  }
  return result;
}

}  // namespace olvex::instance::modpack_update
