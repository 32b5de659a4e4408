// The update's apply host on the fixture's Fabric instance: the last client step writes the
// installed version into the instance record (its file and the map) by the kind of origin, and
// a stop reaches an update only through an install's cancel cell, which also closes on commit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/hosts/update_apply_host.hpp"
#include "instance/modpack_update/range_pack_fixture.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "support/fixture_game_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using testing::write;

// The tests drive UpdateApplyHost on a copy of the Fabric fixture instance, without a real update.
// finish_client is given a version and has to bring the record file and the map to the same origin
// and pack version; what it changes in the origin depends on the platform, the old version and the
// staged archive. The remaining tests cover the race between a stop and a commit: both go through
// the cancel cell registered for the instance, and whichever comes first shuts out the other.
class UpdateApplyHostTest : public helpers::testing::InstanceAppTest {
 protected:
  UpdateApplyHostTest() {
    testing::install_fake_manifest_parser(handle());
    const fs::path games = test::make_fixture_game_dir(tmp_.path() / "fixture");
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    std::ifstream in(instance_ / "olvexcfg.json", std::ios::binary);
    // The untouched text is kept as the template from which set_origin builds each record.
    record_text_.assign(std::istreambuf_iterator<char>(in), {});
    // The refresh finds the instance only once its game directory is in the launcher config, so
    // this has to come first.
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", games}); });
    run(helpers::refresh_instances(handle(), false));
  }

  std::string id() const { return std::string(test::kFixtureFabric.id); }

  // The record's origin replaced by `origin` (JSON, or "null").
  void set_origin(const std::string& origin) {
    // Starting from the kept text rather than the current file drops what an earlier case
    // recorded, including its pack version.
    std::string text = record_text_;
    const std::string none = "\"origin\": null";
    // The fixture's record must contain exactly this spelling, spacing included. If it does not,
    // find returns npos and replace throws out_of_range.
    text.replace(text.find(none), none.size(), "\"origin\": " + origin);
    write(instance_ / "olvexcfg.json", text);
    run(helpers::refresh_instances(handle(), false));
  }

  // The default loader, Quilt, differs from the Fabric in the cases' origins, so the result shows
  // whether the loader came from the host or stayed as it was.
  UpdateApplyHost host(ModLoaderType loader = ModLoaderType::Quilt) {
    ModpackJobContext context{handle(), id(), std::chrono::steady_clock::now(), nullptr, std::nullopt, std::nullopt};
    // "Pack 9" is the name that must end up as the record's modpack_version.
    return UpdateApplyHost(std::move(context), instance_, "Pack 9", BaselineLoader{loader, "0.5.0"});
  }

  fs::path instance_;
  std::string record_text_;
};

