// A CurseForge pack through the modpack manifest interface: the operations read from its
// manifest, and the meta information with the loader resolved, left null or failing.

#include <gtest/gtest.h>

#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "resource/helpers/modpack/curseforge_modpack.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"
#include "tasks/net/download_source.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

using instance::ModLoaderType;
using instance::platforms::curseforge::CurseForgeModLoader;

// The overrides folder differs from the usual "overrides", so a test can tell that it was read
// from the manifest. The pack version and the file list are left for the tests that need them.
CurseForgeManifest manifest_with(std::vector<CurseForgeModLoader> loaders) {
  CurseForgeManifest manifest;
  manifest.name = "P";
  manifest.author = "A";
  manifest.overrides = "extra";
  manifest.minecraft.version = "1.20.1";
  manifest.minecraft.mod_loaders = std::move(loaders);
  return manifest;
}

TEST(CurseForgeModpackTest, OperationsReadTheManifest) {
  auto read = curseforge_manifest_deserialize(test::read_data_file("modpacks/the-client-mods-1.18.1-2.0.0-fabric.manifest.json"));
  ASSERT_TRUE(read) << read.error();
  const CurseForgeModpack real(*read);
  EXPECT_EQ(real.client_version().value(), "1.18.1");
  // The loader is returned as a kind and a bare version; the pack below shows how they are split
  // from one id.
  EXPECT_EQ(real.mod_loader().value(), (PackLoader{ModLoaderType::Fabric, "0.12.11"}));
  EXPECT_EQ(real.override_dirs(), (std::vector<std::string>{"overrides"}));
  EXPECT_TRUE(real.has_optional_files());  // one of its files is not required
  // A manifest without a memory figure gives an empty optional, not zero.
  EXPECT_FALSE(real.recommended_ram());

  // The primary loader is put second, so taking the first of the list would give 47.2.0 and fail.
  // The id is divided at the "-" into the kind, Forge, and the version, 47.1.0.
  CurseForgeManifest manifest = manifest_with({{"forge-47.2.0", false}, {"forge-47.1.0", true}});
  manifest.minecraft.recommended_ram = 8192;
  // An entry is project, file and required; the false on file 20 alone makes has_optional_files()
  // true.
  manifest.files = {{1, 10, true}, {2, 20, false}};
  const CurseForgeModpack pack(manifest);
  EXPECT_EQ(pack.mod_loader().value(), (PackLoader{ModLoaderType::Forge, "47.1.0"}));
  EXPECT_EQ(pack.override_dirs(), (std::vector<std::string>{"extra"}));
  EXPECT_TRUE(pack.has_optional_files());
  EXPECT_EQ(pack.recommended_ram(), 8192u);
}

class CurseForgeMetaInfoTest : public resource::helpers::testing::PlatformFakesTest {
 protected:
  CurseForgeMetaInfoTest() {
    // Stands in for the loader version lists. The coroutine reaches asked through the captured
    // pointer, so both the fixture and this closure have to outlive a run that awaits it.
    handle().manage(instance::helpers::loader_lifecycle::LoaderVersionLookup{
        [this](shell::AppHandle, std::string game, ModLoaderType kind)
            -> boost::asio::awaitable<utils::Result<std::vector<instance::helpers::loader::ModLoaderResourceInfo>, utils::OlvexError>> {
          // Recorded before an answer is chosen, so a lookup that fails is counted too.
          asked.push_back(game + " " + std::string(mod_loader_type_fmt(kind)));
          // Gives the tests a loader kind whose list cannot be had.
          if (kind == ModLoaderType::Quilt) co_return utils::fail(utils::OlvexError(std::string(tasks::net::kNoDownloadApi)));
          instance::helpers::loader::ModLoaderResourceInfo entry;
          // The one version on offer, so another Forge version asked for is not found.
          entry.version = "47.2.0";
          co_return std::vector{entry};
        }});
  }
  // The pack is a local that meta_info() may use while it is suspended; run() returns the finished
  // result before the pack is destroyed.
  utils::Result<ModpackMetaInfo, utils::OlvexError> info(CurseForgeManifest manifest) {
    const CurseForgeModpack pack(std::move(manifest));
    return run(pack.meta_info(handle()));
  }
  std::vector<std::string> asked;
};

