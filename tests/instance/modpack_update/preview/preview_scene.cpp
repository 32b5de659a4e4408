/*
 * Lays out one pack update on disk and turns it into the inputs that the preview code and the full
 * plan need. lay_out_update fills root and baseline and returns the entries for the release's
 * archive, which comes back in as a range source or a path. preview_target and full_plan then read
 * that same root and baseline, so the layout must exist before either is called. The constructor
 * registers a manifest parser and a download lister on the application, and neither looks at the
 * bytes of the archive.
 */
#include "instance/modpack_update/preview/preview_scene.hpp"

namespace olvex::instance::modpack_update::testing {

utils::Result<std::string, InstanceError> ScenePackManifest::client_version() const { return std::string("1.20.1"); }

utils::Result<helpers::modpack::PackLoader, InstanceError> ScenePackManifest::mod_loader() const {
  return helpers::modpack::PackLoader{ModLoaderType::Fabric, "0.15.3"};
}

boost::asio::awaitable<utils::Result<helpers::modpack::ModpackMetaInfo, utils::OlvexError>> ScenePackManifest::meta_info(
    shell::AppHandle) const {
  // A caller that reached this would get a failed result with the text "unused", not an exception.
  co_return utils::fail(utils::OlvexError("unused"));
}

boost::asio::awaitable<utils::Result<std::vector<helpers::modpack::ModpackDownloadItem>, utils::OlvexError>>
ScenePackManifest::download_items(shell::AppHandle, scene_fs::path) const {
  co_return std::vector<helpers::modpack::ModpackDownloadItem>{};
}

bool ScenePackManifest::has_optional_files() const { return false; }

std::vector<std::string> ScenePackManifest::override_dirs() const { return {"overrides"}; }

std::optional<std::uint32_t> ScenePackManifest::recommended_ram() const { return std::nullopt; }

std::string_view ScenePackManifest::format_name() const { return "Modrinth"; }

sources::ArchiveListing scene_downloads() {
  sources::ArchiveListing downloads;
  downloads.game_version = "1.20.1";
  // The loader equals the one lay_out_update puts in the baseline, and the folder name below must
  // match the "overrides/" prefix of its entries.
  downloads.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.3"};
  downloads.override_folders = {"overrides"};
  return downloads;
}

PreviewScene::PreviewScene() : app_(shell_.build()) {
  // The log store is shared through a static get(), so lines from earlier tests could still be in
  // it. Clearing after app_ is built also drops what building the application logged.
  apply::testing::LogLines::get().clear();
  handle().manage(remote::PackManifestParser{[](std::string_view name, std::string_view) -> remote::ParsedPackManifest {
    // The content argument is ignored, so the archive's manifest can be just "{}". Any other entry
    // name gives nullptr, that is, no manifest.
    if (name != "modrinth.index.json") return nullptr;
    return std::make_unique<ScenePackManifest>();
  }});
  handle().manage(PreviewDownloadLister{
      [](shell::AppHandle, const helpers::modpack::ModpackManifest&, scene_fs::path, InstanceOrigin)
          -> boost::asio::awaitable<utils::Result<sources::ArchiveListing, utils::OlvexError>> {
        co_return scene_downloads();
      }});
}

void PreviewScene::installed(const std::string& path, const std::string& bytes, const std::optional<std::string>& local) {
  const FileKey key = key_of(bytes);
  // The base copy is filed under the hash of its content, the same sha1 the baseline row carries,
  // which links the two. Files with equal bytes share one copy.
  put(".olvex-update/base/" + key.sha1, bytes);
  baseline.files.push_back(BaselineFile{path, key.sha1, key.size, false, BaselineFileState::Managed});
  if (local) put(path, *local);
}

std::vector<PackEntry> PreviewScene::lay_out_update() {
  baseline.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.3"};
  installed("config/bin.txt", "old text\n", std::string("my text\n"));
  installed("config/gone.txt", "dropped\n", std::string("dropped\n"));
  installed("config/huge.txt", "small\n", std::string("edited\n"));
  installed("config/opts.txt", kOptsBase, kOptsLocal);
  installed("mods/keep.jar", "jar-1", std::string("jar-1"));
  return {{.name = "modrinth.index.json", .text = "{}"},
          {.name = "overrides/config/bin.txt", .hex = "fffe0a"},
          {.name = "overrides/config/huge.txt", .text = "x", .repeat = 2'097'153},
          {.name = "overrides/config/opts.txt", .text = kOptsRelease},
          {.name = "overrides/mods/keep.jar", .text = "jar-1", .stored = true}};
}

tasks::download::ZipListing PreviewScene::list(const tasks::download::RangeSource& source) {
  auto listing = run(tasks::download::range_zip_central_directory(source));
  EXPECT_TRUE(listing) << (listing ? "" : listing.error());
  return listing ? std::move(listing).value() : tasks::download::ZipListing{};
}

StoredRemoteModpack PreviewScene::preview_target(const tasks::download::ZipListing& listing,
                                                   const tasks::download::RangeSource& source) {
  auto target = run(hash_preview_overrides(scene_downloads(), listing, source, root, "Pack", baseline, {"v2", "2.0"}));
  EXPECT_TRUE(target) << (target ? "" : target.error());
  // EXPECT_TRUE records the failure but lets the function run on, so this return keeps a failed
  // target from being read. ASSERT_TRUE would not compile here, as it needs a void function.
  if (!target) return {};
  modpack_update::optional_selection(*target, root, baseline.files, {});
  return std::move(target).value();
}

FullPlan PreviewScene::full_plan(const scene_fs::path& archive) {
  auto overrides = sources::hash_archive_overrides_blocking(archive, {"overrides"}, "Pack", "Modrinth");
  EXPECT_TRUE(overrides) << (overrides ? "" : overrides.error().message);
  if (!overrides) return {};
  StoredRemoteModpack target =
      sources::collect_source_files({"v2", "2.0"}, scene_downloads(), std::move(overrides).value());
  // Works on target in place, so it has to come before build_update_plan reads it.
  modpack_update::optional_selection(target, root, baseline.files, {});
  auto provisional = run(build_update_plan(root, baseline, target));
  EXPECT_TRUE(provisional) << (provisional ? "" : provisional.error());
  if (!provisional) return {};
  const tasks::download::LocalRangeSource source(archive);
  const tasks::download::ZipListing listing = list(source);
  NewTexts texts;
  for (const Conflict& conflict : provisional->conflicts) {
    if (conflict.kind != ConflictKind::ModifiedLocallyChangedRemotely) continue;
    // Paths that text_file_class already gives a class for, with 0 as second argument, are not
    // fetched and so get no entry in texts.
    if (text_file_class(conflict.path, 0)) continue;
    auto bytes = run(tasks::download::range_zip_entry_fetch(source, listing,
                                                            entry_named(listing, "overrides/" + conflict.path),
                                                            kPreviewTextEntryLimit));
    EXPECT_TRUE(bytes);
    // Bytes that cannot be merged leave no entry in texts, so complete_update_plan gets no new
    // text for that path.
    if (bytes && apply::is_mergeable_text(conflict.path, *bytes)) texts[conflict.path] = *bytes;
  }
  CompletedPlan plan = complete_update_plan(std::move(provisional).value(), root, target, texts);
  // plan is moved but target is copied, because target.loader is still read for the third member.
  return FullPlan{std::move(plan), target, modpack_update::loader_change_between(baseline.loader, target.loader)};
}

PreviewCheckInput PreviewScene::check_input(const scene_fs::path& archive, std::string confirmed, const FullPlan& full) {
  PreviewCheckInput input;
  // The hash comes separately from the plan, so a test can confirm with a hash that does not
  // belong to full.plan.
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

}  // namespace olvex::instance::modpack_update::testing