TEST_F(UpdateApplyHostTest, TheLastClientStepRecordsTheInstalledVersion) {
  // One archive with both manifests shows which format wins when either would fit: the local case
  // expects Curseforge.
  const std::string both_manifests = testing::python_zip(
      tmp_.path() / "both", {{"manifest.json", testing::kCurseForgeManifest}, {"modrinth.index.json", testing::kModrinthIndex}});
  struct Case {
    const char* what;
    std::string origin;
    std::optional<std::string> staged;  // the bytes of "remote/v9.zip"
    std::optional<InstanceOrigin> expected;
  };
  const auto origin_of = [](OriginPlatform platform, std::string version, ModLoaderType loader,
                            std::optional<PackFormat> format) {
    return InstanceOrigin{platform, "pack", std::move(version), "1.20.1", loader, true, format};
  };
  // The version changes from 8 to v9 wherever there is an origin. The loader is replaced only in
  // the case without an old version, which goes from Fabric to Quilt. The pack format is read from
  // the archive for the local platform only: the campus case has the same archive staged and still
  // expects none. With the archive gone, a local origin keeps the multimc it had.
  const std::vector<Case> cases = {
      {"a channel origin", R"({"platform": "campus", "projectId": "pack", "versionId": "8", "gameVersion": "1.20.1", "loaderType": "Fabric"})",
       both_manifests, origin_of(OriginPlatform::Campus, "v9", ModLoaderType::Fabric, std::nullopt)},
      {"an origin without a version takes the loader",
       R"({"platform": "campus", "projectId": "pack", "versionId": "", "gameVersion": "1.20.1", "loaderType": "Fabric"})",
       std::nullopt, origin_of(OriginPlatform::Campus, "v9", ModLoaderType::Quilt, std::nullopt)},
      {"a staged archive with both platform manifests",
       R"({"platform": "local", "projectId": "pack", "versionId": "8", "gameVersion": "1.20.1", "loaderType": "Fabric"})",
       both_manifests, origin_of(OriginPlatform::Local, "v9", ModLoaderType::Fabric, PackFormat::Curseforge)},
      {"a staged archive that is gone keeps its format",
       R"({"platform": "local", "projectId": "pack", "versionId": "8", "gameVersion": "1.20.1", "loaderType": "Fabric", "packFormat": "multimc"})",
       std::nullopt, origin_of(OriginPlatform::Local, "v9", ModLoaderType::Fabric, PackFormat::Multimc)},
      {"no origin", "null", both_manifests, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_origin(c.origin);
    // The file name carries the version that is passed to finish_client below.
    const fs::path staged = instance_ / ".olvex-update/remote/v9.zip";
    // The archive of the case before would otherwise still be there for the cases that expect
    // none. Removing a file that does not exist is no error.
    fs::remove(staged);
    if (c.staged) write(staged, *c.staged);
    UpdateApplyHost update = host();
    auto done = run(update.finish_client("v9"));
    ASSERT_TRUE(done) << done.error().message;

    // The fixture's file records no version path: the record still goes back to its own folder.
    const Instance stored = stored_record(instance_);
    EXPECT_EQ(stored.origin, c.expected);
    // The pack version is recorded even for the instance without an origin.
    EXPECT_EQ(stored.modpack_version, std::optional<std::string>("Pack 9"));
    auto mapped = run(instance_by_id(handle(), id()));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->origin, c.expected);
    EXPECT_EQ(mapped->modpack_version, std::optional<std::string>("Pack 9"));
  }
}

TEST_F(UpdateApplyHostTest, AStopComesOnlyThroughAnInstallCancelCell) {
  {
    // Nothing is registered for the instance in this block, so there is no cell to stop the update
    // and the commit may begin.
    UpdateApplyHost update = host();
    EXPECT_FALSE(update.is_cancelled());
    EXPECT_TRUE(update.begin_commit());
    EXPECT_GE(update.download_concurrency(), 1u);
  }
  auto cell = std::make_shared<InstallCancelCell>();
  // The registration ties the cell to the instance id, which is all the host is given to find it
  // by.
  InstallTaskRegistration registered(id(), cell);
  UpdateApplyHost update = host();
  EXPECT_FALSE(update.is_cancelled());
  ASSERT_TRUE(request_install_cancel(*cell));
  EXPECT_TRUE(update.is_cancelled());
  // The wait ends once the stop was asked for, and the commit is refused.
  run(update.cancelled());
  // A refused commit carries the same message as an interrupted install, so callers see one kind
  // of stop.
  auto begun = update.begin_commit();
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().message, "MODPACK_INSTALL_INTERRUPTED");
}

TEST_F(UpdateApplyHostTest, ACommitThatBeganRefusesLaterStops) {
  auto cell = std::make_shared<InstallCancelCell>();
  InstallTaskRegistration registered(id(), cell);
  UpdateApplyHost update = host();
  ASSERT_TRUE(update.begin_commit());
  // The request reports that it was refused, and the host does not look cancelled afterwards, so a
  // commit under way is not told to stop halfway.
  EXPECT_FALSE(request_install_cancel(*cell));
  EXPECT_FALSE(update.is_cancelled());
}

}  // namespace
}  // namespace olvex::instance::modpack_update
