// The refresh tests' application fixture. Its bodies live here, compiled once, rather than in
// each of the many test files that derive from it.

#include "instance/helpers/refresh_test_support.hpp"

#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::testing {

// Registers the state that the helpers below fetch by type, so it has to be in place before they
// run. The configuration file path points into the temporary folder.
InstanceAppTest::InstanceAppTest() : app_(shell_.build()) {
  handle().managed().emplace<launcher_config::ManagedLauncherConfig>();
  handle().manage(launcher_config::LauncherConfigSite{tmp_ / "olvex.conf.json", {}});
  handle().managed().emplace<ManagedInstanceMap>();
}

// The name serves both as the folder's name under tmp_ and as the configured name, so it must be
// unique within a test.
fs::path InstanceAppTest::add_game_dir(const std::string& name) {
  const fs::path dir = tmp_ / name;
  fs::create_directories(dir / "versions");
  config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({name, dir}); });
  return dir;
}

std::string InstanceAppTest::selected_id() {
  auto guard = handle().state<launcher_config::ManagedLauncherConfig>().lock();
  return guard ? (*guard)->states.shared.selected_instance_id : "<poisoned>";
}

// Returns a copy, so callers can loop over it without holding the lock, and later refreshes do not
// change it.
InstanceMap InstanceAppTest::map() {
  auto guard = handle().state<ManagedInstanceMap>().lock();
  return guard ? **guard : InstanceMap{};
}

Instance InstanceAppTest::by_name(const std::string& name) {
  const InstanceMap instances = map();
  // Points into the local copy of the map, so the instance is returned by value before that copy
  // goes away. With duplicates the test fails but the loop goes on, and the last match is
  // returned.
  const Instance* found = nullptr;
  for (const auto& [id, instance] : instances) {
    if (instance.name != name) continue;
    EXPECT_EQ(found, nullptr) << "two instances named " << name;
    found = &instance;
  }
  if (found == nullptr) {
    ADD_FAILURE() << "no instance named " << name;
    return {};
  }
  return *found;
}

Instance InstanceAppTest::stored_record(const fs::path& folder) {
  Instance record;
  auto read = codec::decode_text(read_text(folder / "olvexcfg.json"), record);
  EXPECT_TRUE(read) << folder;
  return record;
}

}  // namespace olvex::instance::helpers::testing
