/*
 * Connects the steps of an apply to the real instance: downloads, the loader or component change,
 * and the edits of the instance record. The target's loader and label are fixed at construction,
 * while the version id arrives with finish_client(). Record edits are passed as closures to
 * update_instance_record(), so they act on the record it supplies and not on a copy read earlier.
 * Stop and commit questions are forwarded to the install task functions under the instance id.
 */
#include "instance/modpack_update/hosts/update_apply_host.hpp"

#include <zip.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>


#include "instance/helpers/loader/loader_lifecycle.hpp"
#include "instance/helpers/multimc/component_resolution.hpp"
#include "instance/helpers/multimc/mmc_pack.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/link/instance_record_update.hpp"
#include "instance/modpack_update/remote/pack_manifest_parser.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/sources/blob_download.hpp"
#include "instance/modpack_update/workspace/preview_fetch.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using utils::OlvexError;

namespace {

// The bytes of the archive's entry `name`, when it has one of at most the manifest limit.
std::optional<std::string> staged_archive_entry(zip_t* archive, const char* name) {
  const zip_int64_t index = zip_name_locate(archive, name, 0);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
  // The stated size is checked before the buffer is allocated, so an oversized entry costs no
  // memory. An entry exactly at the limit is still read.
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > kManifestEntryLimit) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  // An empty entry skips the read and counts as 0 of 0 bytes, giving an empty string and not
  // "none".
  const zip_int64_t read = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
  zip_fclose(file);
  // A failed read (-1) or a short one, such as 320 of 500 bytes, gives no entry.
  if (read != static_cast<zip_int64_t>(bytes.size())) return std::nullopt;
  return bytes;
}

// What the staged archive of a local-archive origin is, by the first manifest it holds that
// reads: CurseForge, then Modrinth, then MultiMC. Blocking.
std::optional<PackFormat> staged_archive_kind(const shell::AppHandle& app, const fs::path& archive_path) {
  auto archive = utils::open_zip_archive(archive_path);
  if (!archive) return std::nullopt;
  constexpr std::pair<const char*, PackFormat> kPlatformManifests[] = {
      {"manifest.json", PackFormat::Curseforge},
      {"modrinth.index.json", PackFormat::Modrinth},
  };
  // Table order settles an archive that holds both manifests: a readable "manifest.json" wins. One
  // that does not parse lets the search go on to the next name.
  for (const auto& [name, format] : kPlatformManifests) {
    const std::optional<std::string> bytes = staged_archive_entry(archive->get(), name);
    if (bytes && remote::parse_pack_manifest_entry(app, name, *bytes)) return format;
  }
  if (helpers::multimc::read_mmc_pack(archive->get())) return PackFormat::Multimc;
  return std::nullopt;
}

}  // namespace

UpdateApplyHost::UpdateApplyHost(ModpackJobContext context, fs::path instance_dir, std::string target_label,
                                 BaselineLoader target_loader)
    : context_(std::move(context)),
      instance_dir_(std::move(instance_dir)),
      target_label_(std::move(target_label)),
      target_loader_(std::move(target_loader)) {}

apply::Done UpdateApplyHost::ensure_not_running() {
  return ensure_instance_not_running(context_.app, context_.instance_id);
}

std::uint32_t UpdateApplyHost::download_concurrency() {
  auto* monitor = context_.app.try_state<tasks::TaskMonitor>();
  // Without a monitor or its host there is no configured limit to read, so files are fetched one
  // at a time.
  if (monitor == nullptr || !monitor->host()) return 1;
  return static_cast<std::uint32_t>(tasks::task_concurrency_from_config(*monitor->host()));
}

boost::asio::awaitable<apply::Done> UpdateApplyHost::download_blob(tasks::net::DownloadParam param) {
  // The fetch runs each of its files on a strand of its own already.
  co_return co_await sources::download_remote_blob_here(context_.app, param.src.text(), param.dest, param.sha1,
                                                        instance_dir_);
}

