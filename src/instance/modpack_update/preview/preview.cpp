/*
 * Turns the listing of a remote archive into the target modpack of a preview while reading as
 * little of the archive as it can. hash_preview_overrides drives the work: it picks the override
 * entries, compares them with local files on the blocking pool, reads the undecided ones by range,
 * then merges the rows with the listed downloads. Size and CRC-32 tie local bytes to an entry,
 * because a zip listing carries both but no SHA-1. Each row has to have its digest before it
 * becomes a target file.
 */
#include "instance/modpack_update/preview/preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "instance/helpers/modpack/export_selection.hpp"
#include "instance/modpack_update/sources/remote_modpack_check.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/download/zip_entry_reader.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/unique_fd.hpp"
#include "utils/zip/crc32.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using tasks::download::ZipEntry;
using tasks::download::ZipListing;
using utils::fail;

namespace {

// Kept in lower case: ends_with_disabled folds only the path's side of the comparison.
constexpr std::string_view kDisabledSuffix = ".disabled";
constexpr std::size_t kLocalReadBlock = 65'536;
constexpr std::uint16_t kUnixHost = 3;
// The POSIX file type bits in octal, written out because they are read from the archive and not
// from the local system.
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kSymlinkType = 0120000;

// Folds ASCII letters only, so "a.jar.DISABLED" counts as disabled whatever the locale.
bool ends_with_disabled(std::string_view path) {
  if (path.size() < kDisabledSuffix.size()) return false;
  const std::string_view tail = path.substr(path.size() - kDisabledSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kDisabledSuffix[i]) return false;
  }
  return true;
}

// The high byte of made_by names the host system, and only for Unix do the upper 16 bits of the
// attributes hold a file mode. Attributes of 0xA1FF0000 give the mode 0120777, which the mask cuts
// to 0120000, a link. Other hosts yield 0, which equals no file type tested here.
std::uint32_t unix_file_type(const ZipEntry& entry) {
  if ((entry.made_by >> 8) != kUnixHost) return 0;
  return (entry.external_attributes >> 16) & kFileTypeMask;
}

// Shifting instead of copying memory gives the same bytes on every machine: 0x0102 in 4 bytes
// becomes 02 01 00 00.
void append_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

using FileHandle = utils::UniqueFd;

// The base copy stands for the entry when its bytes have the entry's length and CRC-32; a copy
// that cannot be read counts as missing.
bool base_copy_matches(const fs::path& instance_dir, const std::string& sha1, const ZipEntry& entry) {
  auto copy = read_base_copy(instance_dir, sha1);
  if (!copy || !*copy) return false;
  const std::string& bytes = **copy;
  if (bytes.size() != entry.size) return false;
  return utils::zip::crc32_update(0, bytes.data(), bytes.size()) == entry.crc32;
}

