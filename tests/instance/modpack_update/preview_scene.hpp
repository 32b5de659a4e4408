/*
 * Plans one update along two routes over the same files on disk: preview_target works from a zip
 * listing and a range source, full_plan from an archive path. installed writes below root while
 * baseline collects the matching rows, and both routes read these two, so lay_out_update or calls
 * to installed come first. Coroutines go through run, which waits for them on the runtime of
 * shell_. When a step in list, preview_target or full_plan returns a failed result, they record a
 * test failure and mostly give back an empty value. check_input packs full_plan's result together
 * with a confirmed hash.
 */
#pragma once
// One update of an installed platform pack, laid out for the preview tests: an instance with
// its baseline, base copies and local edits, the next release's archive, an application whose
// manifest parser and download lister are stand-ins (the platform half is not linked here), and
// the full plan of the same update as the downloaded archive gives it.
//
// The release touches every kind of row: an unchanged jar (known from the local file), an
// edited text the release changes elsewhere (read, then merged), a text edited on both sides
// whose release bytes are no UTF-8, a text of 2,097,153 bytes edited on both sides, and a file
// the release drops.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/text_baseline.hpp"
#include "instance/modpack_update/commands/linked_instance.hpp"
#include "instance/modpack_update/commands/optional_selection.hpp"
#include "instance/modpack_update/plan.hpp"
#include "instance/modpack_update/preview.hpp"
#include "instance/modpack_update/preview_pack.hpp"
#include "instance/modpack_update/remote/pack_manifest_parser.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text_class.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/temp_dir.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_entry_reader.hpp"

namespace olvex::instance::modpack_update::testing {

namespace scene_fs = std::filesystem;

class ScenePackManifest : public helpers::modpack::ModpackManifest {
 public:
  // Same game version as scene_downloads gives, so manifest and listing agree; change both
  // together.
  utils::Result<std::string, InstanceError> client_version() const override { return std::string("1.20.1"); }
  utils::Result<helpers::modpack::PackLoader, InstanceError> mod_loader() const override {
    return helpers::modpack::PackLoader{ModLoaderType::Fabric, "0.15.3"};
  }
  boost::asio::awaitable<utils::Result<helpers::modpack::ModpackMetaInfo, utils::OlvexError>> meta_info(
      shell::AppHandle) const override {
    co_return utils::fail(utils::OlvexError("unused"));
  }
  boost::asio::awaitable<utils::Result<std::vector<helpers::modpack::ModpackDownloadItem>, utils::OlvexError>>
  download_items(shell::AppHandle, scene_fs::path) const override {
    co_return std::vector<helpers::modpack::ModpackDownloadItem>{};
  }
  bool has_optional_files() const override { return false; }
  // This name appears again in scene_downloads, in full_plan and as the prefix of the entries in
  // lay_out_update. They have to agree for an override to map to its path in the instance.
  std::vector<std::string> override_dirs() const override { return {"overrides"}; }
  std::optional<std::uint32_t> recommended_ram() const override { return std::nullopt; }
  std::string_view format_name() const override { return "Modrinth"; }
};

// Defined in a header, so it must be inline: two source files that include it would otherwise each
// define it, and linking would fail.
inline sources::ArchiveListing scene_downloads() {
  sources::ArchiveListing downloads;
  downloads.game_version = "1.20.1";
  downloads.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.3"};
  downloads.override_folders = {"overrides"};
  return downloads;
}

// What full_plan returns. It is default-built when an early step fails, so an empty loader does
// not by itself prove that a plan was made.
struct FullPlan {
  CompletedPlan plan;
  StoredRemoteModpack target;
  std::optional<LoaderChange> loader;
};

class PreviewScene : public ::testing::Test {
 protected:
  static inline const std::string kOptsBase = "a=1\nb=2\nc=3\n";
  static inline const std::string kOptsLocal = "a=9\nb=2\nc=3\n";
  static inline const std::string kOptsRelease = "a=1\nb=2\nc=4\n";

  PreviewScene() : app_(shell_.build()) {
    apply::testing::LogLines::get().clear();
    // Each match makes a new manifest, and whoever called the parser owns it.
    handle().manage(remote::PackManifestParser{[](std::string_view name, std::string_view) -> remote::ParsedPackManifest {
      if (name != "modrinth.index.json") return nullptr;
      return std::make_unique<ScenePackManifest>();
    }});
    handle().manage(PreviewDownloadLister{
        [](shell::AppHandle, const helpers::modpack::ModpackManifest&, scene_fs::path, InstanceOrigin)
            -> boost::asio::awaitable<utils::Result<sources::ArchiveListing, utils::OlvexError>> {
          co_return scene_downloads();
        }});
  }

  shell::AppHandle handle() { return app_.handle(); }
  // Blocks the test until the coroutine has ended on the runtime. There are two layers of outcome:
  // joined says whether the task itself came to its end, and the T inside may still be a failed
  // Result, which the caller has to check.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }
  static std::vector<std::string> logged(const std::string& part) { return apply::testing::LogLines::get().with(part); }

  void put(const std::string& relative, const std::string& bytes) const { write(root / relative, bytes); }
  // Installed with its base copy; the local file is `local`, or none.
  void installed(const std::string& path, const std::string& bytes, const std::optional<std::string>& local) {
    // bytes is what the installed pack version shipped. A local value equal to it makes an
    // untouched file, a different one an edited file, and nullopt a file that is gone from the
    // instance; the base copy and the baseline row are written in each case.
    const FileKey key = key_of(bytes);
    put(".olvex-update/base/" + key.sha1, bytes);
    baseline.files.push_back(BaselineFile{path, key.sha1, key.size, false, BaselineFileState::Managed});
    if (local) put(path, *local);
  }

