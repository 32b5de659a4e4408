#pragma once
// A running application for the discovery and refresh tests: the launcher configuration with
// its file, the instance map, game directories under a temporary folder, and a way to run the
// asynchronous operations to their end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "helpers_test_support.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::testing {

class InstanceAppTest : public ::testing::Test {
 protected:
  InstanceAppTest() : app_(shell_.build()) {
    handle().managed().emplace<launcher_config::ManagedLauncherConfig>();
    handle().manage(launcher_config::LauncherConfigSite{tmp_ / "olvex.conf.json", {}});
    handle().managed().emplace<ManagedInstanceMap>();
  }

  shell::AppHandle handle() { return app_.handle(); }

  // Adds a configured game directory under the temporary folder and answers its path.
  fs::path add_game_dir(const std::string& name) {
    const fs::path dir = tmp_ / name;
    fs::create_directories(dir / "versions");
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({name, dir}); });
    return dir;
  }

  template <class F>
  void config(F&& change) {
    auto guard = handle().state<launcher_config::ManagedLauncherConfig>().lock();
    ASSERT_TRUE(guard);
    change(**guard);
  }
  std::string selected_id() {
    auto guard = handle().state<launcher_config::ManagedLauncherConfig>().lock();
    return guard ? (*guard)->states.shared.selected_instance_id : "<poisoned>";
  }

  InstanceMap map() {
    auto guard = handle().state<ManagedInstanceMap>().lock();
    return guard ? **guard : InstanceMap{};
  }
  // The map's instance of that folder name; fails the test when there is none or several.
  Instance by_name(const std::string& name) {
    const InstanceMap instances = map();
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

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    if constexpr (!std::is_void_v<T>) return std::move(joined).value();
  }

  // The record the instance's "olvexcfg.json" holds.
  static Instance stored_record(const fs::path& folder) {
    Instance record;
    auto read = codec::decode_text(read_text(folder / "olvexcfg.json"), record);
    EXPECT_TRUE(read) << folder;
    return record;
  }

  TempDir tmp_;
  shell::test::TestShell shell_;
  shell::App app_;
};

}  // namespace olvex::instance::helpers::testing
