// The update notice commands of the real launcher in one `olvex host` session on the fixture
// game directory: none before the first set, the exact file a set leaves, a later set replacing
// it, an unknown instance and a call without its version id.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

std::string notice_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json::Value notice_args(std::string_view id) {
  return json::Value::object({{"instanceId", json::Value(std::string(id))}});
}
json::Value notice_args(std::string_view id, std::string_view version_id) {
  return json::Value::object(
      {{"instanceId", json::Value(std::string(id))}, {"versionId", json::Value(std::string(version_id))}});
}

TEST(UpdateNoticeInvokeTest, OneHostSessionSetsAndGetsTheNotice) {
  test::TempDir tmp;
  const fs::path game_dir = test::make_fixture_game_dir(tmp.path() / "games");
  const fs::path data_home = tmp.path() / "data";
  test::write_launcher_config(data_home, {{"Fixture", game_dir}});
  const fs::path file =
      test::fixture_version_path(game_dir, test::kFixtureFabric) / ".olvex-update" / "update-notice.json";

  test::HostDriver::Options options;
  options.background_tasks = true;
  options.env = {{"XDG_DATA_HOME", data_home.string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
  test::HostDriver host(options);

  // The start-up scan may still be loading the instances: the first answer waits for it.
  test::HostDriver::Answer first;
  ASSERT_TRUE(test::eventually([&] {
    first = host.call("get_modpack_update_notice", notice_args(test::kFixtureFabric.id));
    return first.ok;
  })) << json::to_compact_string(first.value) << host.err_text();
  EXPECT_EQ(first.value, json::Value());

  const auto set = host.call("set_modpack_update_notice", notice_args(test::kFixtureFabric.id, "v-41"));
  EXPECT_TRUE(set.ok) << json::to_compact_string(set.value);
  EXPECT_EQ(set.value, json::Value());
  EXPECT_EQ(notice_file_bytes(file), "{\n  \"versionId\": \"v-41\"\n}");
  EXPECT_EQ(host.call("get_modpack_update_notice", notice_args(test::kFixtureFabric.id)).value,
            json::Value(std::string("v-41")));

  EXPECT_TRUE(host.call("set_modpack_update_notice", notice_args(test::kFixtureFabric.id, "")).ok);
  EXPECT_EQ(notice_file_bytes(file), "{\n  \"versionId\": \"\"\n}");
  EXPECT_EQ(host.call("get_modpack_update_notice", notice_args(test::kFixtureFabric.id)).value,
            json::Value(std::string("")));

  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  const auto unknown_set = host.call("set_modpack_update_notice", notice_args(unknown, "v-41"));
  EXPECT_FALSE(unknown_set.ok);
  EXPECT_EQ(unknown_set.value, json::Value(std::string("INSTANCE_NOT_FOUND_BY_ID")));
  const auto unknown_get = host.call("get_modpack_update_notice", notice_args(unknown));
  EXPECT_FALSE(unknown_get.ok);
  EXPECT_EQ(unknown_get.value, json::Value(std::string("INSTANCE_NOT_FOUND_BY_ID")));

  // Without its version id the call is refused before it runs: the stored notice stays.
  const auto missing = host.call("set_modpack_update_notice", notice_args(test::kFixtureFabric.id));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(notice_file_bytes(file), "{\n  \"versionId\": \"\"\n}");

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
