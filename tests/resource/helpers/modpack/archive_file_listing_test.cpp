// An archive's line checked against the instance's, then its named files listed and, for a full
// preparation, its overrides hashed and merged; a wrong line stops everything before the
// platform is asked.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "instance/modpack_update/sources/archive_download_fakes.hpp"
#include "resource/helpers/modpack/archive_file_listing.hpp"
#include "resource/helpers/modpack/archive_line.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using instance::InstanceError;
using instance::InstanceOrigin;
using instance::ModLoaderType;
using instance::helpers::modpack::ModpackDownloadItem;
using instance::helpers::modpack::ModpackManifest;
using instance::helpers::modpack::ModpackMetaInfo;
using instance::helpers::modpack::PackLoader;
using instance::modpack_update::StoredFileSource;
using instance::modpack_update::sources::ArchiveFileDownloader;
using instance::modpack_update::sources::UpdateSource;
using instance::modpack_update::testing::download_item;

// A manifest whose answers the test sets, counting how often its files are asked for.
class FakeManifest : public ModpackManifest {
 public:
  // The defaults agree with an origin of 1.20.1 and Fabric, so a test changes just the answer it
  // is about.
  utils::Result<std::string, InstanceError> game = std::string("1.20.1");
  utils::Result<PackLoader, InstanceError> loader = PackLoader{ModLoaderType::Fabric, "0.15.3"};
  std::vector<ModpackDownloadItem> items;
  // When set, this wins over items. Assigning nullopt makes the listing succeed again.
  std::optional<utils::OlvexError> items_error;
  // Mutable because download_items is const in the interface.
  mutable int items_asked = 0;

  utils::Result<std::string, InstanceError> client_version() const override { return game; }
  utils::Result<PackLoader, InstanceError> mod_loader() const override { return loader; }
  asio::awaitable<utils::Result<ModpackMetaInfo, utils::OlvexError>> meta_info(shell::AppHandle) const override {
    // No test sets any meta info; this text in a failure message means that the code under test
    // has begun to ask for it.
    co_return utils::fail(utils::OlvexError("unused"));
  }
  asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, utils::OlvexError>> download_items(
      shell::AppHandle, fs::path) const override {
    // Counted before the error is looked at, so a failing lookup still counts as one.
    ++items_asked;
    if (items_error) co_return utils::fail(*items_error);
    co_return items;
  }
  bool has_optional_files() const override { return false; }
  std::vector<std::string> override_dirs() const override { return {"overrides"}; }
  std::optional<std::uint32_t> recommended_ram() const override { return 4096; }
  std::string_view format_name() const override { return "Modrinth"; }
};

// The default version_id stands for an instance that already took a pack version. An empty one
// means none was taken yet, and the line check then leaves the loader out of the comparison.
InstanceOrigin origin(std::string game, ModLoaderType loader, std::string version_id = "v1") {
  InstanceOrigin out;
  out.game_version = std::move(game);
  out.loader_type = loader;
  out.version_id = std::move(version_id);
  return out;
}

