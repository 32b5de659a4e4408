/*
 * Gathers the helpers that loader code shares: merging libraries into a list, looking into ZIP
 * archives through libzip, finding a patch, naming an instance's files and building a download
 * with fallbacks. The archive readers go through one opener, which turns libzip's error codes into
 * either an I/O error or an invalid-archive error and hands back an owning handle. Archives are
 * opened read-only and discarded, never closed with a write. No state is kept between calls.
 */
#include "instance/helpers/loader/loader_common.hpp"

#include <zip.h>

#include <memory>
#include <system_error>

#include "instance/version/library_names.hpp"

namespace olvex::instance::helpers::loader {

namespace fs = std::filesystem;

void add_library_entry(std::vector<version::LibrariesValue>& libraries, std::string_view name,
                       const version::LibrariesValue* tbl) {
  // The entry is built in full before `libraries` is moved from, so `tbl` and `name` may point
  // into that same list.
  version::LibrariesValue entry;
  if (tbl != nullptr) entry = *tbl;
  entry.name = std::string(name);
  std::vector<version::LibrariesValue> added;
  added.push_back(std::move(entry));
  libraries = version::merge_libraries_keep_newest(std::move(libraries), std::move(added));
}

void add_library_entries(std::vector<version::LibrariesValue>& libraries, std::span<const std::string_view> names) {
  // The entries keep the order of `names`, and everything goes through a single merge, so the list
  // is walked once however many names there are.
  std::vector<version::LibrariesValue> added(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) added[i].name = std::string(names[i]);
  libraries = version::merge_libraries_keep_newest(std::move(libraries), std::move(added));
}

bool is_valid_zip_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // libzip takes a file of no bytes for an archive of no entries; no installer is empty.
  if (fs::file_size(path, ec) == 0 || ec) return false;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return false;
  zip_discard(archive);
  return true;
}

namespace {

// 64 << 20 is 67,108,864 bytes; an entry of exactly that size still passes, since both checks use
// "greater than".
constexpr zip_uint64_t kEntryLimit = zip_uint64_t{64} << 20;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

utils::Result<Archive, utils::ZipError> open_archive(const fs::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // `zip_open` gives only a code when it fails, so an error object is built from it to get the
    // text and the system errno. The text is copied into `text` before `zip_error_fini` frees what
    // it may point to.
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    const int system = zip_error_code_system(&detail);
    std::string text = zip_error_strerror(&detail);
    zip_error_fini(&detail);
    if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_NOENT) {
      // Some of these codes carry no errno, as when libzip itself reports a missing file; a 0
      // would read as success, so ENOENT stands in.
      return utils::fail(utils::ZipError::io_error(utils::IoError::from_errno(system != 0 ? system : ENOENT)));
    }
    return utils::fail(utils::ZipError::invalid_archive(std::move(text)));
  }
  return Archive(archive);
}

}  // namespace

utils::Result<std::string, utils::ZipError> read_zip_entry(const fs::path& path, std::string_view name) {
  auto archive = open_archive(path);
  if (!archive) return utils::fail(std::move(archive).error());
  // A `string_view` need not end in a null byte, which `zip_name_locate` requires. With flags 0
  // the match is exact, in case and in folder path.
  const std::string owned(name);
  const zip_int64_t index = zip_name_locate(archive->get(), owned.c_str(), 0);
  if (index < 0) return utils::fail(utils::ZipError::file_not_found());
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive->get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return utils::fail(utils::ZipError::invalid_archive(zip_strerror(archive->get())));
  }
  // Refuses an oversized entry before any of it is unpacked, but only when the archive states a
  // size; the loop below counts the real bytes for the other cases.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kEntryLimit) {
    return utils::fail(utils::ZipError::size_limit_exceeded(stat.size, kEntryLimit));
  }
  // Declared after `archive`, so it is destroyed first and the entry is closed while its archive
  // is still open.
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive->get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return utils::fail(utils::ZipError::invalid_archive(zip_strerror(archive->get())));
  std::string out;
  char buffer[16384];
  while (true) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    if (got < 0) return utils::fail(utils::ZipError::invalid_archive(zip_file_strerror(file.get())));
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
    // Checked after each block, so `out` can exceed the limit by at most one buffer of 16,384
    // bytes before the read fails. An entry of no bytes ends the loop at once and gives an empty
    // string, not an error.
    if (out.size() > kEntryLimit) return utils::fail(utils::ZipError::size_limit_exceeded(out.size(), kEntryLimit));
  }
  return out;
}

utils::Result<bool, utils::ZipError> zip_has_entry(const fs::path& path, std::string_view name) {
  auto archive = open_archive(path);
  if (!archive) return utils::fail(std::move(archive).error());
  const std::string owned(name);
  return zip_name_locate(archive->get(), owned.c_str(), 0) >= 0;
}

// The result points into `client.patches` and is good only while that vector lives and is not
// changed.
const version::McClientInfo* find_patch(const version::McClientInfo& client, std::string_view id) noexcept {
  for (const version::McClientInfo& patch : client.patches) {
    if (patch.id == id) return &patch;
  }
  return nullptr;
}

fs::path instance_version_json_path(const Instance& instance) {
  // The suffix is added to the text of the name, not set as a path extension, so a name such as
  // "1.20.1" gives "1.20.1.json" and keeps its last part.
  return instance.version_path / (instance.name + ".json");
}

fs::path instance_client_jar_path(const Instance& instance) { return instance.version_path / (instance.name + ".jar"); }

utils::Result<tasks::net::DownloadParam, std::string> download_from_sources(
    const utils::url::Url& url, std::span<const tasks::net::ResourceType> kinds,
    std::span<const tasks::net::SourceType> sources, fs::path dest, std::optional<std::string> sha1) {
  auto split = tasks::net::split_url_candidates(url, kinds, sources);
  if (!split) return utils::fail(std::move(split).error());
  tasks::net::DownloadParam param;
  param.src = std::move(split->primary);
  param.dest = std::move(dest);
  // An empty checksum is treated like a missing one, so `param.sha1` stays at its default and no
  // empty text is handed on as a hash.
  if (sha1 && !sha1->empty()) param.sha1 = std::move(sha1);
  param.transfer_options.fallback_sources = std::move(split->fallbacks);
  return param;
}

}  // namespace olvex::instance::helpers::loader
