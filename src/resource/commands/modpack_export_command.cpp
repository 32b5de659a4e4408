/*
 * Exports an instance as a modpack archive by building a complete plan first and writing it in one
 * step at the end. The instance record is copied out of the shared map, the request is checked and
 * the picked files are filtered; the chosen format then decides which texts enter the archive from
 * memory and which files are copied from disk. For Modrinth, concurrent tasks try to turn picked
 * files into download references, and a file that gets none joins the copies. Selecting files,
 * reading them for hashing and writing the archive run as blocking jobs that the coroutine awaits.
 */
#include "resource/commands/modpack_export_command.hpp"

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "instance/commands/instance_list.hpp"
#include "instance/helpers/modpack/export_selection.hpp"
#include "instance/helpers/modpack/modpack_archive.hpp"
#include "instance/helpers/modpack/multimc_export_entries.hpp"
#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "platform/system_resources.hpp"
#include "resource/helpers/modpack/modpack_manifests.hpp"
#include "resource/helpers/modrinth/file_lookup.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/join_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "shell/command_registry.hpp"
#include "utils/atomic_file.hpp"
#include "utils/hex.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::helpers::modpack {
OLVEX_COMMAND_ARG_TYPE(ExportModpackOptions, "ExportModpackOptions")
}

namespace olvex::resource::commands {

namespace fs = std::filesystem;
using instance::InstanceError;
using instance::ModpackExportFormat;
using instance::helpers::modpack::ExportModpackOptions;
using instance::helpers::modpack::FileEntry;
using instance::helpers::modpack::MemoryEntry;
using instance::helpers::modpack::ModpackArchivePlan;
using instance::modpack_update::ModrinthFile;
using utils::OlvexError;

namespace {

// Keeps both forms of a path: the relative one names the entry inside the archive, the absolute
// one is where the bytes are read.
struct SelectedFile {
  std::string relative;
  fs::path absolute;
};

// Falls back to 1 when the count is unknown or zero, since the result sizes both the lookup
// semaphore and the archive's workers, and neither could make progress with 0.
unsigned processor_count() {
  const auto count = platform::logical_processor_count();
  return count && *count > 0 ? *count : 1;
}

// The picked files that exist, in the order picked, without the launcher's own files. A name
// that is not a plain relative path is left out as a missing file is: it could name a place
// outside the instance.
std::vector<SelectedFile> select_files(const fs::path& version_path, const std::vector<std::string>& files,
                                       const std::string& version_name) {
  std::vector<SelectedFile> out;
  for (const std::string& relative : files) {
    if (!utils::sanitize_file_name(relative)) continue;
    fs::path absolute = version_path / relative;
    // The error_code form keeps exists() from throwing on a path that cannot be examined; such a
    // file is skipped like a missing one.
    std::error_code error;
    if (!fs::exists(absolute, error) || error) continue;
    if (instance::helpers::modpack::is_launcher_managed_file(relative, version_name)) continue;
    out.push_back({relative, std::move(absolute)});
  }
  return out;
}

// EVP_Digest reports the digest's real size in length, so one buffer of the maximum size serves
// both algorithms: SHA-1 fills 20 bytes and gives 40 hex characters, SHA-512 fills 64 and gives
// 128.
std::string hex_digest(const EVP_MD* md, std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, md, nullptr);
  return utils::hex_lower(std::span(digest.data(), length));
}

bool ends_with_disabled(std::string_view path) { return path.ends_with(".disabled"); }

// A download reference for the file, or none: the file is copied. The permit bounds how many
// lookups run at once and goes back when this task ends.
boost::asio::awaitable<std::optional<ModrinthFile>> resolve_export_file(shell::AppHandle app, SelectedFile file,
                                                                        bool no_remote, ModrinthFileLookup lookup,
                                                                        runtime::SemaphorePermit permit) {
  // The folder test comes before the lookup, so files outside these three folders cost no request.
  // With no_remote unset, "mods/a.jar" is looked up while "config/a.toml" is copied straight away.
  const std::string_view relative = file.relative;
  if (no_remote || !(relative.starts_with("mods/") || relative.starts_with("resourcepacks/") ||
                     relative.starts_with("shaderpacks/"))) {
    co_return std::nullopt;
  }
  // Asked before the file is read, so a file without a download address is not loaded just to be
  // hashed.
  auto url = co_await lookup(app, file.absolute);
  if (!url) co_return std::nullopt;
  // The job owns its copy of the path and the read happens on the blocking pool, which keeps a
  // large file from stalling the coroutines.
  auto read_job = [path = file.absolute] { return utils::read_file(path); };
  auto bytes = co_await runtime::run_blocking(std::move(read_job));
  // A file that cannot be read here gets no reference and so falls back to being copied.
  if (!bytes) co_return std::nullopt;
  const std::string& content = *bytes;
  ModrinthFile reference;
  // The reference carries the enabled name: the loop below cuts the 9 characters of ".disabled"
  // until none is left, so "mods/a.jar.disabled" becomes "mods/a.jar". The disabled state is kept
  // through env instead.
  reference.path = file.relative;
  while (ends_with_disabled(reference.path)) reference.path.resize(reference.path.size() - 9);
  reference.hashes.sha1 = hex_digest(EVP_sha1(), content);
  reference.hashes.sha512 = hex_digest(EVP_sha512(), content);
  // Tests file.relative, since reference.path has already lost its suffix and would not match.
  if (ends_with_disabled(file.relative)) reference.env = instance::modpack_update::ModrinthFileEnv{"optional", "unsupported"};
  reference.downloads.push_back(std::move(*url));
  // Taken from the same bytes that were hashed, so size and hashes describe one state of the file
  // even if it changes on disk meanwhile.
  reference.file_size = content.size();
  co_return reference;
}

}  // namespace