// Tries the evidence in order of cost: the local files, then the base copy, and a range read only
// as the last resort. The row starts as Placeholder, so the returns that keep that state only fill
// in the digest.
OverrideHash resolve_one(const fs::path& instance_dir, const std::string& path, const ZipEntry& entry,
                         const BaselineHashes& baseline) {
  OverrideHash row{path, entry, OverrideHashState::Placeholder, {}, entry.size};
  // The baseline is keyed by enabled paths, and the player may have switched the file either way.
  // An entry "mods/a.jar.disabled" is therefore looked for on disk as "mods/a.jar" and as
  // "mods/a.jar.disabled".
  const std::string enabled =
      ends_with_disabled(path) ? path.substr(0, path.size() - kDisabledSuffix.size()) : path;
  std::vector<LocalEntryDigest> local;
  for (const std::string& candidate : {enabled, enabled + std::string(kDisabledSuffix)}) {
    if (auto digest = local_entry_digest(entry, instance_dir / fs::path(candidate))) local.push_back(std::move(*digest));
  }
  for (const LocalEntryDigest& digest : local) {
    // The sizes already agree, since local_entry_digest returns nothing otherwise, so the CRC-32
    // alone decides here.
    if (digest.crc32 == entry.crc32) {
      row.state = OverrideHashState::Known;
      row.sha1 = digest.sha1;
      return row;
    }
  }
  const auto recorded = baseline.find(enabled);
  // Another size proves that the entry is not the recorded content, and without a record there is
  // no installed version to compare with. Either way the exact digest is not worth a read.
  if (recorded == baseline.end() || recorded->second.size != entry.size) {
    row.sha1 = preview_placeholder_digest(path, entry.crc32, entry.size);
    return row;
  }
  const std::string& base_sha1 = recorded->second.sha1;
  if (base_copy_matches(instance_dir, base_sha1, entry)) {
    row.state = OverrideHashState::Known;
    row.sha1 = base_sha1;
    return row;
  }
  // The entry differs from every local candidate. When one of them is the installed file, the
  // plan only needs to know that the release changed it; otherwise the exact digest decides
  // whether the release matches the installed version.
  for (const LocalEntryDigest& digest : local) {
    if (digest.sha1 == base_sha1) {
      row.sha1 = preview_placeholder_digest(path, entry.crc32, entry.size);
      return row;
    }
  }
  // Reached when the entry has the recorded size but nothing local settles it, for example when
  // the player edited the file and its base copy is gone. The digest stays empty until
  // hash_preview_overrides fills it.
  row.state = OverrideHashState::Read;
  return row;
}

StoredRemoteFile target_file(const OverrideHash& row) {
  StoredRemoteFile file;
  file.path = row.path;
  file.key = FileKey{row.sha1, row.size};
  // The flag tells whether the digest is the entry's real SHA-1. It is true for Read rows too, so
  // this must run only after they have been read.
  file.source.value = StoredFileSource::Listed{row.entry.name, row.state != OverrideHashState::Placeholder};
  return file;
}

}  // namespace

// The value depends on nothing but the entry's path, CRC-32 and size, so rebuilding the preview
// from the same archive gives the same digest. With the path included, equal content at two paths
// gets two different digests.
std::string preview_placeholder_digest(std::string_view path, std::uint32_t crc32, std::uint64_t size) {
  std::string bytes = "olvex-preview";
  bytes.push_back('\0');
  bytes.append(path);
  bytes.push_back('\0');
  append_le(bytes, crc32, 4);
  append_le(bytes, size, 8);
  utils::Sha1Stream digest;
  digest.update(bytes);
  return digest.finish_hex();
}

