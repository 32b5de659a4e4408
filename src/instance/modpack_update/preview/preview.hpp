#pragma once
// Planning the update to a platform pack from its remote archive without downloading it: the
// override entries' SHA-1s are learnt from matching local files and base copies where size and
// CRC-32 agree, read by ranges only where the plan needs the exact digest, and otherwise stood
// in for by a placeholder that matches nothing local. The plan builder then runs as for a full
// download; conflicting text entries are read in passes so their merges can be worked out.
//
// A plan made this way is never applied as it is: once the archive has been downloaded, the
// preview check rebuilds it from the local archive and compares it with the full plan.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/models/instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/plan_completion.hpp"
#include "instance/modpack_update/remote/source_files.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "shell/app_handle.hpp"
#include "tasks/download/range_source.hpp"
#include "tasks/download/zip_listing.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kPreviewLogTarget = "app_lib::instance::modpack_update::preview";
// A conflicting text entry is read by ranges only up to this size.
inline constexpr std::uint64_t kPreviewTextEntryLimit = 67'108'864;
inline constexpr int kPreviewPassLimit = 8;

enum class OverrideHashState {
  // A local file or base copy matches the entry in size and CRC-32: its SHA-1 is the entry's.
  Known,
  // The plan needs the exact SHA-1 and nothing local settles it: the entry is read.
  Read,
  // The plan does not need the real SHA-1.
  Placeholder,
};

struct OverrideHash {
  // Relative to its override folder, as in the archive (a ".disabled" suffix included).
  std::string path;
  tasks::download::ZipEntry entry;
  OverrideHashState state = OverrideHashState::Placeholder;
  // Empty for a Read row until it has been read.
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const OverrideHash&, const OverrideHash&) = default;
};

// Relative path (byte order) to the entry it comes from.
using PreviewOverrideMap = std::map<std::string, tasks::download::ZipEntry>;
// Relative (enabled) path to the SHA-1 and size the baseline records.
using BaselineHashes = std::map<std::string, FileKey>;

// SHA-1 over "olvex-preview", NUL, the path, NUL, the CRC-32 (4 bytes) and the size (8 bytes),
// both little-endian: content that differs from everything local.
std::string preview_placeholder_digest(std::string_view path, std::uint32_t crc32, std::uint64_t size);

struct LocalEntryDigest {
  std::string sha1;
  std::uint32_t crc32 = 0;
  friend bool operator==(const LocalEntryDigest&, const LocalEntryDigest&) = default;
};

// The SHA-1 and CRC-32 of the file at `local` (links followed) when it is a regular file of the
// entry's size; none when it is missing, of another kind or size, or cannot be read. Blocking.
std::optional<LocalEntryDigest> local_entry_digest(const tasks::download::ZipEntry& entry,
                                                   const std::filesystem::path& local);

// One row per override entry, in map order. Blocking: reads local files and base copies.
std::vector<OverrideHash> resolve_override_hashes(const std::filesystem::path& instance_dir,
                                                  const PreviewOverrideMap& overrides, const BaselineHashes& baseline);

// The entries below the override folders, a later folder (and a later entry) winning for one
// path; directories and the launcher's own files are left out. Fails with the path check's text
// naming `pack_format` for an unsafe path and with "Modpack symlinks are not supported" for a
// Unix link.
utils::Result<PreviewOverrideMap, std::string> preview_override_map(const tasks::download::ZipListing& listing,
                                                                    const std::vector<std::string>& override_folders,
                                                                    std::string_view version_name,
                                                                    std::string_view pack_format);

// The baseline files that record a SHA-1.
BaselineHashes baseline_hashes(const ModpackBaseline& baseline);

// The target modpack of the archive: `downloads` (what the manifest names, with its override
// folders) and the override entries of `listing`, Read rows hashed through `source` one after the
// other, merged by collect_source_files and checked as any remote modpack. Fails with an error
// text.
boost::asio::awaitable<utils::Result<StoredRemoteModpack, std::string>> hash_preview_overrides(
    sources::ArchiveListing downloads, const tasks::download::ZipListing& listing,
    const tasks::download::RangeSource& source, std::filesystem::path instance_dir, std::string version_name,
    const ModpackBaseline& baseline, sources::SourceTarget target);

struct PreviewPlan {
  // Sealed with its plan hash.
  CompletedPlan plan;
  // As last changed: the entries read during planning carry their exact SHA-1.
  StoredRemoteModpack target;
  std::optional<LoaderChange> loader_change;
};

// Plans `target` (already fitted to the optional choice) the way a full download would, reading
// conflicting text entries through `source` in at most kPreviewPassLimit passes. Fails with
// "MODPACK_UPDATE_REMOTE_INVALID" for a release that needs a reinstall, a text entry that is not
// a listed entry, or a ninth pass; "MODPACK_UPDATE_BOTH_VARIANTS" for files on disk under both
// names; otherwise the builder's or the reader's text.
boost::asio::awaitable<utils::Result<PreviewPlan, std::string>> preview_update_plan(
    StoredRemoteModpack target, std::filesystem::path instance_dir, const ModpackBaseline& baseline,
    const tasks::download::ZipListing& listing, const tasks::download::RangeSource& source);

// The downloads a pack manifest names, with the line checked against the instance's origin.
// The platform half installs it as managed state at set-up.
struct PreviewDownloadLister {
  std::function<boost::asio::awaitable<utils::Result<sources::ArchiveListing, utils::OlvexError>>(
      shell::AppHandle app, const helpers::modpack::ModpackManifest& manifest, std::filesystem::path instance_dir,
      InstanceOrigin origin)>
      list;
};

inline constexpr std::string_view kNoPreviewDownloadLister = "modpack previews cannot list downloads: no lister is installed";

// Through the installed lister; its error text unchanged.
boost::asio::awaitable<utils::Result<sources::ArchiveListing, std::string>> list_preview_downloads(
    shell::AppHandle app, const helpers::modpack::ModpackManifest& manifest, std::filesystem::path instance_dir,
    InstanceOrigin origin);

// What the apply check knows when the plan the user confirmed may have come from a preview.
struct PreviewCheckInput {
  std::string confirmed_plan_hash;
  // The plan built from the downloaded archive, and its loader change.
  CompletedPlan full_plan;
  std::optional<LoaderChange> full_loader_change;
  std::filesystem::path archive;
  std::filesystem::path instance_dir;
  std::string version_name;
  InstanceOrigin origin;
  ModpackBaseline baseline;
  std::vector<std::string> optional_choice;
  sources::SourceTarget target;
};

enum class PreviewVerdict { Consistent, Stale };

// Rebuilds the preview from the downloaded archive, with every entry read from the file, and
// holds it against the confirmed hash and the full plan's summary lines. Every reason for Stale
// is logged at Info; the caller then drops the plan cache and refuses the apply.
boost::asio::awaitable<PreviewVerdict> check_preview_plan(shell::AppHandle app, PreviewCheckInput input);

// Where the preview's summary lines first differ from the full plan's: "preview `{}` vs full
// `{}`", or "{} vs {} lines" (preview first) when one list is a prefix of the other; none when
// they are equal.
std::optional<std::string> summary_difference(const std::vector<std::string>& preview,
                                              const std::vector<std::string>& full);

}  // namespace olvex::instance::modpack_update
