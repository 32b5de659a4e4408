#pragma once
// What the in-process publish command tests share: the channel fakes and one Fabric 1.20.1
// instance "instance-1" named "pack" in the instance map, its version folder holding an empty
// "config".

#include <filesystem>
#include <utility>

#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/channel_fakes.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_publish::testing {

class PublishInstanceTest : public modpack_update::testing::ChannelFakesTest {
 protected:
  explicit PublishInstanceTest(const char* temp_name) : tmp_(temp_name) {
    dir_ = tmp_.path() / "versions" / "pack";
    std::filesystem::create_directories(dir_ / "config");
    Instance instance;
    instance.id = "instance-1";
    instance.name = "pack";
    instance.version = "1.20.1";
    instance.version_path = dir_;
    instance.mod_loader.loader_type = ModLoaderType::Fabric;
    InstanceMap map;
    map.emplace(instance.id, instance);
    handle().managed().emplace<ManagedInstanceMap>(std::move(map));
  }

  test::TempDir tmp_;
  std::filesystem::path dir_;
};

}  // namespace olvex::instance::modpack_publish::testing
