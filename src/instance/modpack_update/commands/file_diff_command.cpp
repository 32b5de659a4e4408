/*
 * Produces the hunks for one path of a checked plan by gathering up to three texts: the player's
 * copy, the new text and, for a merged file, the stored base copy. The plan cache decides whether
 * the path is a replacement or a merge and where its new text comes from. An entry of the target
 * archive is read by ranges straight into memory, while other sources go through a staging folder
 * that is removed before the comparison. Cheap local checks come before the fetch, so a path that
 * cannot be diffed causes no network traffic.
 */
#include "instance/modpack_update/commands/file_diff_command.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/plan/checked_plan_cache.hpp"
#include "instance/modpack_update/hosts/fetch_only_host.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/workspace/listing_cache.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "instance/modpack_update/sources/campus_pack_source.hpp"
#include "instance/modpack_update/workspace/preview_fetch.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "tasks/download/http_range_source.hpp"
#include "tasks/download/zip_entry_reader.hpp"
#include "tasks/net/client.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance::modpack_update {

OLVEX_ENUM_DEFINE(TextDiffUnavailable, variant("notTextType", TextDiffUnavailable::NotTextType),
                  variant("tooLarge", TextDiffUnavailable::TooLarge), variant("binary", TextDiffUnavailable::Binary),
                  variant("notUtf8", TextDiffUnavailable::NotUtf8),
                  variant("unavailable", TextDiffUnavailable::Unavailable));

OLVEX_RECORD_DEFINE(FileDiff, "FileDiff", Lenient, field("hunks", &FileDiff::hunks, Optional),
                    field("unavailable", &FileDiff::unavailable, Optional));

}  // namespace olvex::instance::modpack_update