TEST_F(CurseForgeMetaInfoTest, LoaderResolvedNullOrFailing) {
  CurseForgeManifest versioned = manifest_with({{"forge-47.2.0", true}});
  versioned.version = "2.0.0";
  auto resolved = info(versioned);
  ASSERT_TRUE(resolved) << resolved.error().message;
  // Comparing the encoded text pins the names and the order of the members, and that missing
  // values are written as null.
  EXPECT_EQ(codec::encode_compact(*resolved).value(),
            R"({"name":"P","version":"2.0.0","description":null,"author":"A","modpackSource":"CurseForge",)"
            R"("clientVersion":"1.20.1","modLoader":{"status":"Installed","loaderType":"Forge","version":"47.2.0","branch":null}})");
  // The list is asked for by game version and loader kind; the loader version is looked for in the
  // answer.
  EXPECT_EQ(asked, (std::vector<std::string>{"1.20.1 Forge"}));

  // No primary entry, or an id without "-" or of an unknown kind: null loader, no list asked.
  for (const auto& loaders : std::vector<std::vector<CurseForgeModLoader>>{
           {}, {{"forge-47.2.0", false}}, {{"forge", true}}, {{"rift-1.0", true}, {"forge-47.2.0", true}}}) {
    // In the last list both loaders are primary, and the first has an unknown kind. The first
    // primary decides, so the usable Forge entry after it is not tried.
    auto plain = info(manifest_with(loaders));
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_FALSE(plain->mod_loader);
    EXPECT_FALSE(plain->version);
    EXPECT_EQ(plain->author, "A");
  }
  // Still the single question of the first call, so none of the four lists above led to a lookup.
  EXPECT_EQ(asked.size(), 1u);
  // A lookup that fails makes the whole call fail with the lookup's own message; it does not turn
  // into a null loader.
  EXPECT_EQ(info(manifest_with({{"quilt-0.23.1", true}})).error().message, "NO_DOWNLOAD_API");
  // The kind is known and its list arrives, but 47.1.0 is not in it. That is an error, unlike an
  // id that cannot be read as a loader.
  EXPECT_EQ(info(manifest_with({{"forge-47.1.0", true}})).error().message, "MOD_LOADER_VERSION_PARSE_ERROR");
}

TEST_F(CurseForgeMetaInfoTest, DownloadItemsGoThroughThePlatformAndTheDataFolderCache) {
  using test::http::json_reply;
  // The handler below captures this by reference, so changing it later changes the next reply of
  // the mirror.
  std::string file_name = "a.jar";
  // Returns files 10 and 20 whatever is asked, so the ids in the request have no influence on the
  // reply.
  mirror.route("/curseforge/v1/mods/files", [&](const test::http::RecordedRequest&) {
    return json_reply(R"({"data":[{"id":10,"fileName":")" + file_name + R"(","fileLength":3},{"id":20,"fileName":"b.zip"}]})");
  });
  mirror.route("/curseforge/v1/mods", [](const test::http::RecordedRequest& request) {
    // Every project asked for; project 2 is a resource pack.
    std::string data;
    // A plain text search is enough while the ids are single digits; an id such as 12 would also
    // match 1 and 2.
    for (const char* id : {"1", "2", "3"}) {
      if (request.body.find(id) == std::string::npos) continue;
      data += std::string(data.empty() ? "" : ",") + R"({"id":)" + id + (std::string(id) == "2" ? R"(,"classId":12})" : "}");
    }
    return json_reply(R"({"data":[)" + data + "]}");
  });
  CurseForgeManifest manifest = manifest_with({{"forge-47.2.0", true}});
  manifest.files = {{1, 10, true}, {2, 20, false}};
  const CurseForgeModpack pack(manifest);
  const std::filesystem::path target = handle().paths().app_data_dir().value() / "game";

  auto items = run(pack.download_items(handle(), target));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].key, "curseforge:1");
  // Project 1 is returned without a class and goes to mods, while class 12 of project 2 leads to
  // resourcepacks.
  EXPECT_EQ((*items)[0].download.dest, target / "mods" / "a.jar");
  EXPECT_EQ((*items)[1].download.dest, target / "resourcepacks" / "b.zip");
  EXPECT_TRUE((*items)[1].optional);
  // No cache path is passed in: download_items() places the file in the data folder itself,
  // outside the target folder.
  EXPECT_TRUE(std::filesystem::exists(handle().paths().app_data_dir().value() / "curseforge_file_meta.json"));
  const std::size_t asked = mirror.requests().size();
  // One request for the files and one for the projects.
  EXPECT_EQ(asked, 2u);

  // The second time everything comes from the cache.
  auto again = run(pack.download_items(handle(), target));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *items);
  EXPECT_EQ(mirror.requests().size(), asked);

  // A name from the platform that would leave its folder.
  file_name = "../a.jar";
  CurseForgeManifest fresh = manifest_with({});
  // File 10 is already cached as a.jar, but for project 1. Asking for it under project 3 misses
  // that entry and forces a fetch, which is how the changed name reaches the check.
  fresh.files = {{3, 10, true}};
  EXPECT_EQ(run(CurseForgeModpack(fresh).download_items(handle(), target)).error().message, "INVALID_SOURCE_PATH");
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
