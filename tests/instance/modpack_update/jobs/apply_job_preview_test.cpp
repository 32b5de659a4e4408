// The apply job when the confirmed plan was a preview by range reads: a local-archive instance
// with a newer archive staged (Modrinth form, written by Python's zipfile), read by a stand-in
// of the platform's archive reader. The release adds a file nobody has locally, so the preview
// keeps a placeholder for it and its plan hash is not the full plan's; the job makes the
// preview again from the archive on disk and commits when it gives the confirmed hash, and
// refuses a confirmation the archive does not reproduce.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/jobs/apply_job.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/optional_selection.hpp"
#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/range_pack_fixture.hpp"
#include "instance/modpack_update/remote/archive_reader.hpp"
#include "instance/modpack_update/remote/source_files.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/memory.hpp"
#include "support/digest.hpp"
#include "support/fixture_game_dir.hpp"
#include "tasks/download/local_range_source.hpp"
#include "tasks/download/zip_directory.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using apply::testing::LogLines;
using testing::key_of;
using testing::write;

const std::string kKeptJar = "kept-jar";
const std::string kDroppedJar = "dropped-jar";
const std::string kFreshJar = "fresh-jar";
// Forty characters, the length of a SHA-1 in hex, standing for the archive the instance was
// installed from; the staged archive has a hash of its own.
const std::string kInstalledArchive = std::string(40, 'b');

// The lister, the archive reader and preview_hash() all use this one listing, so the preview and
// the job start from the same facts. It names no files to download, which leaves the archive's
// overrides as the source of the release's files.
sources::ArchiveListing staged_downloads() {
  sources::ArchiveListing downloads;
  downloads.game_version = "1.20.1";
  downloads.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.11"};
  downloads.override_folders = {"overrides"};
  downloads.recommended_memory_mb = 6144;
  return downloads;
}

// The constructor lays out the installed files and the staged archive; preview_hash() then plays
// the preview and apply() the job. Both read the same archive on disk, which is what lets the job
// arrive at the confirmed hash again.
class ApplyJobPreviewTest : public helpers::testing::InstanceAppTest {
 protected:
  ApplyJobPreviewTest() {
    LogLines::get().clear();
    testing::install_fake_manifest_parser(handle());
    // Ignores its arguments and answers the canned listing, so nothing is looked up over the
    // network. The lambda captures nothing, so the coroutine does not depend on the closure
    // staying alive.
    handle().manage(PreviewDownloadLister{
        [](shell::AppHandle, const helpers::modpack::ModpackManifest&, fs::path, InstanceOrigin)
            -> boost::asio::awaitable<utils::Result<sources::ArchiveListing, utils::OlvexError>> {
          co_return staged_downloads();
        }});
    // The platform's reader, as the apply path reads a downloaded or staged archive.
    handle().manage(remote::ArchiveReader{
        [](shell::AppHandle, remote::ArchiveRead request) -> boost::asio::awaitable<remote::ArchiveReadResult> {
          // The overrides are hashed from the archive's real bytes; only the listing is canned.
          // The job therefore sees the true hash of fresh.jar here, where the preview had a
          // placeholder.
          auto overrides = sources::hash_archive_overrides_blocking(request.archive, {"overrides"}, request.instance_name,
                                                                     "Modrinth");
          if (!overrides) co_return utils::fail(std::move(overrides).error());
          co_return sources::collect_source_files({request.target.version_id, request.target.label}, staged_downloads(),
                                                  std::move(overrides).value());
        }});

    const fs::path games = test::make_fixture_game_dir(tmp_.path() / "fixture");
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    // The origin has to be on disk before the scan two lines down takes the instance in.
    follow_local_archive();
    config([&](launcher_config::LauncherConfig& c) { c.local_game_directories.push_back({"Fixture", games}); });
    run(helpers::refresh_instances(handle(), false));

    // Disk and baseline agree on both jars, so neither counts as edited by the player. The archive
    // carries kept.jar with the same bytes and lacks dropped.jar, which makes the latter a
    // removal.
    write(instance_ / "mods/kept.jar", kKeptJar);
    write(instance_ / "mods/dropped.jar", kDroppedJar);
    // Project and version repeat what follow_local_archive() writes into the instance's origin;
    // the two must stay equal.
    baseline_.origin = BaselineOrigin{OriginPlatform::Local, "pack", kInstalledArchive};
    baseline_.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.11"};
    baseline_.files = {managed("mods/dropped.jar", kDroppedJar), managed("mods/kept.jar", kKeptJar)};
    EXPECT_TRUE(save_modpack_baseline(baseline_, instance_));

    const std::string bytes = testing::python_zip(tmp_.path() / "zip", {{"modrinth.index.json", testing::kModrinthIndex},
                                                                        {"overrides/mods/kept.jar", kKeptJar},
                                                                        {"overrides/mods/fresh.jar", kFreshJar}});
    // The archive's own hash is its file name, the sha1 in the staged record and the version id
    // after the commit. Changing the zip's entries changes all three together.
    staged_sha1_ = test::sha1_hex(bytes);
    archive_ = instance_ / ".olvex-update/remote" / (staged_sha1_ + ".zip");
    write(archive_, bytes);
    write(instance_ / ".olvex-update/local-target.json",
          R"({"sha1":")" + staged_sha1_ + R"(","label":"Pack 2"})");
  }