namespace olvex::instance::modpack_update::commands {

namespace fs = std::filesystem;
using utils::OlvexError;

namespace {

using NewBytes = utils::Result<std::string, std::string>;

// The answer for trouble the screen treats as "no diff to show" and not as a failed command.
FileDiff unavailable() { return FileDiff{std::nullopt, TextDiffUnavailable::Unavailable}; }

// Hunks win when present, even an empty list; otherwise the reason is sent, with "unavailable"
// standing in when there is none. This keeps exactly one of the two fields set.
FileDiff as_reply(TextFileDiff diff) {
  if (diff.hunks) return FileDiff{std::move(diff.hunks), std::nullopt};
  return FileDiff{std::nullopt, diff.reason.value_or(TextDiffUnavailable::Unavailable)};
}

// Restored files and kinds other than an update are passed over. The pointer returned goes into
// the given list, so the caller must keep that list alive and unchanged.
const FileChange* diffable_change(const std::vector<FileChange>& list, const std::string& path) {
  for (const FileChange& change : list) {
    if (change.path == path && change.kind == ChangeKind::Update && !change.restored) return &change;
  }
  return nullptr;
}

// The new text of a file that is an entry of the target archive, read by ranges.
boost::asio::awaitable<NewBytes> listed_bytes(shell::AppHandle app, fs::path directory,
                                              std::optional<RangeArchive> range, std::string entry_name) {
  // A listed entry is of no use without the archive it belongs to, so a plan that recorded none is
  // treated as out of date.
  if (!range) co_return utils::fail(std::string(code_text(InstanceError::ModpackUpdateStale)));
  auto location = sources::parse_remote_url(range->url);
  if (!location) co_return utils::fail(std::move(location).error().message);
  // Platform, version and SHA-1 together identify the archive, so a listing kept for another one
  // is not picked up. An empty result is fine and is handed on to the listing call.
  std::optional<ListingCache> cached = read_listing_cache(directory, range->platform, range->version_id, range->sha1);
  const auto* client = app.try_state<tasks::net::HttpClient>();
  if (client == nullptr) co_return utils::fail(std::string("no HTTP client"));
  tasks::download::HttpRangeSource source({(*location)->src}, *client);
  // Named first: g++ 12 destroys an aggregate temporary of a co_await expression twice.
  ListingCacheKey key{directory, range->platform, range->version_id, range->sha1};
  // The same range source serves the listing and then the entry, so both read from one location.
  auto listed = co_await remote_archive_listing(app, std::move(cached), source, std::move(key));
  if (!listed) co_return utils::fail(std::move(listed).error());
  for (const tasks::download::ZipEntry& entry : listed->listing.entries) {
    if (entry.name != entry_name) continue;
    // The limit is 2,097,152 bytes, which is 2 MiB (2 x 1024 x 1024). The name must match exactly,
    // and the first matching entry is the one read.
    co_return co_await tasks::download::range_zip_entry_fetch(source, listed->listing, entry, kDiffEntryLimit);
  }
  co_return utils::fail(std::string(code_text(InstanceError::ModpackManifestParseError)));
}

// The new text of any other source, fetched the way an update's application fetches it, into
// the call's own staging folder.
boost::asio::awaitable<NewBytes> staged_bytes(shell::AppHandle app, LinkedInstance view, StoredRemoteFile file,
                                              fs::path staging) {
  auto baseline = co_await require_modpack_baseline(view);
  if (!baseline) co_return utils::fail(std::move(baseline).error().message);
  // Only a pack source needs a locator, stored under its version id; for other sources the map
  // stays empty and is still passed to both steps below.
  apply::LocatorMap locators;
  if (const auto* pack = std::get_if<StoredFileSource::Pack>(&file.source.value)) {
    locators.emplace(pack->version_id, packs::make_pack_locator(app, pack->version_id));
  }
  // Points at this coroutine's own parameter, which lives in its frame and so outlasts the awaits
  // that use the list.
  const std::vector<const StoredRemoteFile*> files = {&file};
  // Packs are located before staging because the staging call works with the same locators.
  if (auto located = co_await apply::locate_update_packs(files, locators); !located) {
    co_return utils::fail(std::move(located).error().message);
  }
  FetchOnlyHost host(app, view.directory, "a file diff");
  auto staged = co_await apply::stage_update_files(host, staging, files, locators);
  if (!staged) co_return utils::fail(std::move(staged).error().message);
  // One file was asked for, so the first element is its content; the check keeps the access to it
  // from touching an empty list.
  if (staged->empty()) co_return utils::fail(std::string("no content"));
  co_return std::move(staged->front());
}

boost::asio::awaitable<void> remove_staging(fs::path staging) {
  // The error-code form is used so that a failed removal does not throw, and the job holds its own
  // copy of the path.
  auto remove = [staging] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  // A folder that cannot be removed is left to the workspace's next clean-up.
  (void)co_await runtime::spawn_blocking(std::move(remove));
}

boost::asio::awaitable<NewBytes> new_bytes(shell::AppHandle app, const LinkedInstance& view,
                                           const std::optional<RangeArchive>& range, const StoredRemoteFile& file) {
  if (const auto* listed = std::get_if<StoredFileSource::Listed>(&file.source.value)) {
    co_return co_await listed_bytes(app, view.directory, range, listed->entry);
  }
  // A fresh UUID gives each call its own folder, so two diffs running at once cannot remove each
  // other's files.
  const fs::path staging = update_folder(view.directory) / kFileDiffFolder / utils::Uuid::v4().hyphenated();
  auto bytes = co_await staged_bytes(app, view, file, staging);
  // Runs after an error as well as after success. The bytes are already in memory by then, so
  // removing the folder loses nothing.
  co_await remove_staging(staging);
  co_return bytes;
}

// The player's copy under its own name, else its switched-off twin.
boost::asio::awaitable<std::optional<std::string>> local_bytes(fs::path directory, std::string path) {
  auto read = [directory = std::move(directory), path = std::move(path)]() -> std::optional<std::string> {
    const fs::path plain = directory / fs::path(path);
    // Any failed read, not just a missing file, moves on to the twin: after "mods/a.jar" comes
    // "mods/a.jar.disabled". With neither readable the result is empty.
    if (auto bytes = utils::read_file(plain)) return std::move(*bytes);
    if (auto bytes = utils::read_file(fs::path(plain.string() + ".disabled"))) return std::move(*bytes);
    return std::nullopt;
  };
  // Handed to the pool call as the answer to give when the job itself does not complete.
  std::optional<std::string> none;
  co_return co_await runtime::run_blocking_or(std::move(read), std::move(none));
}

}  // namespace

boost::asio::awaitable<utils::Result<FileDiff, OlvexError>> modpack_update_file_diff(shell::AppHandle app,
                                                                                    std::string instance_id,
                                                                                    std::string plan_hash,
                                                                                    std::string path) {
  auto linked = co_await linked_instance(app, instance_id, true);
  if (!linked) co_return utils::fail(std::move(linked).error());
  if (!*linked) co_return utils::fail(OlvexError(InstanceError::ModpackUpdateUnsupported));
  const LinkedInstance view = std::move(**linked);

  // The hash the page sends ties the answer to the plan the player is looking at; the loader's
  // error is returned as it is.
  auto load = [directory = view.directory, plan_hash] { return load_checked_plan_cache(directory, plan_hash); };
  auto loaded = co_await runtime::run_blocking(std::move(load));
  if (!loaded) co_return utils::fail(std::move(loaded).error());
  const PlanCache cache = std::move(*loaded);

  // Only a path the plan itself names is looked up on disk.
  if (!is_record_path_safe(path)) co_return unavailable();
  const FileChange* change = diffable_change(cache.plan.changes, path);
  // Absence from the plain changes is what marks the path as a possible merge, so a path present
  // in both lists is treated as a replacement. It is also true for an unknown path, which the null
  // check below catches.
  const bool merged = change == nullptr;
  if (merged) change = diffable_change(cache.plan.auto_merged, path);
  const StoredRemoteFile* source = nullptr;
  for (const StoredRemoteFile& file : cache.diff_sources.files) {
    if (file.path == path) {
      source = &file;
      break;
    }
  }
  // Both halves are needed: the plan's entry says the file may be diffed, the source says where
  // its new text is. Both pointers lead into the cache, which is held until the end of this
  // coroutine.
  if (change == nullptr || source == nullptr) co_return unavailable();

  // Read before the fetch, so a file the player has removed ends the call without a download.
  std::optional<std::string> local = co_await local_bytes(view.directory, path);
  if (!local) co_return unavailable();

  NewBytes remote = co_await new_bytes(app, view, cache.diff_sources.range, *source);
  if (!remote) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "modpack file diff: cannot read the new {}: {}", path, remote.error());
    co_return unavailable();
  }
  // A replacement needs only two texts, with the player's copy as the old side, so the baseline is
  // not loaded for it.
  if (!merged) co_return as_reply(text_file_diff(path, *local, *remote));

  // A merge is a three-way matter and the baseline record gives the hash of the common base text.
  // Its absence is an error here, unlike the other gaps, which answer "unavailable".
  auto baseline = co_await require_modpack_baseline(view);
  if (!baseline) co_return utils::fail(std::move(baseline).error());
  const BaselineFile* base_file = nullptr;
  for (const BaselineFile& file : baseline->files) {
    if (file.path == path) {
      base_file = &file;
      break;
    }
  }
  // Only a well-formed SHA-1 names a base copy; anything else the record holds has none.
  if (base_file == nullptr || !is_sha1_key(base_file->sha1)) co_return unavailable();
  auto read_base = [directory = view.directory, sha1 = base_file->sha1] { return read_base_copy(directory, sha1); };
  auto base = co_await runtime::spawn_blocking(std::move(read_base));
  // Three layers are checked in turn: the pool job, the read, and whether a copy was there at all.
  // Only after that may the triple dereference below be used.
  if (!base || !*base || !**base) co_return unavailable();
  co_return as_reply(text_file_merge_preview(path, ***base, *local, *remote));
}

void register_file_diff_command(shell::CommandRegistry& commands) {
  commands.add("modpack_update_file_diff", [](shell::CommandContext& ctx, std::string instance_id,
                                              std::string plan_hash, std::string path) {
    // The strings are moved into the coroutine's parameters, so they outlive this handler, which
    // returns before the work is done.
    return modpack_update_file_diff(ctx.app, std::move(instance_id), std::move(plan_hash), std::move(path));
  });
}

}  // namespace olvex::instance::modpack_update::commands