boost::asio::awaitable<apply::Done> UpdateApplyHost::apply_loader_change(BaselineLoader target) {
  // The guard lives in the coroutine frame, so the lock is held until the awaited install has
  // finished. The host passes itself on to supply the app, the instance id and the pending flag.
  auto guard = co_await helpers::loader::LOADER_LIFECYCLE_LOCK.lock();
  co_return co_await helpers::loader_lifecycle::install_mod_loader_into_instance(*this, target.type,
                                                                                std::move(target.version));
}

boost::asio::awaitable<apply::Done> UpdateApplyHost::apply_components(const StoredComponentPack& components,
                                                                      fs::path components_dir) {
  auto instance = co_await instance_by_id(context_.app, context_.instance_id);
  if (!instance) co_return utils::fail(std::move(instance).error());
  // Resolution comes before the record edit: if it fails, the record keeps its old loader and is
  // not marked Installed.
  auto resolved = co_await helpers::multimc::resolve_multimc_components(
      context_.app, std::move(instance).value(), target_loader_.type, target_loader_.version, components,
      std::move(components_dir));
  if (!resolved) co_return utils::fail(OlvexError(std::move(resolved).error()));
  InstanceRecordChange edit = [loader = target_loader_](Instance& record) {
    record.mod_loader.loader_type = loader.type;
    record.mod_loader.version = loader.version;
    // Cleared so that a branch recorded for the previous loader does not stay beside the new type
    // and version.
    record.mod_loader.branch = std::nullopt;
    record.mod_loader.status = ModLoaderStatus::Installed;
  };
  co_return co_await update_instance_record(context_.app, context_.instance_id, std::move(edit));
}

boost::asio::awaitable<apply::Done> UpdateApplyHost::finish_client(std::string version_id) {
  std::optional<PackFormat> archive_kind;
  auto instance = co_await instance_by_id(context_.app, context_.instance_id);
  // A failed lookup is not reported here; it only leaves the archive kind unknown, and the record
  // update below still runs and returns its own result.
  if (instance && instance->origin && instance->origin->platform == OriginPlatform::Local) {
    if (std::optional<fs::path> archive = remote::remote_cache_path(instance_dir_, version_id)) {
      // The closure owns copies of the app handle and the path, because it runs on another thread
      // while this coroutine is suspended.
      auto read_kind = [app = context_.app, path = *archive] { return staged_archive_kind(app, path); };
      auto kind = co_await runtime::spawn_blocking(std::move(read_kind));
      // Two levels of "none" meet here: the blocking job may fail, or it may succeed without
      // recognising the archive. Both leave `archive_kind` empty.
      if (kind) archive_kind = *kind;
    }
  }
  InstanceRecordChange edit = [version_id, archive_kind, loader = target_loader_.type, label = target_label_](Instance& record) {
    if (record.origin) {
      // This test must come before the version id is assigned, or it would see the new id. An
      // origin with an empty id takes the target's loader type; one already at "1.4" keeps its
      // own.
      if (record.origin->version_id.empty()) record.origin->loader_type = loader;
      record.origin->version_id = version_id;
      // An unrecognised archive leaves the recorded pack format as it was.
      if (record.origin->platform == OriginPlatform::Local && archive_kind) record.origin->pack_format = archive_kind;
    }
    // The label is written even for a record without an origin.
    record.modpack_version = label;
  };
  co_return co_await update_instance_record(context_.app, context_.instance_id, std::move(edit));
}

void UpdateApplyHost::report_progress(const JobProgress& progress) { report_job_progress(context_, progress); }

// The check yields a failed result once the install is interrupted, hence the negation.
bool UpdateApplyHost::is_cancelled() { return !check_install_interrupted(context_.instance_id); }

boost::asio::awaitable<void> UpdateApplyHost::cancelled() { co_await wait_install_cancel(context_.instance_id); }

apply::Done UpdateApplyHost::begin_commit() { return begin_install_commit(context_.instance_id); }

}  // namespace olvex::instance::modpack_update