  static BaselineFile managed(const std::string& path, const std::string& bytes) {
    const FileKey key = key_of(bytes);
    return BaselineFile{path, key.sha1, key.size, false, BaselineFileState::Managed};
  }

  // A separate void function, since ASSERT_TRUE cannot be used in a constructor.
  void follow_local_archive() {
    ASSERT_TRUE(modpack_update::testing::replace_null_origin(
        instance_, R"({"platform": "local", "projectId": "pack", "versionId": ")" + kInstalledArchive +
                       R"(", "gameVersion": "1.20.1", "loaderType": "Fabric"})"));
  }

  // The plan hash the range preview would have shown, from the staged archive's bytes.
  std::string preview_hash() {
    // Follows the preview's steps in order: read the zip's central directory, hash the overrides
    // it lists, settle the optional files, then plan. A failing step is recorded and gives an
    // empty hash.
    const tasks::download::LocalRangeSource source(archive_);
    auto listing = run(tasks::download::range_zip_central_directory(source));
    EXPECT_TRUE(listing);
    if (!listing) return "";
    // The id and label equal those of the staged record; a preview made for another target would
    // not be the update the job is asked to confirm.
    auto target = run(hash_preview_overrides(staged_downloads(), *listing, source, instance_,
                                             std::string(test::kFixtureFabric.folder), baseline_,
                                             {staged_sha1_, "Pack 2"}));
    EXPECT_TRUE(target) << (target ? "" : target.error());
    if (!target) return "";
    // Has to come before the next call, which moves the target away.
    optional_selection(*target, instance_, baseline_.files, {});
    auto preview = run(preview_update_plan(std::move(target).value(), instance_, baseline_, *listing, source));
    EXPECT_TRUE(preview) << (preview ? "" : preview.error());
    return preview ? preview->plan.plan_hash : "";
  }

  // Flattens the outcome to the new version id or the error text, so a test compares one string.
  // The task handles are filled by hand, with no group created in a task monitor.
  std::string apply(const std::string& plan_hash) {
    tasks::ModpackTaskHandles handles;
    handles.group = "modpack-update?Fabric [" + std::string(test::kFixtureFabric.id) + "]@1";
    handles.is_update = true;
    ApplyRequest request{std::string(test::kFixtureFabric.id), plan_hash, {}, {}};
    auto outcome = run(modpack_update_apply_check(handle(), std::move(request), std::move(handles)));
    return outcome ? outcome->version_id : outcome.error();
  }

  // A missing file reads as a marker, which keeps it apart from an empty one.
  std::string read(const std::string& relative) const {
    std::ifstream in(instance_ / relative, std::ios::binary);
    if (!in) return "<absent>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path instance_;
  fs::path archive_;
  std::string staged_sha1_;
  // What the constructor saved to disk. preview_hash() plans against this copy, so a test that
  // changes it must save it too, or the job would plan from something else.
  ModpackBaseline baseline_;
};

