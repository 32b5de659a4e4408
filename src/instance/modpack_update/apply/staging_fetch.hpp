#pragma once
// Bringing the files of a target version to disk, each by the road its source names: a
// download through the job's host, an entry of a local ZIP archive, a local cached copy, an
// entry of a channel pack; a listed-only file cannot be fetched. Every fetched file is checked
// against the SHA-1 and size its record gives before anyone uses it, and a file that fails
// the check is removed. Also the pack location that must run before pack entries are read.
//
// Three callers: the commit (many fetches at once into "staging"), the staging prefetch (a
// set of files read back into memory) and the file-diff commands (one file).

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/apply/archive_items.hpp"
#include "instance/modpack_update/packs/pack_locator.hpp"
#include "instance/modpack_update/packs/pack_read_plan.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_update::apply {

// By the version id a pack source names.
using LocatorMap = std::map<std::int64_t, std::shared_ptr<packs::PackLocator>>;

// The pack-sourced files of one locator (one channel version), their SHA-1s sorted by bytes
// and distinct; groups in the order their locator is first met.
struct PackGroup {
  std::shared_ptr<packs::PackLocator> locator;
  std::vector<std::string> sha1s;
};
std::vector<PackGroup> pack_sourced_files(const std::vector<const StoredRemoteFile*>& files,
                                          const LocatorMap& locators);

// Makes sure every group's locator holds an answer covering its SHA-1s; the first failing
// group ends the call with its text. A pack file whose version has no locator is
// "MODPACK_UPDATE_REMOTE_INVALID" before any request (pack_sourced_files leaves it out).
boost::asio::awaitable<Done> locate_update_packs(const std::vector<const StoredRemoteFile*>& files,
                                                 const LocatorMap& locators);
// The same, raced against the host's stop: "MODPACK_INSTALL_INTERRUPTED".
boost::asio::awaitable<Done> locate_update_packs_cancellable(ApplyHost& host,
                                                             const std::vector<const StoredRemoteFile*>& files,
                                                             const LocatorMap& locators);

// One file to `dest` by its source kind, checked; a file that fails its check is removed.
boost::asio::awaitable<Done> fetch_remote_file(ApplyHost& host, const StoredRemoteFile& file,
                                               const LocatorMap& locators, std::filesystem::path dest,
                                               utils::FileOps& ops = utils::system_file_ops());

// Groups by archive (paths compared component by component, "/" and "\" alike), groups in
// order of first appearance, each cut in order into batches.
std::vector<ArchiveBatch> cut_archive_batches(const std::vector<std::pair<std::filesystem::path, ArchiveItem>>& items);
// The same batches as the positions of their items in `items`.
std::vector<std::vector<std::size_t>> archive_batch_positions(
    const std::vector<std::pair<std::filesystem::path, ArchiveItem>>& items);

// The commit's archive batch; the host's stop ends it before its next item.
boost::asio::awaitable<Done> extract_archive_batch(ApplyHost& host, ArchiveBatch batch,
                                                  utils::FileOps& ops = utils::system_file_ops());

// The commit's pack batch: read (a merged read for two entries or more), decoded, then every
// entry's SHA-1 (exactly) and its located size checked; a file that fails is removed.
boost::asio::awaitable<Done> fetch_staged_pack_batch(ApplyHost& host, std::shared_ptr<packs::PackLocator> locator,
                                                     packs::PackReadGroup group);

// The staging prefetch: every file's bytes, in the order of `files`; files other than archive
// entries are fetched into `work_dir` first and stay there. Pack sources must have been
// located. A path that would not stay below `work_dir` is "MODPACK_UPDATE_REMOTE_INVALID".
boost::asio::awaitable<utils::Result<std::vector<std::string>, utils::OlvexError>> stage_update_files(
    ApplyHost& host, std::filesystem::path work_dir, const std::vector<const StoredRemoteFile*>& files,
    const LocatorMap& locators);

}  // namespace olvex::instance::modpack_update::apply
