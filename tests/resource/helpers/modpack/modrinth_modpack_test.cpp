// A Modrinth pack through the modpack manifest interface: its loader and game version from the
// dependencies, the download items of the real pack and of small variants (skipped, optional,
// refused sources and paths, keys), and the meta information against a fake version list.

#include <set>

#include <gtest/gtest.h>

#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "resource/helpers/modpack/modrinth_modpack.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"
#include "tasks/net/download_source.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace fs = std::filesystem;
using instance::InstanceError;
using instance::ModLoaderType;
using instance::modpack_update::ModrinthFile;
using instance::modpack_update::ModrinthFileEnv;

ModrinthManifest with_dependencies(std::map<std::string, std::string> dependencies) {
  ModrinthManifest manifest;
  manifest.version_id = "1.0.0";
  manifest.name = "Pack";
  manifest.dependencies = std::move(dependencies);
  return manifest;
}

ModrinthFile file(std::string path, std::vector<std::string> downloads, std::optional<std::string> client = std::nullopt) {
  ModrinthFile out;
  out.path = std::move(path);
  out.hashes.sha1 = "0123456789abcdef0123456789abcdef01234567";
  out.hashes.sha512 = "ff";
  if (client) out.env = ModrinthFileEnv{*client, "required"};
  out.downloads = std::move(downloads);
  out.file_size = 42;
  return out;
}

constexpr const char* kCdn = "https://cdn.modrinth.com/data/AANobbMI/versions/abc/sodium.jar";

TEST(ModrinthModpackTest, LoaderAndGameVersionFromTheDependencies) {
  struct Case {
    std::map<std::string, std::string> dependencies;
    std::optional<PackLoader> loader;
    InstanceError error = InstanceError::ModpackManifestParseError;
  };
  for (const Case& c : std::vector<Case>{
           {{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.3"}}, PackLoader{ModLoaderType::Fabric, "0.15.3"}},
           {{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}}, PackLoader{ModLoaderType::Forge, "47.2.0"}},
           {{{"minecraft", "1.20.1"}, {"neoforge", "20.4.80-beta"}}, PackLoader{ModLoaderType::NeoForge, "20.4.80-beta"}},
           // Two loaders: the fixed order decides, not the order of the keys.
           {{{"fabric-loader", "0.15.3"}, {"forge", "47.2.0"}}, PackLoader{ModLoaderType::Forge, "47.2.0"}},
           {{{"fabric-loader", "0.15.3"}, {"neoforge", "20.4.80"}}, PackLoader{ModLoaderType::NeoForge, "20.4.80"}},
           {{{"minecraft", "1.20.1"}, {"quilt-loader", "0.23.1"}}, std::nullopt, InstanceError::UnsupportedModLoader},
           {{{"minecraft", "1.20.1"}, {"Forge", "47.2.0"}}, std::nullopt, InstanceError::UnsupportedModLoader},
           {{{"minecraft", "1.20.1"}}, std::nullopt},
           {{}, std::nullopt},
       }) {
    const ModrinthModpack pack(with_dependencies(c.dependencies));
    auto loader = pack.mod_loader();
    if (c.loader) {
      ASSERT_TRUE(loader) << c.dependencies.begin()->first;
      EXPECT_EQ(*loader, *c.loader);
    } else {
      ASSERT_FALSE(loader);
      EXPECT_EQ(loader.error(), c.error);
    }
  }
  EXPECT_EQ(ModrinthModpack(with_dependencies({{"minecraft", "1.20.1"}})).client_version().value(), "1.20.1");
  EXPECT_EQ(ModrinthModpack(with_dependencies({{"fabric-loader", "0.15.3"}})).client_version().error(),
            InstanceError::ModpackManifestParseError);
  // A dependency given twice keeps its later value.
  auto twice = modrinth_manifest_deserialize(
      R"({"versionId":"1","name":"N","files":[],"dependencies":{"minecraft":"1.20.1","fabric-loader":"0.14","minecraft":"1.20.4","fabric-loader":"0.15.7"}})");
  ASSERT_TRUE(twice) << twice.error();
  const ModrinthModpack pack(*twice);
  EXPECT_EQ(pack.client_version().value(), "1.20.4");
  EXPECT_EQ(pack.mod_loader().value(), (PackLoader{ModLoaderType::Fabric, "0.15.7"}));
  EXPECT_EQ(pack.override_dirs(), (std::vector<std::string>{"overrides", "client-overrides"}));
  EXPECT_FALSE(pack.recommended_ram());
  EXPECT_FALSE(pack.has_optional_files());
}

TEST(ModrinthModpackTest, TheRealPackGivesOneKeyedItemPerFile) {
  auto read = modrinth_manifest_deserialize(test::read_data_file("modpacks/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json"));
  ASSERT_TRUE(read) << read.error();
  const ModrinthModpack pack(*read);
  EXPECT_EQ(pack.client_version().value(), "1.20.4");
  EXPECT_EQ(pack.mod_loader().value(), (PackLoader{ModLoaderType::Fabric, "0.15.7"}));
  test::TempDir dir("olvex-mr-pack");
  auto items = modrinth_download_items(*read, dir.path());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), read->files.size());
  const ModpackDownloadItem& first = items->front();
  EXPECT_EQ(first.download.src.text(),
            "https://cdn.modrinth.com/data/nfn13YXA/versions/Jhw0fDTs/RoughlyEnoughItems-14.0.688-fabric.jar");
  EXPECT_EQ(first.download.dest, dir.path() / "mods" / "RoughlyEnoughItems-14.0.688-fabric.jar");
  EXPECT_EQ(first.download.filename, "RoughlyEnoughItems-14.0.688-fabric.jar");
  EXPECT_EQ(first.download.sha1, "a0693dc5036ca869196a6d9eb815fad9d3a42625");
  EXPECT_EQ(first.size, 2258055u);
  EXPECT_EQ(first.key, "modrinth:nfn13YXA");
  EXPECT_FALSE(first.optional);
  std::set<std::string> keys;
  for (const ModpackDownloadItem& item : *items) {
    EXPECT_TRUE(item.key.starts_with("modrinth:")) << item.key;
    EXPECT_EQ(item.download.dest.path().parent_path(), dir.path() / "mods");
    keys.insert(item.key);
  }
  EXPECT_EQ(keys.size(), items->size());
}

