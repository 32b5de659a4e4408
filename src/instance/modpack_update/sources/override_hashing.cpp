/*
 * Lists the files under a modpack archive's override folders and hashes each one. The listing
 * reads all entry names first, then walks them once per folder into a map keyed by instance path,
 * where a later match replaces an earlier one. Hashing starts only when the listing has succeeded,
 * so replaced entries are never hashed. The archive is opened once and its handle serves both
 * steps, because the entry indexes found by the first are used by the second. The awaitable form
 * runs all of this as one pool job.
 */
#include "instance/modpack_update/sources/override_hashing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "instance/helpers/modpack/export_selection.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/file_fault.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/zip/zip_reader.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::modpack_update::sources {

namespace {

using utils::fail;
using utils::OlvexError;

// For entries made on Unix, the upper 16 bits of the attributes hold the file mode, and the mask
// keeps its type: mode 0120777 gives 0120000, a symbolic link. Zero means the type is not known,
// and the listing then takes the entry as an ordinary file.
std::uint32_t unix_file_type(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0;
  if (system != ZIP_OPSYS_UNIX) return 0;
  return (attributes >> 16) & 0170000;
}

utils::Result<void, OlvexError> check_readable_file(const std::filesystem::path& path) {
  auto checked = utils::zip::check_archive_file(path);
  if (!checked) return fail(OlvexError(std::move(checked).error()));
  return {};
}

// The entry is fed to the hash piece by piece as it is read. The size in the key is the one
// reported by that same read. A read failure is worded with the archive's path.
utils::Result<FileKey, OlvexError> hash_archive_entry(zip_t* archive, const std::filesystem::path& path,
                                                      zip_uint64_t index) {
  utils::Sha1Stream sha1;
  auto size = utils::zip::stream_entry(archive, index, [&](std::string_view bytes) { sha1.update(bytes); });
  if (!size) {
    const utils::IoError error =
        utils::wrap_file_fault(utils::IoError::custom(utils::IoErrorKind::Other, std::move(size).error()), path);
    return fail(OlvexError(error.to_string()));
  }
  return FileKey{sha1.finish_hex(), *size};
}

}  // namespace

utils::Result<OverrideEntries, OlvexError> read_archive_entries_blocking(zip_t* archive,
                                                                         const std::vector<std::string>& override_folders,
                                                                         std::string_view version_name,
                                                                         std::string_view pack_format) {
  // Names decoded once: every folder walks the same list.
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // Position i in this list must stay the archive index i, since it is later used for the
  // attributes and the hashing. So a bad entry fails the listing instead of being skipped, even
  // when it lies outside every override folder.
  std::vector<std::string> names;
  // The count can be negative on error, and casting that to an unsigned size would ask for a huge
  // reserve.
  names.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    if (auto opens = utils::zip::check_entry_opens(archive, index); !opens) return fail(OlvexError(std::move(opens).error()));
    auto name = utils::zip::entry_name(archive, index);
    if (!name) return fail(OlvexError(std::move(name).error()));
    names.push_back(std::move(name).value());
  }

  OverrideEntries entries;
  for (const std::string& folder : override_folders) {
    std::string prefix = folder;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // The prefix ends in exactly one "/", so "overrides" and "overrides//" mean the same and
    // "overrides-old/a" does not match.
    prefix.push_back('/');
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
      if (name.ends_with('/') || name.ends_with('\\')) continue;
      std::string relative = name.substr(prefix.size());
      // The path and link checks come before the launcher's own files are left out, so an unsafe
      // path or a link fails the listing even under such a name.
      if (auto safe = utils::sanitize_pack_path(pack_format, relative); !safe) {
        return fail(OlvexError(std::move(safe).error()));
      }
      const std::uint32_t type = unix_file_type(archive, i);
      if (type == 0120000) return fail(OlvexError("Modpack symlinks are not supported"));
      if (helpers::modpack::is_launcher_managed_file(relative, version_name)) continue;
      // Other types that hold the link bits (0o160000) are no files either.
      if ((type & 0120000) == 0120000) continue;
      // With "overrides/a.txt" at index 3, "client-overrides/a.txt" at 7 and the folders in that
      // order, "a.txt" ends up with index 7.
      entries.insert_or_assign(std::move(relative), OverrideEntry{name, static_cast<zip_uint64_t>(i)});
    }
  }
  return entries;
}

utils::Result<std::vector<StoredRemoteFile>, OlvexError> hash_archive_overrides_blocking(
    const std::filesystem::path& archive_path, const std::vector<std::string>& override_folders,
    std::string_view version_name, std::string_view pack_format) {
  OLVEX_CHECK(check_readable_file(archive_path));
  auto opened = utils::open_zip_archive(archive_path);
  if (!opened) return fail(OlvexError(std::move(opened).error()));
  OLVEX_TRY(const OverrideEntries entries, read_archive_entries_blocking(opened->get(), override_folders, version_name, pack_format));
  std::vector<StoredRemoteFile> files;
  files.reserve(entries.size());
  for (const auto& [relative, entry] : entries) {
    // Reading by index gets exactly the entry the listing chose, even when the archive repeats a
    // name. One failure ends the whole run.
    OLVEX_TRY(FileKey key, hash_archive_entry(opened->get(), archive_path, entry.index));
    StoredRemoteFile file;
    file.path = relative;
    file.key = std::move(key);
    file.source.value = StoredFileSource::ArchiveEntry{archive_path, entry.entry};
    files.push_back(std::move(file));
  }
  return files;
}

boost::asio::awaitable<utils::Result<std::vector<StoredRemoteFile>, OlvexError>> hash_archive_overrides(
    std::filesystem::path archive, std::vector<std::string> override_folders, std::string version_name,
    std::string pack_format) {
  // Taken before the job is handed over, so the logged time includes any wait for a pool thread.
  const auto started = std::chrono::steady_clock::now();
  auto job = [archive = std::move(archive), folders = std::move(override_folders), name = std::move(version_name),
              format = std::move(pack_format)] { return hash_archive_overrides_blocking(archive, folders, name, format); };
  auto done = co_await runtime::run_blocking(std::move(job));
  // Hashing errors and the pool's own failure both arrive here and leave without a log line.
  if (!done) co_return fail(std::move(done).error());
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  OLVEX_LOG_INFO(kSourcesLogTarget, "modpack archive overrides: {} files hashed elapsed_ms={}", done->size(), elapsed);
  co_return std::move(*done);
}

}  // namespace olvex::instance::modpack_update::sources
