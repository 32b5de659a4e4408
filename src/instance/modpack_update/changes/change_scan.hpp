#pragma once
// The local changes of an instance against its modpack baseline, one record per change: a
// managed file edited, deleted or switched on or off, a file installed once and changed since,
// or a file the player added. Three views ask: the update check counts, the change detail lists
// with sizes and hunks, the publish tree names every file about to be published. Reads metadata
// and, where it decides something, contents; never writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/misc/walked_files.hpp"
#include "instance/modpack_update/changes/change_detail.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "instance/modpack_update/changes/text_changes.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

enum class ScanMode { Count, Detail, Publish };

// A file of the instance; one present only as its ".disabled" twin goes by its plain path.
struct ScanFile {
  std::string path;
  bool disabled = false;
};

// The files of a default publish selection, as the scans take them.
std::vector<ScanFile> scan_files_from_defaults(const PublishDefaults& defaults);

using PathTest = std::function<bool(std::string_view path)>;

struct ChangeScanRequest {
  std::filesystem::path instance;
  // In baseline order; empty without a baseline.
  std::vector<BaselineFile> baseline_files;
  std::vector<ScanFile> local_files;
  FileIndex* index = nullptr;
  // The rest serves count and detail. Keys of the maps and sets are lower-case paths.
  std::unordered_map<std::string, TextChangeEntry> text_changes;
  std::unordered_map<std::string, FileKey> managed_keys;
  std::unordered_set<std::string> whole_ignored;
  // The ignore record's added set; none holds nothing.
  PathTest given_up;
  // The default publish selection; none takes nothing.
  PathTest published;
  std::vector<RemoteRule> rules;
  ScanMode mode = ScanMode::Count;
  // What the walk that listed `local_files` read of them; none: every file is looked at here.
  const helpers::misc::WalkedFiles* walked = nullptr;
};

// Records of managed entries (baseline order), then of once files (path order, detail only),
// then of local files (their order). Only the state scan's failure fails the scan; any other
// file problem reads as missing, no size, or a difference.
utils::Result<std::vector<ChangeDetail>, utils::IoError> scan_local_changes(const ChangeScanRequest& request);

// The scan of the change list, the change detail and the added-file ignore, on the blocking
// pool; a lost job is "background task failed".
boost::asio::awaitable<utils::Result<std::vector<ChangeDetail>, utils::IoError>> run_change_scan(
    ChangeScanRequest request);

struct PublishScanRecord {
  ChangeDetail detail;
  // The ignore record keeps the path out of the player's changes.
  bool ignored = false;
};

// The publish tree's scan: publish mode over `local_files`, each record marked by the ignore
// record as it holds against the baseline (no baseline: nothing ignored, nothing compared).
std::vector<PublishScanRecord> mark_publish_records(const std::filesystem::path& instance,
                                                    const std::optional<std::vector<BaselineFile>>& baseline,
                                                    std::vector<ChangeDetail> records);
boost::asio::awaitable<utils::Result<std::vector<PublishScanRecord>, utils::IoError>> run_publish_change_scan(
    std::filesystem::path instance, std::optional<std::vector<BaselineFile>> baseline, std::vector<ScanFile> local_files,
    FileIndex& index, helpers::misc::WalkedFiles walked = {});

// What the publish tree's scan takes from the steps before it: the default selection with the
// lower-case path and listing place of each file, the walk that listed them, and the previous
// release the change entries name (`project` when the release names none).
struct PublishTreeScanInput {
  FoldedDefaults selection;
  helpers::misc::WalkedFiles walked;
  std::optional<PreviousRelease> previous;
  std::optional<std::string> project;
};

// The tree's change entries in one pass: the records of run_publish_change_scan over the
// selection's files, each marked as mark_publish_records marks it and with the previous
// release's copy of its path (letter case aside; the first of a path given twice).
boost::asio::awaitable<utils::Result<std::vector<PublishTreeChange>, utils::IoError>> run_publish_tree_scan(
    std::filesystem::path instance, std::optional<std::vector<BaselineFile>> baseline,
    std::shared_ptr<const PublishTreeScanInput> input, FileIndex& index);

// The same in two steps, the first free to run while the instance is listed and its selection
// made: the tables that need neither (the baseline folded, the paths the ignore record keeps
// out, the previous release's files; `input`'s previous release is read, nothing else), and the
// scan once `input` is complete.
struct PublishTreeScanTables;
boost::asio::awaitable<utils::Result<std::shared_ptr<PublishTreeScanTables>, utils::IoError>> prepare_publish_tree_scan(
    std::filesystem::path instance, std::optional<std::vector<BaselineFile>> baseline,
    std::shared_ptr<const PublishTreeScanInput> input);
boost::asio::awaitable<utils::Result<std::vector<PublishTreeChange>, utils::IoError>> run_publish_tree_scan(
    std::shared_ptr<PublishTreeScanTables> tables, FileIndex& index);

// Small steps of the scan, for the publish side and tests.
struct VariantMeta {
  bool readable = false;
  std::uint64_t size = 0;
};
VariantMeta variant_file_exists(const std::filesystem::path& instance, const std::string& path, bool disabled);
bool file_differs_from_key(const std::filesystem::path& instance, const std::string& path, const LocalFileState& state,
                           const FileKey& expected);
// "mods/x.jar.disabled" (the prefix in any case) loses its suffix; other paths stay.
std::string strip_mods_disabled(std::string_view path);

struct KindEntry {
  std::string path;
  std::string kind;
};
struct PathEntry {
  std::string path;
  bool is_file = true;
};
// Not a file exactly when the kind is "dir".
std::vector<PathEntry> path_entries_from_kinds(const std::vector<KindEntry>& entries);

}  // namespace olvex::instance::modpack_update