TEST(ModrinthModpackTest, FileVariants) {
  test::TempDir dir("olvex-mr-files");
  struct Case {
    const char* name;
    ModrinthFile file;
    // None: the file gives no item.
    std::optional<std::string> key;
    bool optional = false;
    std::vector<std::string> fallbacks;
  };
  for (const Case& c : std::vector<Case>{
           {"env null", file("mods/a.jar", {kCdn}), "modrinth:AANobbMI"},
           {"required", file("mods/a.jar", {kCdn}, "required"), "modrinth:AANobbMI"},
           {"optional", file("mods/a.jar", {kCdn}, "optional"), "modrinth:AANobbMI", true},
           {"unsupported", file("mods/a.jar", {kCdn}, "unsupported"), std::nullopt},
           {"dash in the id", file("mods/x.jar", {"https://cdn.modrinth.com/data/AAN-obb/versions/abc/x.jar"}), "path:mods/x.jar"},
           {"short path", file("mods/x.jar", {"https://cdn.modrinth.com/data/AANobbMI"}), "path:mods/x.jar"},
           {"other host", file("mods\\MyMod.jar", {"https://files.example/MyMod.jar"}), "path:mods/mymod.jar"},
           {"key from a later download",
            file("mods/a.jar", {"https://files.example/a.jar", kCdn}), "modrinth:AANobbMI", false, {kCdn}},
           {"bad alternatives dropped",
            file("mods/a.jar", {kCdn, "not a url", "file:///etc/passwd", "ftp://files.example/a.jar", "http://files.example/a.jar"}),
            "modrinth:AANobbMI", false, {"http://files.example/a.jar"}},
       }) {
    ModrinthManifest manifest = with_dependencies({{"minecraft", "1.20.1"}});
    manifest.files.push_back(c.file);
    auto items = modrinth_download_items(manifest, dir.path());
    ASSERT_TRUE(items) << c.name;
    EXPECT_EQ(ModrinthModpack(manifest).has_optional_files(), c.optional) << c.name;
    if (!c.key) {
      EXPECT_TRUE(items->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(items->size(), 1u) << c.name;
    const ModpackDownloadItem& item = items->front();
    EXPECT_EQ(item.key, *c.key) << c.name;
    EXPECT_EQ(item.optional, c.optional) << c.name;
    EXPECT_EQ(item.download.src.text(), c.file.downloads.front()) << c.name;
    std::vector<std::string> fallbacks;
    for (const auto& url : item.download.transfer_options.fallback_sources) fallbacks.push_back(url.text());
    EXPECT_EQ(fallbacks, c.fallbacks) << c.name;
    EXPECT_EQ(item.size, 42u);
  }
  // A backslash path is placed with "/" separators.
  ModrinthManifest slashed = with_dependencies({});
  slashed.files.push_back(file("config\\sub\\a.cfg", {"https://files.example/a.cfg"}));
  EXPECT_EQ(modrinth_download_items(slashed, dir.path())->front().download.dest, dir.path() / "config" / "sub" / "a.cfg");
}

TEST(ModrinthModpackTest, RefusedSourcesAndPathsFailTheWholeList) {
  test::TempDir dir("olvex-mr-refused");
  fs::create_directories(dir.path() / "game");
  fs::create_symlink(dir.path(), dir.path() / "game" / "out");
  for (const ModrinthFile& bad : {
           file("mods/a.jar", {}),
           file("mods/a.jar", {"file:///etc/passwd", kCdn}),
           file("mods/a.jar", {"not a url"}),
           file("mods/a.jar", {"ftp://files.example/a.jar"}),
           file("../outside.jar", {kCdn}),
           file("..\\..\\x.jar", {kCdn}),
           file("mods\\..\\..\\x.jar", {kCdn}),
           file("/etc/x.jar", {kCdn}),
           file("\\x.jar", {kCdn}),
           file("C:/x.jar", {kCdn}),
           file("out/x.jar", {kCdn}),
       }) {
    ModrinthManifest manifest = with_dependencies({{"minecraft", "1.20.1"}});
    manifest.files = {file("mods/fine.jar", {kCdn}), bad};
    auto items = modrinth_download_items(manifest, dir.path() / "game");
    ASSERT_FALSE(items) << bad.path << " " << (bad.downloads.empty() ? "" : bad.downloads[0]);
    EXPECT_EQ(items.error(), InstanceError::InvalidSourcePath);
  }
  // An unsupported file is left out before its sources or path are looked at.
  ModrinthManifest skipped = with_dependencies({});
  skipped.files = {file("../outside.jar", {}, "unsupported")};
  EXPECT_TRUE(modrinth_download_items(skipped, dir.path())->empty());
}

// The meta information of both kinds of pack against a fake version list.
class PackMetaInfoTest : public resource::helpers::testing::PlatformFakesTest {
 protected:
  PackMetaInfoTest() {
    handle().manage(instance::helpers::loader_lifecycle::LoaderVersionLookup{
        [this](shell::AppHandle, std::string game, ModLoaderType kind)
            -> boost::asio::awaitable<utils::Result<std::vector<instance::helpers::loader::ModLoaderResourceInfo>, utils::OlvexError>> {
          asked.push_back(game + " " + std::string(mod_loader_type_fmt(kind)));
          if (kind == ModLoaderType::Quilt) co_return utils::fail(utils::OlvexError(std::string(tasks::net::kNoDownloadApi)));
          instance::helpers::loader::ModLoaderResourceInfo entry;
          entry.version = kind == ModLoaderType::Fabric ? "0.15.3" : "47.2.0";
          entry.branch = "stable";
          co_return std::vector{entry};
        }});
  }
  utils::Result<ModpackMetaInfo, utils::OlvexError> info(const ModpackManifest& pack) { return run(pack.meta_info(handle())); }
  std::vector<std::string> asked;
};

TEST_F(PackMetaInfoTest, ModrinthMetaInfo) {
  ModrinthManifest manifest = with_dependencies({{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.3"}});
  manifest.summary = "A pack";
  auto resolved = info(ModrinthModpack(manifest));
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(codec::encode_compact(*resolved).value(),
            R"({"name":"Pack","version":"1.0.0","description":"A pack","author":null,"modpackSource":"Modrinth",)"
            R"("clientVersion":"1.20.1","modLoader":{"status":"Installed","loaderType":"Fabric","version":"0.15.3","branch":"stable"}})");
  EXPECT_EQ(asked, (std::vector<std::string>{"1.20.1 Fabric"}));

  // No loader, or one the interface does not take: a null loader and no list asked.
  for (const auto& dependencies : std::vector<std::map<std::string, std::string>>{
           {{"minecraft", "1.20.1"}}, {{"minecraft", "1.20.1"}, {"quilt-loader", "0.23.1"}}}) {
    auto plain = info(ModrinthModpack(with_dependencies(dependencies)));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->mod_loader);
    EXPECT_FALSE(plain->description);
  }
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(info(ModrinthModpack(with_dependencies({{"fabric-loader", "0.15.3"}}))).error().message,
            "MODPACK_MANIFEST_PARSE_ERROR");
  EXPECT_EQ(info(ModrinthModpack(with_dependencies({{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.2"}}))).error().message,
            "MOD_LOADER_VERSION_PARSE_ERROR");
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
