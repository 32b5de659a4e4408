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

namespace olvex::instance::helpers::testing {

class InstanceAppTest : public ::testing::Test {
 protected:
  InstanceAppTest();

  shell::AppHandle handle() { return app_.handle(); }

  // Adds a configured game directory under the temporary folder and answers its path.
  fs::path add_game_dir(const std::string& name);

  template <class F>
  void config(F&& change) {
    auto guard = handle().state<launcher_config::ManagedLauncherConfig>().lock();
    ASSERT_TRUE(guard);
    change(**guard);
  }
  std::string selected_id();

  InstanceMap map();
  // The map's instance of that folder name; fails the test when there is none or several.
  Instance by_name(const std::string& name);

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    if constexpr (!std::is_void_v<T>) return std::move(joined).value();
  }

  // The record the instance's "olvexcfg.json" holds.
  static Instance stored_record(const fs::path& folder);

  TempDir tmp_;
  shell::test::TestShell shell_;
  shell::App app_;
};

}  // namespace olvex::instance::helpers::testing
