/*
 * Turns an archive on disk into the remote modpack an update is compared with, taking one of two
 * routes by the request's `staged` flag. Both run the opening or manifest reading as a job on the
 * blocking pool and then resume as a coroutine. Platform packs from either route meet in
 * list_platform_archive, while a MultiMC export is assembled here from its hashed overrides and
 * its component data. The request is handed along by move, so each step must take what it needs
 * before passing it on.
 */
#include "resource/helpers/modpack/archive_update_reader.hpp"

#include <utility>
#include <variant>

#include "instance/modpack_update/remote/source_files.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "resource/helpers/modpack/archive_file_listing.hpp"
#include "resource/helpers/modpack/archive_manifest_reader.hpp"
#include "resource/helpers/modpack/archive_source.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/path_guard.hpp"
#include "utils/zip/zip_reader.hpp"

namespace olvex::resource::helpers::modpack {

namespace asio = boost::asio;
namespace sources = instance::modpack_update::sources;
using instance::modpack_update::StoredComponentPack;
using instance::modpack_update::StoredRemoteModpack;
using instance::modpack_update::remote::ArchiveRead;
using instance::modpack_update::remote::ArchiveReadResult;
using utils::fail;
using utils::OlvexError;

namespace {

using ManifestBox = std::unique_ptr<instance::helpers::modpack::ModpackManifest>;

// The manifest is taken by reference and must outlive the suspended listing. Both callers ensure
// this by keeping the box in their own coroutine frame and awaiting the result straight away.
asio::awaitable<ArchiveReadResult> list_platform_archive(shell::AppHandle app, const ManifestBox& manifest,
                                                         ArchiveRead request) {
  co_return co_await list_archive_downloads(std::move(app), *manifest, std::move(request.archive),
                                            std::move(request.instance_dir), std::move(request.instance_name),
                                            std::move(request.origin), std::move(request.target),
                                            std::move(request.download));
}

// Hashes the override folders first, as that is the step that can fail, and only then takes the
// source apart to build the result. The component files arrive already hashed from
// open_archive_source and are attached unchanged.
asio::awaitable<ArchiveReadResult> read_multimc_archive(MultiMcArchiveSource source, ArchiveRead request) {
  auto overrides = co_await sources::hash_archive_overrides(request.archive, source.override_folders,
                                                            std::move(request.instance_name),
                                                            std::string(utils::kMultiMcFormat));
  if (!overrides) co_return fail(std::move(overrides).error());
  sources::ArchiveListing listing;
  listing.game_version = std::move(source.game_version);
  listing.loader = {source.loader.type, std::move(source.loader.version)};
  listing.override_folders = source.override_folders;
  listing.pack_format = utils::kMultiMcFormat;
  const sources::SourceTarget target{request.target.version_id, request.target.label};
  StoredRemoteModpack remote = sources::collect_source_files(target, std::move(listing), std::move(overrides).value());
  // The component references are derived while `mmc_pack` is still whole; the value is moved into
  // the component pack just below, so this order must stay.
  remote.components = sources::component_refs_from_mmc_pack(source.mmc_pack);
  StoredComponentPack pack;
  pack.mmc_pack.value = std::move(source.mmc_pack);
  // Settings are applied in their listed order, so a key that occurs twice keeps its last value.
  for (auto& [key, value] : source.instance_cfg) pack.instance_cfg.insert_or_assign(std::move(key), std::move(value));
  pack.files = std::move(source.component_files);
  remote.component_pack = std::move(pack);
  co_return remote;
}

asio::awaitable<ArchiveReadResult> read_staged(shell::AppHandle app, ArchiveRead request) {
  // The job owns a copy of the path, because the request itself has to stay intact for the listing
  // that follows.
  auto job = [path = request.archive] { return open_archive_source(path); };
  auto opened = co_await runtime::run_blocking(std::move(job));
  if (!opened) co_return fail(std::move(opened).error());
  ArchiveSource source = std::move(opened).value();
  if (auto* platform = std::get_if<PlatformArchive>(&source)) {
    co_return co_await list_platform_archive(std::move(app), *platform, std::move(request));
  }
  co_return co_await read_multimc_archive(std::get<MultiMcArchiveSource>(std::move(source)), std::move(request));
}

// A downloaded archive is a platform pack: a MultiMC export is not looked for.
asio::awaitable<ArchiveReadResult> read_downloaded(shell::AppHandle app, ArchiveRead request) {
  // Checked separately because read_archive_modpack_manifest answers every failure with the same
  // code; without this step, a file that cannot be opened would lose its own error text.
  if (auto readable = utils::zip::check_archive_file(request.archive); !readable) {
    co_return fail(OlvexError(std::move(readable).error()));
  }
  // This reads the manifest directly instead of through open_archive_source, so that function's
  // loader refusal plays no part on this route.
  auto job = [path = request.archive] { return read_archive_modpack_manifest(path); };
  auto read = co_await runtime::run_blocking(std::move(job));
  if (!read) co_return fail(std::move(read).error());
  const ManifestBox manifest = std::move(read).value();
  co_return co_await list_platform_archive(std::move(app), manifest, std::move(request));
}

}  // namespace

asio::awaitable<ArchiveReadResult> read_archive_for_update(shell::AppHandle app, ArchiveRead request) {
  if (request.staged) co_return co_await read_staged(std::move(app), std::move(request));
  co_return co_await read_downloaded(std::move(app), std::move(request));
}

void install_archive_reader(const shell::AppHandle& app) {
  app.manage(instance::modpack_update::remote::ArchiveReader{&read_archive_for_update});
}

}  // namespace olvex::resource::helpers::modpack
