/*
 * Lists a pack's optional files by obtaining its manifest and asking that for its downloads. For a
 * remote pack the manifest is first sought through range requests, and any failure there leads to
 * a full download into a scratch folder; a local pack is read on the blocking pool. Both ways end
 * in the same listing step, so they answer alike once a manifest is parsed.
 */
#include "resource/commands/modpack_optional_files_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/commands/modpack_file_list_command.hpp"
#include "instance/modpack_update/remote/source_files.hpp"
#include "instance/modpack_update/sources/blob_download.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "resource/helpers/modpack/archive_manifest_reader.hpp"
#include "resource/helpers/modpack/pack_manifest_entry.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "tasks/download/http_range_source.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_entry_reader.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/configured_sources.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/regular_file.hpp"
#include "utils/uuid.hpp"

namespace olvex::resource::commands {

namespace fs = std::filesystem;

namespace {

using instance::helpers::modpack::ModpackManifest;
using utils::OlvexError;
using Manifest = std::unique_ptr<ModpackManifest>;

constexpr std::string_view kLogTarget = "app_lib::instance::modpack_update::optional_list";
// The folder the pack's files are listed under; only their paths below it are answered.
constexpr std::string_view kListingRoot = "instance";

// Takes references, which is sound because the caller awaits it at once and keeps both objects
// alive. Its error text is only logged there, since a failure means falling back to the download.
boost::asio::awaitable<utils::Result<Manifest, std::string>> range_read_manifest(const shell::AppHandle& app,
                                                                                const std::string& url) {
  auto param = instance::modpack_update::sources::parse_remote_url(url);
  if (!param) co_return utils::fail(std::move(param).error().message);
  const tasks::download::HttpRangeSource source(tasks::net::resolve_download_sources(app, **param),
                                                app.state<tasks::net::HttpClient>());
  // Fetches the archive's directory, which tells where the entries lie, so the manifest can be
  // fetched without the rest of the pack.
  auto listing = co_await tasks::download::range_zip_central_directory(source);
  if (!listing) co_return utils::fail(std::move(listing).error());
  // The order matters when both names are present: "modrinth.index.json" is tried only if
  // "manifest.json" is absent or does not parse as a pack manifest.
  for (std::string_view name : {std::string_view("manifest.json"), std::string_view("modrinth.index.json")}) {
    const tasks::download::ZipEntry* entry = nullptr;
    for (const tasks::download::ZipEntry& candidate : listing->entries) {
      if (candidate.name == name) {
        entry = &candidate;
        // With duplicate names the first entry in the directory is taken.
        break;
      }
    }
    if (entry == nullptr) continue;
    auto bytes = co_await tasks::download::range_zip_entry_fetch(source, *listing, *entry, kOptionalManifestLimit);
    // A failed fetch, an entry over the limit of 32 × 1,048,576 bytes included, ends the range
    // read at once without trying the other name.
    if (!bytes) co_return utils::fail(std::move(bytes).error());
    // A null manifest means the entry was not understood, and the loop goes on to the next name.
    if (Manifest manifest = helpers::modpack::parse_pack_manifest_entry(name, *bytes)) co_return std::move(manifest);
  }
  co_return utils::fail(std::string(code_text(instance::InstanceError::ModpackManifestParseError)));
}

// A folder of this call alone: made where nothing of that name was (never one that another
// process prepared), removed with its contents however the call ends, a cancelled one
// included, since the frame that holds it is destroyed then.
class ScratchFolder {
 public:
  // The only way to get an instance, as the constructor is private. An object therefore exists
  // only for a folder that this function has made, which is what entitles the destructor to delete
  // it.
  static utils::Result<std::unique_ptr<ScratchFolder>, std::string> create() {
    std::error_code error;
    const fs::path parent = fs::temp_directory_path(error);
    if (error) return utils::fail(utils::IoError::from_errno(error.value()).to_string());
    // Creates a missing temporary directory first, as mkdir makes just the last level. An existing
    // one is no error.
    fs::create_directories(parent, error);
    if (error) return utils::fail(utils::IoError::from_errno(error.value()).to_string());
    const fs::path path = parent / optional_scratch_name();
    // mkdir fails if the name is already taken, whereas create_directories would accept an
    // existing folder. Mode 0700 leaves access to the owner alone.
    if (::mkdir(path.c_str(), 0700) != 0) return utils::fail(utils::IoError::last_os_error().to_string());
    // Written with new because make_unique cannot reach the private constructor.
    return std::unique_ptr<ScratchFolder>(new ScratchFolder(path));
  }
  ~ScratchFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

boost::asio::awaitable<utils::Result<Manifest, OlvexError>> downloaded_manifest(shell::AppHandle app, std::string url,
                                                                               std::string sha1) {
  auto scratch = ScratchFolder::create();
  if (!scratch) co_return utils::fail(OlvexError(std::move(scratch).error()));
  // Declared before the download and held to the end, so the folder is there while the pack is
  // written and read.
  const std::unique_ptr<ScratchFolder> folder = std::move(scratch).value();
  const fs::path pack = folder->path() / "pack.zip";
  auto downloading =
      instance::modpack_update::sources::download_remote_blob(app, std::move(url), pack, std::move(sha1), folder->path());
  auto downloaded = co_await std::move(downloading);
  if (!downloaded) co_return utils::fail(std::move(downloaded).error());
  // The manifest is parsed before the locals are destroyed, so the result is complete by the time
  // the folder and pack.zip go.
  co_return helpers::modpack::read_archive_modpack_manifest(pack);
}

// Opened, and kept open while the manifest is read, so the reader meets the file that opened.
utils::Result<Manifest, OlvexError> read_local_manifest(const fs::path& path) {
  // Also gives the open error its own text, ahead of any complaint from the manifest reader.
  auto opened = utils::open_regular_file(path);
  if (!opened) return utils::fail(OlvexError(opened.error().to_string()));
  const int fd = *opened;
  auto manifest = helpers::modpack::read_archive_modpack_manifest(path);
  ::close(fd);
  return manifest;
}

}  // namespace

std::string optional_scratch_name() { return "olvex-optional-" + utils::Uuid::v4().hyphenated(); }

boost::asio::awaitable<utils::Result<OptionalFiles, OlvexError>> manifest_optional_files(
    shell::AppHandle app, const ModpackManifest& manifest) {
  // An empty list is a success here, and asking for the downloads is avoided.
  if (!manifest.has_optional_files()) co_return OptionalFiles{};
  // The same root must go to the listing and to optional_file_paths, which takes it off again:
  // "instance/mods/a.jar" is answered as "mods/a.jar".
  auto listing = manifest.download_items(app, fs::path(kListingRoot));
  auto items = co_await std::move(listing);
  if (!items) co_return utils::fail(std::move(items).error());
  co_return instance::modpack_update::sources::optional_file_paths(*items, fs::path(kListingRoot));
}

boost::asio::awaitable<utils::Result<OptionalFiles, OlvexError>> list_modpack_optional_files(shell::AppHandle app,
                                                                                           std::string url,
                                                                                           std::string sha1) {
  // Passes url by reference, so it is still whole for the fallback, which is the place that moves
  // it away.
  auto ranged = co_await range_read_manifest(app, url);
  Manifest manifest;
  if (ranged) {
    manifest = std::move(ranged).value();
  } else {
    OLVEX_LOG_INFO(kLogTarget, "modpack optional files: range read failed, downloading the archive: {}",
                   ranged.error());
    auto downloaded = co_await downloaded_manifest(app, std::move(url), std::move(sha1));
    if (!downloaded) co_return utils::fail(std::move(downloaded).error());
    manifest = std::move(downloaded).value();
  }
  // The manifest is owned by this frame and the call is awaited here, so the reference passed on
  // stays valid throughout.
  co_return co_await manifest_optional_files(std::move(app), *manifest);
}

boost::asio::awaitable<utils::Result<OptionalFiles, OlvexError>> list_local_modpack_optional_files(
    shell::AppHandle app, fs::path path) {
  // Opening and parsing touch the disk, so both happen inside the job, which owns the path.
  auto job = [path = std::move(path)] { return read_local_manifest(path); };
  auto read = co_await runtime::run_blocking(std::move(job));
  if (!read) co_return utils::fail(std::move(read).error());
  const Manifest manifest = std::move(read).value();
  co_return co_await manifest_optional_files(std::move(app), *manifest);
}

// The first command is forwarded to the update module; the other two are served by the functions
// above. The names are what callers use, so changing one breaks them.
void register_modpack_file_commands(shell::CommandRegistry& commands) {
  commands.add("list_modpack_files", [](shell::CommandContext& ctx, std::string instance_id) {
    return instance::modpack_update::commands::list_modpack_files(ctx.app, std::move(instance_id));
  });
  commands.add("list_modpack_optional_files", [](shell::CommandContext& ctx, std::string url, std::string sha1) {
    return list_modpack_optional_files(ctx.app, std::move(url), std::move(sha1));
  });
  commands.add("list_local_modpack_optional_files", [](shell::CommandContext& ctx, std::string path) {
    return list_local_modpack_optional_files(ctx.app, fs::path(std::move(path)));
  });
}

}  // namespace olvex::resource::commands
