#pragma once
// A running application for the tests of the commands on an instance's channel link: the HTTPS
// channel fake, the fixture game directory configured and scanned into the instance map, and
// its Fabric instance linked to version 7 of the community project "kelm-pack" with a baseline
// that records its one mod.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/sources/campus_listing.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "launcher_config/setup.hpp"
#include "support/digest.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::testing {

inline constexpr const char* kLinkedProjectPath = "/api/modpacks/projects/kelm-pack";

class ChannelLinkAppTest : public ChannelFakesTest {
 protected:
  ChannelLinkAppTest() {
    sources::clear_campus_listing();
    handle().manage(launcher_config::LauncherConfigSite{dir_.path() / "olvex.conf.json", {}});
    handle().managed().emplace<ManagedInstanceMap>();
    const std::filesystem::path games = test::make_fixture_game_dir(dir_.path() / "games");
    {
      auto config = handle().state<launcher_config::ManagedLauncherConfig>().lock();
      EXPECT_TRUE(config);
      if (config) (*config)->local_game_directories.push_back({"Fixture", games});
    }
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    write(instance_ / "mods" / "a.jar", "abc");
    rewrite_record([](Instance& record) {
      record.origin = InstanceOrigin{OriginPlatform::Campus, "kelm-pack", "7", "1.20.1", ModLoaderType::Fabric, true, {}};
      record.modpack_version = "1.7";
    });
    EXPECT_TRUE(save_modpack_baseline(baseline(), instance_));
    rescan();
  }
  ~ChannelLinkAppTest() override { sources::clear_campus_listing(); }

  static std::string id() { return std::string(test::kFixtureFabric.id); }

  // What the fixture's baseline records; tests change a copy.
  static ModpackBaseline baseline() {
    ModpackBaseline made;
    made.origin = BaselineOrigin{OriginPlatform::Campus, "kelm-pack", "7"};
    made.files.push_back({"mods/a.jar", test::sha1_hex("abc"), 3, false, BaselineFileState::Managed});
    return made;
  }

  void rescan() { run(helpers::refresh_instances(handle(), false)); }

  std::filesystem::path record_file() const { return instance_ / "olvexcfg.json"; }
  std::string record_bytes() const {
    std::ifstream in(record_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Instance stored_record() const {
    Instance record;
    EXPECT_TRUE(codec::decode_text(record_bytes(), record));
    return record;
  }
  // Changes the instance's file (the map keeps its copy until a rescan).
  template <class F>
  void rewrite_record(F&& change) {
    Instance record = stored_record();
    change(record);
    auto pretty = codec::encode_pretty(record);
    ASSERT_TRUE(pretty);
    write(record_file(), *pretty);
  }
  // Changes the map's copy only.
  template <class F>
  void edit_in_map(F&& change) {
    auto map = handle().state<ManagedInstanceMap>().lock();
    ASSERT_TRUE(map);
    auto found = (*map)->find(id());
    ASSERT_NE(found, (*map)->end());
    change(found->second);
  }
  std::optional<Instance> in_map() {
    auto map = handle().state<ManagedInstanceMap>().lock();
    if (!map) return std::nullopt;
    auto found = (*map)->find(id());
    if (found == (*map)->end()) return std::nullopt;
    return found->second;
  }

  std::filesystem::path work(const char* name) const { return instance_ / ".olvex-update" / name; }

  test::TempDir dir_{"olvex-channel-link"};
  std::filesystem::path instance_;
};

}  // namespace olvex::instance::modpack_update::testing
