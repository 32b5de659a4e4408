// The start-up refresh of the real launcher: with background tasks on, the instances of the
// configured game directory are unified on disk (records written, folders renamed after their
// version JSON) without any command being called.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "instance/helpers/blackbox/../helpers_test_support.hpp"
#include "support/host_driver.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"
#include "support/eventually.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;
using testing::write_client_jar;
using testing::write_text;

using olvex::test::eventually;

TEST(InstanceRefreshHostTest, TheStartUpRefreshUnifiesTheConfiguredGameDirectory) {
  testing::TempDir tmp;
  const fs::path game_dir = tmp / "games";
  fs::copy(test::data_path("instance/gamedir"), game_dir, fs::copy_options::recursive);
  const fs::path versions = game_dir / "versions";
  write_client_jar(versions / "1.20.1" / "1.20.1.jar", "1.20.1");
  write_client_jar(versions / "Forge 1.20.1" / "Forge 1.20.1.jar", "1.20.1");

  const fs::path data_home = tmp / "data";
  const json::Value config = json::Value::object(
      {{"localGameDirectories",
        json::Value::array({json::Value::object({{"name", json::Value("Test")}, {"dir", json::Value(game_dir.string())}})})}});
  write_text(data_home / "Olvex" / "olvex.conf.json", json::to_compact_string(config));

  test::HostDriver::Options options;
  options.background_tasks = true;
  options.env = {{"XDG_DATA_HOME", data_home.string()}};
  test::HostDriver host(options);

  // The folders are taken in the order the listing yields: wait for both.
  EXPECT_TRUE(eventually([&] {
    return fs::exists(versions / "1.20.1-forge-47.3.0" / "olvexcfg.json") && fs::exists(versions / "1.20.1" / "olvexcfg.json");
  })) << host.err_text();
  EXPECT_FALSE(fs::exists(versions / "Forge 1.20.1"));
  EXPECT_FALSE(fs::exists(versions / "broken" / "olvexcfg.json"));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0) << host.err_text();
}

}  // namespace
}  // namespace olvex::instance::helpers