  // The instance as installed and edited, and the release's entries.
  std::vector<PackEntry> lay_out_update() {
    // full_plan compares this loader with the target's; scene_downloads names the same one.
    baseline.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.3"};
    installed("config/bin.txt", "old text\n", std::string("my text\n"));
    installed("config/gone.txt", "dropped\n", std::string("dropped\n"));
    installed("config/huge.txt", "small\n", std::string("edited\n"));
    installed("config/opts.txt", kOptsBase, kOptsLocal);
    installed("mods/keep.jar", "jar-1", std::string("jar-1"));
    // config/gone.txt has no entry here, which is how the release drops it. The hex entry is the
    // three bytes ff fe 0a, and ff cannot occur in UTF-8. The repeat count is 2 * 1024 * 1024 + 1,
    // so the single x grows to one byte over 2 MiB.
    return {{.name = "modrinth.index.json", .text = "{}"},
            {.name = "overrides/config/bin.txt", .hex = "fffe0a"},
            {.name = "overrides/config/huge.txt", .text = "x", .repeat = 2'097'153},
            {.name = "overrides/config/opts.txt", .text = kOptsRelease},
            {.name = "overrides/mods/keep.jar", .text = "jar-1", .stored = true}};
  }

  tasks::download::ZipListing list(const tasks::download::RangeSource& source) {
    auto listing = run(tasks::download::range_zip_central_directory(source));
    EXPECT_TRUE(listing) << (listing ? "" : listing.error());
    return listing ? std::move(listing).value() : tasks::download::ZipListing{};
  }

  // As hash_preview_overrides and optional_selection give it to the planning.
  StoredRemoteModpack preview_target(const tasks::download::ZipListing& listing,
                                     const tasks::download::RangeSource& source) {
    // The pack name and version pair are the same as in full_plan, so they cannot cause a
    // difference between the two targets.
    auto target = run(hash_preview_overrides(scene_downloads(), listing, source, root, "Pack", baseline, {"v2", "2.0"}));
    EXPECT_TRUE(target) << (target ? "" : target.error());
    if (!target) return {};
    commands::optional_selection(*target, root, baseline.files, {});
    return std::move(target).value();
  }

  // The plan the apply path builds from the downloaded archive.
  FullPlan full_plan(const scene_fs::path& archive) {
    auto overrides = sources::hash_archive_overrides_blocking(archive, {"overrides"}, "Pack", "Modrinth");
    EXPECT_TRUE(overrides) << (overrides ? "" : overrides.error().message);
    if (!overrides) return {};
    StoredRemoteModpack target =
        sources::collect_source_files({"v2", "2.0"}, scene_downloads(), std::move(overrides).value());
    // The same call with the same arguments as in preview_target, so both routes apply the same
    // selection before planning.
    commands::optional_selection(target, root, baseline.files, {});
    // This first plan shows which files are in conflict, and only those can need the release's
    // text for a merge. complete_update_plan then finishes it with the texts gathered below.
    auto provisional = run(build_update_plan(root, baseline, target));
    EXPECT_TRUE(provisional) << (provisional ? "" : provisional.error());
    if (!provisional) return {};
    const tasks::download::LocalRangeSource source(archive);
    const tasks::download::ZipListing listing = list(source);
    NewTexts texts;
    for (const Conflict& conflict : provisional->conflicts) {
      if (conflict.kind != ConflictKind::ModifiedLocallyChangedRemotely) continue;
      if (text_file_class(conflict.path, 0)) continue;
      // Reads this one entry, found by putting the overrides folder back in front of the instance
      // path: config/opts.txt becomes overrides/config/opts.txt.
      auto bytes = run(tasks::download::range_zip_entry_fetch(source, listing,
                                                              entry_named(listing, "overrides/" + conflict.path),
                                                              kPreviewTextEntryLimit));
      EXPECT_TRUE(bytes);
      if (bytes && apply::is_mergeable_text(conflict.path, *bytes)) texts[conflict.path] = *bytes;
    }
    // provisional is given up here, so the loop over its conflicts has to be finished before.
    CompletedPlan plan = complete_update_plan(std::move(provisional).value(), root, target, texts);
    return FullPlan{std::move(plan), target, commands::loader_change_between(baseline.loader, target.loader)};
  }

  // The test supplies the archive, the hash and the full plan; directory, baseline and version
  // come from the fixture as they stand at the time of the call.
  PreviewCheckInput check_input(const scene_fs::path& archive, std::string confirmed, const FullPlan& full) {
    PreviewCheckInput input;
    input.confirmed_plan_hash = std::move(confirmed);
    input.full_plan = full.plan;
    input.full_loader_change = full.loader;
    input.archive = archive;
    input.instance_dir = root;
    input.version_name = "Pack";
    input.baseline = baseline;
    input.target = {"v2", "2.0"};
    return input;
  }

  // Members are built in this order and destroyed in reverse. app_ is built from shell_, and root
  // and packs from home, so each must stay below the member it needs.
  shell::test::TestShell shell_;
  shell::App app_;
  test::TempDir home{"olvex-preview"};
  scene_fs::path root = home.path() / "instance";
  scene_fs::path packs = home.path() / "packs";
  ModpackBaseline baseline;
};

}  // namespace olvex::instance::modpack_update::testing
