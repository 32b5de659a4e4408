// A MultiMC pack through the modpack manifest interface: the operations read from the pack,
// and its meta information with the loader taken as the pack names it (the version lists are
// never asked, so the preview works offline) or left null.

#include <gtest/gtest.h>

#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "instance/helpers/multimc/multimc_modpack.hpp"
#include "instance/helpers/refresh_test_support.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::multimc {
namespace {

class MultiMcModpackTest : public helpers::testing::InstanceAppTest {
 protected:
  MultiMcModpackTest() {
    // The lookup is put in place in the constructor, before a test body can open a pack. It
    // records each question and then fails, so a preview that relied on it would show up twice: in
    // `asked` and in its own result.
    handle().manage(loader_lifecycle::LoaderVersionLookup{
        [this](shell::AppHandle, std::string game, ModLoaderType kind)
            -> boost::asio::awaitable<utils::Result<std::vector<loader::ModLoaderResourceInfo>, utils::OlvexError>> {
          // An unreachable service: a pack's preview must not depend on it.
          asked.push_back(game + " " + std::string(mod_loader_type_fmt(kind)));
          co_return utils::fail(utils::OlvexError("NO_DOWNLOAD_API"));
        }});
  }
  // A failure is recorded here and comes back as null, so a test must assert the pointer before
  // using it.
  std::unique_ptr<ModpackManifest> open(const std::vector<test::ZipItem>& items) {
    auto opened = open_multimc_pack(test::write_zip(tmp_ / "pack.zip", items));
    EXPECT_TRUE(opened) << opened.error();
    return opened ? std::move(opened).value() : nullptr;
  }
  std::vector<std::string> asked;
};

TEST_F(MultiMcModpackTest, TheRealPackAnswersFromItsComponents) {
  auto pack = open({{"Better/instance.cfg", test::read_data_file("multimc/babric-b1.7.3/instance.cfg")},
                    {"Better/mmc-pack.json", test::read_data_file("multimc/babric-b1.7.3/mmc-pack.json")},
                    {"Better/.minecraft/mods/a.jar", "jar"}});
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->client_version().value(), "b1.7.3");
  EXPECT_EQ(pack->mod_loader().value(), (PackLoader{ModLoaderType::Fabric, "0.14.14"}));
  // The folder to copy from is named from the top of the archive: the pack's root Better/ followed
  // by its game folder .minecraft/.
  EXPECT_EQ(pack->override_dirs(), (std::vector<std::string>{"Better/.minecraft/"}));
  EXPECT_FALSE(pack->has_optional_files());
  EXPECT_FALSE(pack->recommended_ram());
  // The pack lists components and no files to fetch, so the download list is empty, and that
  // counts as success.
  auto items = run(pack->download_items(handle(), tmp_.path()));
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
  auto info = run(pack->meta_info(handle()));
  ASSERT_TRUE(info) << info.error().message;
  // Comparing the encoded text checks the key names, their order and the explicit nulls along with
  // the values.
  EXPECT_EQ(codec::encode_compact(*info).value(),
            R"({"name":"Better Than Updates","version":null,"description":null,"author":null,"modpackSource":"MultiMc",)"
            R"("clientVersion":"b1.7.3","modLoader":{"status":"Installed","loaderType":"Fabric","version":"0.14.14","branch":null}})");
  EXPECT_TRUE(asked.empty());
}

TEST_F(MultiMcModpackTest, AQuiltExportKeepsItsLoaderAsNamed) {
  // Quilt is listed before Fabric and has only a cached version. Both must carry through: Quilt is
  // chosen, and 0.26.4-beta.1 keeps its suffix.
  auto quilt = open({{"mmc-pack.json", R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"},
                        {"uid": "org.quiltmc.quilt-loader", "cachedVersion": "0.26.4-beta.1"},
                        {"uid": "net.fabricmc.fabric-loader", "version": "0.15.0"}], "formatVersion": 1})"},
                     {"instance.cfg", "name=Q"}});
  ASSERT_TRUE(quilt);
  auto info = run(quilt->meta_info(handle()));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->mod_loader, (ModLoader{ModLoaderStatus::Installed, ModLoaderType::Quilt, "0.26.4-beta.1", std::nullopt}));
  EXPECT_TRUE(asked.empty());
}

TEST_F(MultiMcModpackTest, WithoutLoaderNameOrGameVersion) {
  // LiteLoader is not taken for a mod loader, so finding one fails. For the meta information that
  // failure means no loader, not an error.
  auto lite = open({{"mmc-pack.json", R"({"components": [{"uid": "net.minecraft", "version": "1.12.2"},
                        {"uid": "com.mumfrey.liteloader", "version": "1.12.2"}], "formatVersion": 1})"},
                    {"instance.cfg", "InstanceType=OneSix"}});
  ASSERT_TRUE(lite);
  auto info = run(lite->meta_info(handle()));
  ASSERT_TRUE(info) << info.error().message;
  // The configuration has no `name` key, which gives an empty name and does not fail.
  EXPECT_EQ(info->name, "");
  EXPECT_EQ(info->client_version, "1.12.2");
  EXPECT_FALSE(info->mod_loader);
  EXPECT_TRUE(asked.empty());
  // Without net.minecraft the pack still opens. The error appears only when the meta information
  // is asked for, because unlike the loader the game version is required.
  auto no_game = open({{"mmc-pack.json", R"({"components": [{"uid": "org.lwjgl"}], "formatVersion": 1})"},
                       {"instance.cfg", "name=x"}});
  ASSERT_TRUE(no_game);
  auto failed = run(no_game->meta_info(handle()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "MODPACK_MANIFEST_PARSE_ERROR");
  // Called directly, since open() would record the expected failure as a failed test.
  auto missing = open_multimc_pack(tmp_ / "absent.zip");
  ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc
