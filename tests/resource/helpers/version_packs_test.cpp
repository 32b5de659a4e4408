/*
 * Checks the conversions behind the version packs on values in memory, without a server. Modrinth
 * versions or CurseForge files become packs, one per game version with the newest first, and the
 * update lookup then searches such packs for the newest file. Small builders make the inputs, and
 * names_of and loaders_of flatten the packs so that order and content are compared in one step.
 * One test uses a larger Modrinth reply from a data file to check the same rules on many versions.
 */
#include "resource/helpers/version_packs.hpp"

#include <gtest/gtest.h>

#include "support/test_data.hpp"
#include "utils/codec/api.hpp"

namespace olvex::resource::helpers {
namespace {

using models::OtherResourceFileInfo;
using models::OtherResourceVersionPack;

std::vector<std::string> names_of(const VersionPacks& packs) {
  std::vector<std::string> names;
  for (const auto& pack : packs) names.push_back(pack.name);
  return names;
}

// An item without a loader stays in the list as nullopt, so positions match those of the pack's
// items.
std::vector<std::optional<std::string>> loaders_of(const OtherResourceVersionPack& pack) {
  std::vector<std::optional<std::string>> loaders;
  for (const auto& item : pack.items) loaders.push_back(item.loader);
  return loaders;
}

instance::platforms::modrinth::ModrinthVersionPack version(std::string id, std::vector<std::string> games, std::vector<std::string> loaders,
                                      std::size_t files = 1) {
  instance::platforms::modrinth::ModrinthVersionPack v;
  v.id = std::move(id);
  v.project_id = "P";
  v.game_versions = std::move(games);
  v.loaders = std::move(loaders);
  // File names are the id and an index, so "two" with 2 files gets two0.jar and two1.jar. With 0
  // the version has no files at all.
  for (std::size_t i = 0; i < files; ++i) {
    v.files.push_back({"https://cdn.example/" + v.id + std::to_string(i) + ".jar", v.id + std::to_string(i) + ".jar",
                       std::nullopt, {"abc"}});
  }
  return v;
}

// A pre-release sorts right below its release and above older ones: 1.20.5, 1.20.5-pre1, 1.20.1.
// The snapshot 24w14a comes after all the releases despite its larger first number, and the empty
// name is last.
TEST(VersionPacksTest, PackNamesGoNewestFirst) {
  VersionPacks packs;
  for (const char* name : {"1.20", "24w14a", "1.20.5-pre1", "", "1.21", "1.20.6", "1.20.5", "1.20.1"}) {
    packs.push_back({name, {}});
  }
  sort_version_packs(packs);
  EXPECT_EQ(names_of(packs),
            (std::vector<std::string>{"1.21", "1.20.6", "1.20.5", "1.20.5-pre1", "1.20.1", "1.20", "24w14a", ""}));
}

TEST(VersionPacksTest, LithiumVersionsBecomeOnePackPerGameVersion) {
  std::vector<instance::platforms::modrinth::ModrinthVersionPack> versions;
  ASSERT_TRUE(codec::decode_text(test::read_data_file("resource/v2-project-lithium-versions.json"), versions));
  ASSERT_EQ(versions.size(), 43u);
  const VersionPacks packs = modrinth_versions_to_packs(std::move(versions));
  EXPECT_EQ(names_of(packs), (std::vector<std::string>{"1.20.4", "1.20.3", "1.20.2", "1.20.1", "1.20", "1.19.4",
                                                       "1.19.3", "1.19.2", "1.19.1", "1.19", "1.18.2", "1.18.1", "1.18",
                                                       "1.17.1", "1.17", "1.16.5", "1.16.4", "1.16.3", "1.16.2"}));
  std::size_t items = 0, excluded = 0;
  for (const auto& pack : packs) {
    for (const auto& item : pack.items) {
      ++items;
      // The flag adds 1 when set, so this counts the excluded items.
      excluded += item.update_excluded;
      // "quilt" beside "fabric" adds no copy.
      EXPECT_EQ(item.loader, std::optional<std::string>("Fabric")) << item.file_id;
    }
  }
  // More items than the 43 versions, because a version that supports several game versions is put
  // into the pack of each.
  EXPECT_EQ(items, 62u);
  // Files marked not primary, each its version's only file.
  EXPECT_EQ(excluded, 33u);
  EXPECT_EQ(packs[7].items.size(), 10u);  // 1.19.2
  // The fourth pack is 1.20.1, going by the names checked above.
  ASSERT_EQ(packs[3].items.size(), 1u);
  const OtherResourceFileInfo& lithium = packs[3].items[0];
  EXPECT_EQ(lithium.file_id, "ZSNsJrPI");
  EXPECT_EQ(lithium.resource_id, "gvQqBUqZ");
  EXPECT_FALSE(lithium.update_excluded);
  // A SHA-1 hash is 40 hexadecimal digits.
  EXPECT_EQ(lithium.sha1.size(), 40u);
}

TEST(VersionPacksTest, ModrinthLoadersGameVersionsAndFiles) {
  std::vector<instance::platforms::modrinth::ModrinthVersionPack> versions = {
      version("quilt-only", {"1.20.1"}, {"quilt"}),
      version("two", {"1.20.1"}, {"forge", "neoforge", "legacyforge"}, 2),
      version("pack", {"1.20.1"}, {"minecraft"}),
      version("none", {"1.20.1"}, {}),
      version("no-game", {}, {"fabric"}),
      version("no-files", {"1.19"}, {"fabric"}, 0),
      version("shaders", {"1.20"}, {"iris", "optifine", "canvas", "vanilla", "Fabric"}),
  };
  // A game version appears as a pack even if its version has no files, as 1.19 does, and a version
  // without game versions goes to the pack with the empty name.
  const VersionPacks packs = modrinth_versions_to_packs(std::move(versions));
  EXPECT_EQ(names_of(packs), (std::vector<std::string>{"1.20.1", "1.20", "1.19", ""}));
  // Per loader, the version's files in order.
  std::vector<std::string> ids;
  for (const auto& item : packs[0].items) ids.push_back(item.file_id + "/" + item.file_name);
  EXPECT_EQ(ids, (std::vector<std::string>{"two/two0.jar", "two/two1.jar", "two/two0.jar", "two/two1.jar",
                                            "pack/pack0.jar", "none/none0.jar"}));
  using L = std::optional<std::string>;
  // "two" gives two files for Forge and two for NeoForge, and legacyforge adds none. "quilt-only"
  // leaves no item at all, while "pack" and "none" stay without a loader: naming just quilt is not
  // the same as naming nothing.
  EXPECT_EQ(loaders_of(packs[0]), (std::vector<L>{"Forge", "Forge", "NeoForge", "NeoForge", std::nullopt, std::nullopt}));
  // Loader names are matched in lower case, so the capitalised "Fabric" adds no fifth item.
  EXPECT_EQ(loaders_of(packs[1]), (std::vector<L>{"Iris", "OptiFine", "Canvas", "Vanilla"}));
  EXPECT_TRUE(packs[2].items.empty());
  ASSERT_EQ(packs[3].items.size(), 1u);
  EXPECT_EQ(packs[3].items[0].file_id, "no-game");
}

instance::platforms::curseforge::CurseForgeFile cf_file(std::uint64_t id, std::vector<std::string> labels) {
  instance::platforms::curseforge::CurseForgeFile file;
  file.id = id;
  file.mod_id = 238222;
  file.file_name = "f" + std::to_string(id) + ".jar";
  // Game versions, loaders and other words such as "Client" share this one list, and the
  // conversion has to tell them apart.
  file.game_versions = std::move(labels);
  return file;
}

TEST(VersionPacksTest, CurseForgeFilesGoToEachGameVersionOncePerLoader) {
  // File 1 has two game versions and two loaders, which makes four items, and "Client" adds
  // nothing. File 2 names no loader. File 3 has no game version, since "Java 17" does not count as
  // one.
  const std::vector<instance::platforms::curseforge::CurseForgeFile> files = {
      cf_file(1, {"1.20.1", "Forge", "1.20.2", "NeoForge", "Client"}),
      cf_file(2, {"1.20.1"}),
      cf_file(3, {"Forge", "Java 17"}),
  };
  using L = std::optional<std::string>;
  {
    const VersionPacks packs = curseforge_files_to_packs(files, {"1.19.2"});
    EXPECT_EQ(names_of(packs), (std::vector<std::string>{"1.20.2", "1.20.1", "1.19.2"}));
    // NeoForge comes before Forge although the file lists Forge first, so the order is not that of
    // the labels.
    EXPECT_EQ(loaders_of(packs[0]), (std::vector<L>{"NeoForge", "Forge"}));
    EXPECT_EQ(loaders_of(packs[1]), (std::vector<L>{"NeoForge", "Forge", std::nullopt}));
    // Without a valid game version: to the first requested one, with the converter's loader.
    ASSERT_EQ(packs[2].items.size(), 1u);
    EXPECT_EQ(packs[2].items[0].file_id, "3");
    EXPECT_EQ(packs[2].items[0].loader, L("Forge"));
  }
  // With no requested version to fall back on, file 3 has no pack to go to and is left out.
  const VersionPacks unrequested = curseforge_files_to_packs(files, {});
  EXPECT_EQ(names_of(unrequested), (std::vector<std::string>{"1.20.2", "1.20.1"}));
}

TEST(VersionPacksTest, UpdateCandidateFromThePacks) {
  auto item = [](std::string id, std::string date, std::string url, std::string sha1) {
    OtherResourceFileInfo info;
    info.file_id = std::move(id);
    info.name = "Pack " + info.file_id;
    info.file_date = std::move(date);
    info.download_url = std::move(url);
    info.sha1 = std::move(sha1);
    return info;
  };
  // The newest file, 3, is neither first in its pack nor alone there, so the choice has to go by
  // date. None of the items names a loader, and they still count for Fabric.
  const VersionPacks packs = {
      {"1.20.1", {item("1", "2024-01", "https://cdn.example/1.zip", "aa"), item("3", "2024-03", "https://cdn.example/3.zip",
                                                                           "ABCDEF0123")}},
      {"1.20", {item("2", "2024-02", "https://cdn.example/2.zip", "bb")}},
  };
  auto newer = update_candidate_from_packs(packs, instance::ModLoaderType::Fabric, "1");
  ASSERT_TRUE(newer);
  ASSERT_TRUE(newer->has_value());
  EXPECT_EQ(**newer, (UpdateCandidate{"3", "Pack 3", "https://cdn.example/3.zip", "abcdef0123"}));
  // The installed file is the newest one, so the lookup succeeds with nothing to offer.
  auto current = update_candidate_from_packs(packs, instance::ModLoaderType::Fabric, "3");
  ASSERT_TRUE(current);
  EXPECT_FALSE(current->has_value());
  // File 4 is now the newest but lacks a download address or a hash. The lookup reports an error
  // instead of falling back to file 3, which is complete and also newer than the installed file 1.
  for (auto broken : {item("4", "2024-04", "", "cc"), item("4", "2024-04", "https://cdn.example/4.zip", "")}) {
    VersionPacks with_broken = packs;
    // Added to the second pack, so it is found just if the search covers more than the first.
    with_broken[1].items.push_back(broken);
    auto invalid = update_candidate_from_packs(with_broken, instance::ModLoaderType::Fabric, "1");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  }
}

}  // namespace
}  // namespace olvex::resource::helpers
