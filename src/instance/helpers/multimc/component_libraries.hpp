#pragma once
// Turning the loose library entries of component patches into libraries of the version file:
// rules applied for this system, a safe path under the libraries folder and a download URL
// that is http or https without credentials, or a file that the pack carries itself, stored
// under "olvex-local/<sha1>/" in the libraries folder. Messages of this file carry the
// "MultiMC: " prefix; texts of the JSON reader, the URL parser, the expression library and file
// errors pass through as they are.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/version/downloads.hpp"
#include "instance/version/libraries.hpp"
#include "platform/platform_profile.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::multimc {

// The pack's files unpacked on disk, by their path inside the pack.
struct PackFileSource {
  std::map<std::string, std::filesystem::path, std::less<>> files;

  // Every listed pack path joined under `dir`.
  static PackFileSource under(const std::filesystem::path& dir, const std::vector<std::string>& paths);
  // Only the listing counts: the disk is not consulted.
  bool exists(std::string_view path) const { return files.find(path) != files.end(); }
};

using modpack::LocalLibrary;

inline constexpr std::uint64_t kPackLibraryLimit = 256ull * 1024 * 1024;
inline constexpr std::string_view kMultiMcPrefix = "MultiMC: ";

// What the rules of library entries are matched against.
struct LibraryTarget {
  platform::PlatformProfile profile;
  // The system's version as dotted numbers, searched by an "os" "version" pattern.
  std::string os_version;
  // Base of entries without "url"; ends in "/".
  std::string default_base_url = utils::addresses::endpoints().mojang_libraries + "/";
};

// The whole file, read only when the pack lists it and it is at most `limit` bytes.
utils::Result<std::string, std::string> check_pack_file_size(const PackFileSource& pack, std::string_view path,
                                                             std::uint64_t limit);

// Fills an empty path with `default_path` and an empty URL with the base and that path, then
// checks both.
utils::Result<void, std::string> check_artifact_url(version::DownloadsArtifact& artifact, std::string_view default_path,
                                                    std::string_view base_url);

// The resolved library, none when its rules or natives leave it out on this system, or the
// error. A local library is stored and appended to `locals` unless that pair is there already.
utils::Result<std::optional<version::LibrariesValue>, std::string> merge_multimc_libraries(
    const json::Value& entry, const PackFileSource& pack, const std::filesystem::path& libraries_dir,
    std::vector<LocalLibrary>& locals, const LibraryTarget& target, utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::multimc