std::optional<LocalEntryDigest> local_entry_digest(const ZipEntry& entry, const fs::path& local) {
  struct stat info {};
  if (::stat(local.c_str(), &info) != 0) return std::nullopt;
  // Comparing the size first spares reading and hashing a file that cannot match.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != entry.size) return std::nullopt;
  const FileHandle file(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  utils::Sha1Stream sha1;
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  std::array<char, kLocalReadBlock> block{};
  for (;;) {
    const ssize_t got = ::read(file.get(), block.data(), block.size());
    if (got < 0) {
      // A read interrupted by a signal is tried again; any other error makes the file count as
      // absent.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    // Both digests are fed from the same block, so they describe the same bytes even if the file
    // is being written meanwhile.
    sha1.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
    crc = utils::zip::crc32_update(crc, block.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  // A file that changed its length while it was read matches nothing.
  if (total != entry.size) return std::nullopt;
  return LocalEntryDigest{sha1.finish_hex(), crc};
}

std::vector<OverrideHash> resolve_override_hashes(const fs::path& instance_dir, const PreviewOverrideMap& overrides,
                                                  const BaselineHashes& baseline) {
  std::vector<OverrideHash> rows;
  rows.reserve(overrides.size());
  for (const auto& [path, entry] : overrides) rows.push_back(resolve_one(instance_dir, path, entry, baseline));
  return rows;
}

utils::Result<PreviewOverrideMap, std::string> preview_override_map(const ZipListing& listing,
                                                                    const std::vector<std::string>& override_folders,
                                                                    std::string_view version_name,
                                                                    std::string_view pack_format) {
  PreviewOverrideMap map;
  for (const std::string& folder : override_folders) {
    std::string prefix = folder;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // Exactly one slash ends the prefix, however the folder was written. Without it "overrides"
    // would also take in "overrides-extra/a.txt".
    prefix.push_back('/');
    for (const ZipEntry& entry : listing.entries) {
      const std::string& name = entry.name;
      if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
      if (name.ends_with('/') || name.ends_with('\\')) continue;
      std::string relative = name.substr(prefix.size());
      // The path and link checks come before the launcher's own files are skipped, so a bad entry
      // fails the whole map even if it would have been left out.
      if (auto safe = utils::sanitize_pack_path(pack_format, relative); !safe) return fail(std::move(safe).error());
      const std::uint32_t type = unix_file_type(entry);
      if (type == kSymlinkType) return fail(std::string("Modpack symlinks are not supported"));
      if (helpers::modpack::is_launcher_managed_file(relative, version_name)) continue;
      // As the full listing does: other types that hold the link bits are no files either.
      if ((type & kSymlinkType) == kSymlinkType) continue;
      // Replaces an entry already stored under this path, which is what lets the later folder win;
      // a plain insert would keep the first.
      map.insert_or_assign(std::move(relative), entry);
    }
  }
  return map;
}

BaselineHashes baseline_hashes(const ModpackBaseline& baseline) {
  BaselineHashes out;
  for (const BaselineFile& file : baseline.files) {
    // A file without a SHA-1 is left out, so resolve_one treats it as not recorded and never asks
    // for a read on its account.
    if (!file.sha1.empty()) out.insert_or_assign(file.path, FileKey{file.sha1, file.size});
  }
  return out;
}

// The listing, source and baseline are held by reference in a coroutine, so the caller must keep
// them alive until it has finished.
boost::asio::awaitable<utils::Result<StoredRemoteModpack, std::string>> hash_preview_overrides(
    sources::ArchiveListing downloads, const ZipListing& listing, const tasks::download::RangeSource& source,
    fs::path instance_dir, std::string version_name, const ModpackBaseline& baseline, sources::SourceTarget target) {
  auto overrides = preview_override_map(listing, downloads.override_folders, version_name, downloads.pack_format);
  if (!overrides) co_return fail(std::move(overrides).error());
  // The job owns its path, map and hashes, so the work on the pool does not reach into this
  // coroutine's data.
  auto job = [dir = instance_dir, map = std::move(overrides).value(), hashes = baseline_hashes(baseline)] {
    return resolve_override_hashes(dir, map, hashes);
  };
  auto resolved = co_await runtime::spawn_blocking(std::move(job));
  if (!resolved) co_return fail(runtime::olvex_message(resolved.error()));
  std::vector<OverrideHash> rows = std::move(resolved).value();

  std::size_t read = 0;
  // Only the rows left undecided cost a request, and a single failed read ends the whole preview.
  for (OverrideHash& row : rows) {
    if (row.state != OverrideHashState::Read) continue;
    auto sha1 = co_await tasks::download::range_zip_entry_sha1(source, listing, row.entry);
    if (!sha1) co_return fail(std::move(sha1).error());
    row.sha1 = std::move(sha1).value();
    ++read;
  }
  OLVEX_LOG_INFO(kPreviewLogTarget, "modpack preview overrides: {} entries, {} read for their hash", rows.size(), read);

  std::vector<StoredRemoteFile> files;
  files.reserve(rows.size());
  for (const OverrideHash& row : rows) files.push_back(target_file(row));
  // The downloads are moved only here because their override folders and pack format were needed
  // above. The check follows the merge so that it sees downloads and overrides together.
  StoredRemoteModpack remote = sources::collect_source_files(target, std::move(downloads), std::move(files));
  if (auto checked = sources::check_remote_modpack(remote, version_name); !checked) {
    co_return fail(std::move(checked).error().message);
  }
  co_return remote;
}

}  // namespace olvex::instance::modpack_update
