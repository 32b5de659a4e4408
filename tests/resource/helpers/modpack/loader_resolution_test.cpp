// A pack's loader matched exactly against the version list of its kind.

#include <gtest/gtest.h>

#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "instance/models/instance_error.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "tasks/net/download_source.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

using instance::ModLoader;
using instance::ModLoaderStatus;
using instance::ModLoaderType;
using instance::helpers::loader::ModLoaderResourceInfo;
using instance::helpers::loader_lifecycle::resolve_modpack_loader;
namespace loader_lifecycle = instance::helpers::loader_lifecycle;

class LoaderResolutionTest : public resource::helpers::testing::PlatformFakesTest {
 protected:
  void list(std::vector<ModLoaderResourceInfo> entries) {
    handle().manage(loader_lifecycle::LoaderVersionLookup{
        [this, entries](shell::AppHandle, std::string game, ModLoaderType kind)
            -> boost::asio::awaitable<utils::Result<std::vector<ModLoaderResourceInfo>, utils::OlvexError>> {
          asked.push_back(game + " " + std::string(mod_loader_type_fmt(kind)));
          if (kind == ModLoaderType::Quilt || kind == ModLoaderType::LiteLoader) {
            co_return utils::fail(utils::OlvexError(std::string(tasks::net::kNoDownloadApi)));
          }
          co_return entries;
        }});
  }
  utils::Result<ModLoader, utils::OlvexError> resolve(ModLoaderType kind, std::string version,
                                                      std::optional<std::string> branch = std::nullopt) {
    return run(resolve_modpack_loader("1.20.1", ModLoader{ModLoaderStatus::Installed, kind, std::move(version), branch},
                                      handle()));
  }
  std::vector<std::string> asked;
};

TEST_F(LoaderResolutionTest, ExactVersionGivesTheListsBranch) {
  ModLoaderResourceInfo stable;
  stable.version = "0.15.3";
  stable.branch = "stable";
  ModLoaderResourceInfo bare;
  bare.version = "0.15.2";
  ModLoaderResourceInfo forge;
  forge.version = "1.20.1-47.2.0";
  list({stable, bare, forge});
  auto resolved = resolve(ModLoaderType::Fabric, "0.15.3");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, (ModLoader{ModLoaderStatus::Installed, ModLoaderType::Fabric, "0.15.3", std::string("stable")}));
  EXPECT_EQ(asked, (std::vector<std::string>{"1.20.1 Fabric"}));
  EXPECT_EQ(resolve(ModLoaderType::Fabric, "0.15.2", "old")->branch, std::nullopt);
  for (const char* miss : {"47.2.0", "0.15.3 ", "0.15", "1.20.1-47.2.0-x"}) {
    EXPECT_EQ(resolve(ModLoaderType::Forge, miss).error().message, "MOD_LOADER_VERSION_PARSE_ERROR") << miss;
  }
  EXPECT_EQ(resolve(ModLoaderType::Quilt, "0.23.1").error().message, "NO_DOWNLOAD_API");
  list({});
  EXPECT_EQ(resolve(ModLoaderType::NeoForge, "20.4.80").error().message, "MOD_LOADER_VERSION_PARSE_ERROR");
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack

#include "resource/helpers/modpack/curseforge_loader.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

using instance::InstanceError;

TEST(CurseForgeModLoaderTest, FirstPrimaryEntryDecides) {
  using instance::platforms::curseforge::CurseForgeModLoader;
  struct Case {
    std::vector<CurseForgeModLoader> loaders;
    std::optional<PackLoader> loader;
    InstanceError error = InstanceError::ModLoaderVersionParseError;
  };
  for (const Case& c : std::vector<Case>{
           {{{"forge-47.2.0", false}, {"forge-47.1.0", true}}, PackLoader{ModLoaderType::Forge, "47.1.0"}},
           {{{"neoforge-20.4.80-beta", true}}, PackLoader{ModLoaderType::NeoForge, "20.4.80-beta"}},
           {{{"Forge-47.2.0", true}}, PackLoader{ModLoaderType::Forge, "47.2.0"}},
           {{{"fabric-", true}}, PackLoader{ModLoaderType::Fabric, ""}},
           {{{"forge", true}}, std::nullopt},
           {{{"rift-1.0", true}, {"forge-47.2.0", true}}, std::nullopt},
           {{}, std::nullopt, InstanceError::ModpackManifestParseError},
           {{{"forge-47.2.0", false}}, std::nullopt, InstanceError::ModpackManifestParseError},
       }) {
    auto loader = curseforge_mod_loader(c.loaders);
    if (c.loader) {
      ASSERT_TRUE(loader);
      EXPECT_EQ(*loader, *c.loader);
    } else {
      ASSERT_FALSE(loader);
      EXPECT_EQ(loader.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