TEST(ArchiveLineTest, GameVersionAndLoaderAgainstTheOrigin) {
  struct Case {
    const char* name;
    utils::Result<std::string, InstanceError> game;
    utils::Result<PackLoader, InstanceError> loader;
    InstanceOrigin origin;
    std::optional<std::string> error;  // none: the line is answered
  };
  const PackLoader fabric{ModLoaderType::Fabric, "0.15.3"};
  // Game versions are compared as exact text, so "1.20.1 " with a trailing blank is another line.
  // Of the two loader errors, the manifest parse error is read as a pack without a loader, while
  // an unsupported loader is passed on to the caller.
  const std::vector<Case> cases = {
      {"same line", std::string("1.20.1"), fabric, origin("1.20.1", ModLoaderType::Fabric), std::nullopt},
      {"other loader", std::string("1.20.1"), fabric, origin("1.20.1", ModLoaderType::Forge),
       "MODPACK_UPDATE_LINE_MISMATCH"},
      {"no version taken yet: any loader", std::string("1.20.1"), fabric, origin("1.20.1", ModLoaderType::Forge, ""),
       std::nullopt},
      {"no version taken yet: the game still counts", std::string("1.20.2"), fabric,
       origin("1.20.1", ModLoaderType::Fabric, ""), "MODPACK_UPDATE_LINE_MISMATCH"},
      {"trailing blank", std::string("1.20.1 "), fabric, origin("1.20.1", ModLoaderType::Fabric),
       "MODPACK_UPDATE_LINE_MISMATCH"},
      {"no loader named is vanilla", std::string("1.20.1"), utils::fail(InstanceError::ModpackManifestParseError),
       origin("1.20.1", ModLoaderType::Unknown), std::nullopt},
      {"game version error passes", utils::fail(InstanceError::ModpackManifestParseError), fabric,
       origin("1.20.1", ModLoaderType::Fabric), "MODPACK_MANIFEST_PARSE_ERROR"},
      {"loader error passes", std::string("1.20.1"), utils::fail(InstanceError::UnsupportedModLoader),
       origin("1.20.1", ModLoaderType::Fabric), "UNSUPPORTED_MOD_LOADER"},
  };
  for (const Case& c : cases) {
    FakeManifest manifest;
    manifest.game = c.game;
    manifest.loader = c.loader;
    auto line = check_archive_line(manifest, c.origin);
    if (c.error) {
      ASSERT_FALSE(line) << c.name;
      EXPECT_EQ(line.error().message, *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(line) << c.name << ": " << line.error().message;
    EXPECT_EQ(line->game_version, "1.20.1") << c.name;
    // The answered loader comes from the manifest and not from the origin: the row with a Forge
    // origin and no version taken must give Fabric here. A manifest without a loader gives Unknown
    // and an empty version.
    EXPECT_EQ(line->loader_type, c.loader ? c.loader->type : ModLoaderType::Unknown) << c.name;
    EXPECT_EQ(line->loader_version, c.loader ? c.loader->version : "") << c.name;
  }
}

class ArchiveFileListingTest : public testing::PlatformFakesTest {
 protected:
  ArchiveFileListingTest() {
    // The log is shared by all tests of the process, so lines left by an earlier one would upset
    // the counts below.
    testing::LogLines::get().clear();
    instance_ = dir_.path() / "instance";
    // mods/listed.jar is both an override here and a file of the manifest, which makes the two
    // collide when a full listing merges them.
    archive_ = test::write_zip(dir_.path() / "pack.zip", {{"manifest.json", "{}"},
                                                          {"overrides/config/a.txt", "override"},
                                                          {"overrides/mods/listed.jar", "from the archive"}});
    // The first two items bring a hash, the first in upper case. bare.jar has none, so it must be
    // fetched before its content is known. The last item lies beside the instance folder, not in
    // it, and has to be dropped.
    manifest_.items = {
        download_item(instance_, "https://cdn.test/listed.jar", "mods/listed.jar", "0123456789ABCDEF0123456789ABCDEF01234567", 7),
        download_item(instance_, "https://cdn.test/kept.jar", "mods/kept.jar", "1123456789abcdef0123456789abcdef01234567", 9),
        download_item(instance_, "https://cdn.test/bare.jar", "mods/bare.jar", std::nullopt, 3),
        download_item(dir_.path(), "https://cdn.test/out.jar", "outside.jar", std::nullopt, 1),
    };
  }

  // Taken from the same fakes_ for every call, so the addresses asked for add up in fakes_.asked
  // until a test clears them.
  ArchiveFileDownloader downloader() { return fakes_.downloader(); }

  // Declared first and so destroyed last: the instance and the archive lie below this folder.
  test::TempDir dir_;
  fs::path instance_;
  fs::path archive_;
  FakeManifest manifest_;
  instance::modpack_update::testing::FakeDownloads fakes_;
};

TEST_F(ArchiveFileListingTest, FullListingMergesOverridesOverListedFiles) {
  // Version id and label of the result are taken from this target, while game version and loader
  // come from the manifest once its line was accepted.
  UpdateSource target;
  target.version_id = "v2";
  target.label = "2.0";
  auto remote = run(list_archive_downloads(handle(), manifest_, archive_, instance_, "Pack",
                                           origin("1.20.1", ModLoaderType::Fabric), target, downloader()));
  ASSERT_TRUE(remote) << remote.error().message;
  EXPECT_EQ(remote->version_id, "v2");
  EXPECT_EQ(remote->label, "2.0");
  EXPECT_EQ(remote->game_version, "1.20.1");
  EXPECT_EQ(remote->loader.type, ModLoaderType::Fabric);
  EXPECT_EQ(remote->loader.version, "0.15.3");
  EXPECT_EQ(remote->recommended_memory_mb, 4096u);
  // Keyed by path, so the comparison does not depend on the order in which the files are listed.
  std::map<std::string, std::string> kinds;
  for (const auto& file : remote->files) {
    // The last branch takes whatever is neither a download nor cached, which for this listing
    // means an entry of the archive.
    kinds[file.path] = std::holds_alternative<StoredFileSource::Download>(file.source.value) ? "download"
                       : std::holds_alternative<StoredFileSource::Cached>(file.source.value) ? "cached"
                                                                                              : "archive";
  }
  // The override replaces the listed file of its path; the file outside the instance is gone.
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"config/a.txt", "archive"},
                                                       {"mods/bare.jar", "cached"},
                                                       {"mods/kept.jar", "download"},
                                                       {"mods/listed.jar", "archive"}}));
  // Files with a known hash are listed without being fetched. out.jar has no hash either, yet it
  // is not asked for, so it is dropped before the fetching starts.
  EXPECT_EQ(fakes_.asked, (std::vector<std::string>{"https://cdn.test/bare.jar"}));
  // The timing line belongs to the preview; a full listing writes none even when it succeeds.
  EXPECT_TRUE(testing::LogLines::get().with("platform lookup elapsed_ms").empty());
}