ModrinthFileLookup modrinth_download_lookup() {
  // The lambda captures nothing and takes its arguments by value, so the coroutine it starts
  // depends on neither the lambda nor the caller's variables.
  return [](shell::AppHandle app, fs::path file) -> boost::asio::awaitable<std::optional<std::string>> {
    auto found = co_await helpers::modrinth::modrinth_lookup_by_file_hash(std::move(app), std::move(file));
    // A reference nobody could download from would break the pack: such a file is copied.
    if (!found || found->download_url.empty()) co_return std::nullopt;
    co_return std::move(found->download_url);
  };
}

// Parameters are taken by value because the body suspends several times and must own what it uses
// after the caller has returned.
boost::asio::awaitable<utils::Result<void, OlvexError>> export_modpack_body(
    shell::AppHandle app, std::string instance_id, fs::path save_path, ExportModpackOptions options,
    std::vector<std::string> files, ModrinthFileLookup lookup, unsigned threads) {
  // Filled under the lock and used as a copy afterwards. The inner block ends the lock before the
  // first co_await, so the map is not held while the export waits, and later changes to the map do
  // not reach this export.
  instance::Instance record;
  {
    auto* instances = app.try_state<instance::ManagedInstanceMap>();
    if (instances == nullptr) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
    auto locked = instances->lock();
    if (!locked) co_return utils::fail(OlvexError(locked.error()));
    const auto found = (*locked)->find(instance_id);
    if (found == (*locked)->end()) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
    record = found->second;
  }
  const fs::path version_path = record.version_path;
  // Checked before any file is touched, so a refused request ends without disk work on the
  // selection.
  if (auto checked = instance::helpers::modpack::check_export_request(version_path, options); !checked) {
    co_return utils::fail(OlvexError(checked.error()));
  }
  auto select_job = [version_path, files = std::move(files), name = record.name] {
    return select_files(version_path, files, name);
  };
  auto selected_job = co_await runtime::spawn_blocking(std::move(select_job));
  // This is the failure of the job itself. Names that were filtered out are no error and merely
  // shorten the list.
  if (!selected_job) co_return utils::fail(OlvexError("Modpack archive task failed: " + olvex_message(selected_job.error())));
  std::vector<SelectedFile> selected = std::move(*selected_job);
  // When filtering leaves nothing the export stops here, before an archive is begun.
  if (selected.empty()) co_return utils::fail(OlvexError(InstanceError::ModpackManifestParseError));

  // Collects the whole archive before writing: memory holds entries whose text is made here, files
  // holds entries read from disk.
  ModpackArchivePlan plan;
  std::string prefix = ".minecraft";
  // Points into selected, which must therefore keep its elements in place until the copies have
  // been added to the plan.
  std::vector<const SelectedFile*> copies;
  if (options.format == ModpackExportFormat::Modrinth) {
    prefix = "overrides";
    helpers::modpack::ModrinthManifest manifest;
    manifest.format_version = 1;
    manifest.game = "minecraft";
    manifest.version_id = options.version;
    manifest.name = options.name;
    manifest.summary = options.description;
    manifest.dependencies["minecraft"] = record.version;
    const std::string_view key = instance::helpers::modpack::modrinth_loader_key(record.mod_loader.loader_type);
    // An empty key means there is no loader to name, so the manifest lists the game version alone.
    if (!key.empty()) {
      manifest.dependencies[std::string(key)] =
          instance::helpers::modpack::normalize_loader_version(record.mod_loader.version);
    }
    auto semaphore = runtime::Semaphore::create(processor_count());
    if (!semaphore) co_return utils::fail(OlvexError(InstanceError::SemaphoreAcquireFailed));
    std::vector<runtime::JoinHandle<std::optional<ModrinthFile>>> handles;
    handles.reserve(selected.size());
    const bool no_remote = options.no_create_remote_files.value_or(false);
    for (const SelectedFile& file : selected) {
      // Acquired before the spawn, so this loop itself waits once all permits are out. With 8
      // processors and 20 files, the ninth task starts when one of the first eight ends and gives
      // its permit back.
      auto permit = co_await (*semaphore)->acquire();
      if (!permit) co_return utils::fail(OlvexError(InstanceError::SemaphoreAcquireFailed));
      // The task gets its own copies of the file, the lookup and the app handle, so it does not
      // refer to this frame.
      handles.push_back(app.runtime().spawn(resolve_export_file(app, file, no_remote, lookup, std::move(*permit))));
    }
    // Joined in the order spawned, so handles[i] belongs to selected[i] and the manifest lists
    // files in the picked order whichever lookup finishes first.
    for (std::size_t i = 0; i < handles.size(); ++i) {
      auto done = co_await std::move(handles[i]).join();
      // The first test covers a task that failed, the second a task that found no reference. Both
      // end in a copy, so one failed lookup does not fail the export.
      if (done && *done) {
        manifest.files.push_back(std::move(**done));
      } else {
        copies.push_back(&selected[i]);
      }
    }
    plan.memory.push_back({"modrinth.index.json", helpers::modpack::modrinth_manifest_serialize_pretty(manifest)});
  } else if (!instance::commands::has_multimc_components_file(version_path)) {
    // Without a components file there is no profile to read back, so the pack description is
    // generated from the instance record.
    plan.memory.push_back({"mmc-pack.json", instance::helpers::modpack::plain_mmc_pack_text(record)});
    plan.memory.push_back({"instance.cfg", instance::helpers::modpack::multimc_instance_cfg_header(options)});
    plan.memory.push_back({".packignore", ""});
    for (const SelectedFile& file : selected) copies.push_back(&file);
  } else {
    auto snapshot = co_await instance::helpers::modpack::load_multimc_profile_snapshot(version_path);
    // Two layers are tested: the load may fail, or succeed without a profile. Both give the same
    // error, and the dereference further down relies on this check.
    if (!snapshot || !*snapshot) co_return utils::fail(OlvexError(InstanceError::ModpackExportProfileMissing));
    // One kind is asked for, so the front() used below is the libraries folder; the emptiness
    // check has to come before it.
    const std::array kinds{instance::InstanceSubdirType::Libraries};
    auto libraries = instance::get_instance_subdir_paths(app, record, kinds);
    if (!libraries || libraries->empty()) co_return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
    auto entries = instance::helpers::modpack::build_multimc_export_entries(**snapshot, options, libraries->front());
    if (!entries) co_return utils::fail(OlvexError(std::move(entries).error()));
    plan.memory = std::move(entries->memory);
    plan.files = std::move(entries->files);
    for (const SelectedFile& file : selected) copies.push_back(&file);
  }
  // Appended after any files the MultiMC profile added. A picked "config/a.toml" becomes
  // "overrides/config/a.toml" for Modrinth and ".minecraft/config/a.toml" for MultiMC.
  for (const SelectedFile* file : copies) plan.files.push_back({prefix + "/" + file->relative, file->absolute});

  // Read once and handed over as a value, so the archive writer works with a single time for the
  // whole export.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const unsigned workers = threads == 0 ? processor_count() : threads;
  // The job owns the plan and the target path. The plan's entries hold their own path copies, so
  // nothing in it points back to selected.
  auto write_job = [save_path = std::move(save_path), plan = std::move(plan), now,
                    workers]() -> utils::Result<void, OlvexError> {
    auto written = instance::helpers::modpack::write_modpack_archive(save_path, plan, now, workers);
    if (!written) return utils::fail(OlvexError(std::move(written).error()));
    return utils::ok;
  };
  // The error answered if the job is lost before giving a result, worded like the selection job's
  // failure.
  OlvexError lost("Modpack archive task failed: " + olvex_message(runtime::BlockingError{}));
  co_return co_await runtime::run_blocking(std::move(write_job), std::move(lost));
}

void register_modpack_export_commands(shell::CommandRegistry& commands) {
  // threads is left at its default of 0 here, so the command uses one worker per processor.
  commands.add("export_modpack", [](shell::CommandContext& ctx, std::string instance_id, std::string save_path,
                                    ExportModpackOptions options, std::vector<std::string> files) {
    return export_modpack_body(ctx.app, std::move(instance_id), fs::path(save_path), std::move(options),
                               std::move(files), modrinth_download_lookup());
  });
}

}  // namespace olvex::resource::commands
