#pragma once
// What every loader installer does alike: adding a library to a version JSON, checking that a
// downloaded installer is a readable archive, finding a loader's patch in a version JSON, and
// making the download of a file that several sources serve.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "instance/version/libraries.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"
#include "utils/zip_error.hpp"

namespace olvex::instance::helpers::loader {

// Patch ids and priorities of the loaders' entries in a version JSON's "patches".
inline constexpr std::string_view kForgePatchId = "forge";
inline constexpr std::string_view kNeoForgePatchId = "neoforge";
inline constexpr std::string_view kFabricPatchId = "fabric";
inline constexpr std::string_view kOptiFinePatchId = "optifine";
inline constexpr std::int64_t kLoaderPatchPriority = 30000;
inline constexpr std::int64_t kOptiFinePatchPriority = 10000;

// Adds the library `name` (a copy of `tbl` renamed, or a bare entry with only the name) so
// that each group:artifact[:classifier] appears once, in its newest version, at the place it
// first occurs.
void add_library_entry(std::vector<version::LibrariesValue>& libraries, std::string_view name,
                       const version::LibrariesValue* tbl = nullptr);
// The same for bare entries of each name in turn, in one merge: as many add_library_entry calls
// in that order would end the same, each going through the whole list again.
void add_library_entries(std::vector<version::LibrariesValue>& libraries, std::span<const std::string_view> names);

// Whether the file opens and reads as a ZIP archive (its central directory). A missing, empty
// or cut-off file is not one.
bool is_valid_zip_file(const std::filesystem::path& path);

// The whole entry `name` of the archive at `path` (at most 64 MiB): "specified file not found in
// archive" when it has none; the I/O or archive error otherwise.
utils::Result<std::string, utils::ZipError> read_zip_entry(const std::filesystem::path& path, std::string_view name);
// Whether the archive has the entry.
utils::Result<bool, utils::ZipError> zip_has_entry(const std::filesystem::path& path, std::string_view name);

// The first patch of the version JSON with that id, or null.
const version::McClientInfo* find_patch(const version::McClientInfo& client, std::string_view id) noexcept;

// "<versionPath>/<name>.json" and "<versionPath>/<name>.jar" of an instance.
std::filesystem::path instance_version_json_path(const Instance& instance);
std::filesystem::path instance_client_jar_path(const Instance& instance);

// A download of `url` to `dest` from every source of `sources` in that order (the URL moved
// onto each by the resource kinds, repeats dropped): the first as the source, the others as
// fallbacks, with the SHA-1 when given and not empty. Fails with the URL parser's text.
utils::Result<tasks::net::DownloadParam, std::string> download_from_sources(
    const utils::url::Url& url, std::span<const tasks::net::ResourceType> kinds,
    std::span<const tasks::net::SourceType> sources, std::filesystem::path dest,
    std::optional<std::string> sha1 = std::nullopt);

}  // namespace olvex::instance::helpers::loader