TEST_F(ArchiveFileListingTest, PreviewListsWithoutOverridesAndLogsOnSuccessOnly) {
  auto listing =
      run(list_archive_for_preview(handle(), manifest_, instance_, origin("1.20.1", ModLoaderType::Fabric), downloader()));
  ASSERT_TRUE(listing) << listing.error().message;
  std::set<std::string> paths;
  for (const auto& file : listing->files) paths.insert(file.path);
  // No archive is handed to a preview, so config/a.txt is absent and listed.jar appears as the
  // manifest names it. The override folders are reported by name alone.
  EXPECT_EQ(paths, (std::set<std::string>{"mods/listed.jar", "mods/kept.jar", "mods/bare.jar"}));
  EXPECT_EQ(listing->override_folders, (std::vector<std::string>{"overrides"}));
  // Four items were given, but the count is 3, as the one outside the instance is dropped before
  // counting.
  const auto lines = testing::LogLines::get().with("modpack archive files: 3 downloads, platform lookup elapsed_ms=");
  EXPECT_EQ(lines.size(), 1u);

  // A second preview finds the fetched file in the cache.
  fakes_.asked.clear();
  ASSERT_TRUE(
      run(list_archive_for_preview(handle(), manifest_, instance_, origin("1.20.1", ModLoaderType::Fabric), downloader())));
  EXPECT_TRUE(fakes_.asked.empty());

  // Both previews above succeeded and may have left timing lines, which would break the check that
  // a failure logs nothing.
  testing::LogLines::get().clear();
  manifest_.items_error = utils::OlvexError("HTTP status server error (503 Service Unavailable)");
  auto failed =
      run(list_archive_for_preview(handle(), manifest_, instance_, origin("1.20.1", ModLoaderType::Fabric), downloader()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "HTTP status server error (503 Service Unavailable)");
  EXPECT_TRUE(testing::LogLines::get().with("platform lookup elapsed_ms").empty());
}

// Pins the order line check, file listing, override hashing. The count of manifest lookups tells
// how far a call got: 0 for a wrong line, 1 for a failure in either later step.
TEST_F(ArchiveFileListingTest, FailuresStopBeforeLaterSteps) {
  // A wrong line asks the platform nothing; a failing file listing or override hashing ends the call.
  struct Case {
    const char* name;
    InstanceOrigin origin;
    std::optional<utils::OlvexError> items_error;
    bool archive_missing;
    int items_asked;
  };
  for (const Case& c : std::vector<Case>{
           {"line", origin("1.19.2", ModLoaderType::Fabric), std::nullopt, false, 0},
           {"files", origin("1.20.1", ModLoaderType::Fabric), utils::OlvexError("lookup failed"), false, 1},
           {"overrides", origin("1.20.1", ModLoaderType::Fabric), std::nullopt, true, 1},
       }) {
    manifest_.items_asked = 0;
    // Assigned in every round, so the error of the "files" case does not leak into the "overrides"
    // case.
    manifest_.items_error = c.items_error;
    // missing.zip is not created, so the line and the file listing succeed and the call fails once
    // it needs the archive.
    const fs::path archive = c.archive_missing ? dir_.path() / "missing.zip" : archive_;
    for (bool preview : {false, true}) {
      // A preview takes no archive and therefore cannot fail on a missing one.
      if (preview && c.archive_missing) continue;
      manifest_.items_asked = 0;
      std::optional<std::string> error;
      if (preview) {
        auto listing = run(list_archive_for_preview(handle(), manifest_, instance_, c.origin, downloader()));
        if (!listing) error = listing.error().message;
      } else {
        auto remote = run(list_archive_downloads(handle(), manifest_, archive, instance_, "Pack", c.origin,
                                                 UpdateSource{}, downloader()));
        if (!remote) error = remote.error().message;
      }
      ASSERT_TRUE(error) << c.name << " " << preview;
      // The platform's error has to arrive unchanged. For the missing archive the test asks for
      // some error but does not fix its text.
      if (c.items_error) {
        EXPECT_EQ(*error, c.items_error->message) << c.name;
      }
      if (c.origin.game_version != "1.20.1") {
        EXPECT_EQ(*error, "MODPACK_UPDATE_LINE_MISMATCH");
      }
      EXPECT_EQ(manifest_.items_asked, c.items_asked) << c.name << " " << preview;
    }
  }
  // The "overrides" case may have fetched bare.jar before it failed, or not; both are accepted. A
  // second fetch or another address is not.
  EXPECT_TRUE(fakes_.asked.empty() || fakes_.asked == std::vector<std::string>{"https://cdn.test/bare.jar"});
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