TEST_F(ApplyJobPreviewTest, AConfirmedPreviewOfTheSameUpdateIsCommitted) {
  const std::string hash = preview_hash();
  // Also catches the empty string preview_hash() gives on failure, before it could be passed on as
  // a confirmation.
  ASSERT_EQ(hash.size(), 40u);
  EXPECT_EQ(apply(hash), staged_sha1_);
  // The full plan's hash differs from the preview's, yet the preview was found the same update.
  EXPECT_TRUE(LogLines::get().with("differs from confirmed").empty());
  EXPECT_TRUE(LogLines::get().with("modpack update apply stale").empty());

  // One file for each outcome of the plan: unchanged, added from the archive, and removed.
  EXPECT_EQ(read("mods/kept.jar"), kKeptJar);
  EXPECT_EQ(read("mods/fresh.jar"), kFreshJar);
  EXPECT_EQ(read("mods/dropped.jar"), "<absent>");
  // A commit uses up the staged record; the refusal test below checks that it stays.
  EXPECT_FALSE(fs::exists(instance_ / ".olvex-update/local-target.json"));
  auto baseline = read_modpack_baseline(instance_);
  ASSERT_TRUE(baseline);
  // The baseline and the instance record must both move to the staged archive's hash, since a
  // baseline of another version than the instance's counts as missing for the next update.
  EXPECT_EQ(baseline->origin.version_id, staged_sha1_);
  Instance record;
  ASSERT_TRUE(codec::decode_text(read("olvexcfg.json"), record));
  ASSERT_TRUE(record.origin);
  EXPECT_EQ(record.origin->version_id, staged_sha1_);
  EXPECT_EQ(record.origin->pack_format, std::optional<PackFormat>(PackFormat::Modrinth));
  EXPECT_EQ(record.modpack_version, std::optional<std::string>("Pack 2"));
  // The release's memory figure is offered to the player.
  const auto suggestion = read_memory_suggestion(instance_);
  ASSERT_TRUE(suggestion);
  EXPECT_EQ(suggestion->suggested_mb, 6144u);
  EXPECT_EQ(suggestion->pack_version, "Pack 2");
  // The suggestion is still open: the commit stores it without answering for the player.
  EXPECT_EQ(suggestion->answered_mb, std::nullopt);
}

TEST_F(ApplyJobPreviewTest, AConfirmationTheArchiveDoesNotReproduceIsStale) {
  // Needed only for the expected log line, which names the hash the job rebuilds beside the one it
  // was given.
  const std::string preview = preview_hash();
  ASSERT_FALSE(preview.empty());
  // Put there so that its removal can be seen; a stale confirmation must drop the cached plan.
  write(instance_ / ".olvex-update/plan-cache.json", "{}");
  // Has the length of a real hash, so the refusal comes from the comparison and not from its form.
  const std::string confirmed(40, 'f');
  EXPECT_EQ(apply(confirmed), "MODPACK_UPDATE_STALE");
  // Exactly one line each: the preview is rebuilt once, and the job then gives up without a second
  // try.
  EXPECT_EQ(LogLines::get().with("modpack update: rebuilt preview plan_hash=" + preview + " differs from confirmed " +
                                 confirmed)
                .size(),
            1u);
  EXPECT_EQ(LogLines::get().with("modpack update apply stale: instance=" + std::string(test::kFixtureFabric.id) +
                                 " confirmed plan_hash=" + confirmed)
                .size(),
            1u);
  EXPECT_FALSE(fs::exists(instance_ / ".olvex-update/plan-cache.json"));
  // The refusal comes before any file is changed, and the staged record stays so the update can be
  // planned again.
  EXPECT_EQ(read("mods/dropped.jar"), kDroppedJar);
  EXPECT_EQ(read("mods/fresh.jar"), "<absent>");
  EXPECT_TRUE(fs::exists(instance_ / ".olvex-update/local-target.json"));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
