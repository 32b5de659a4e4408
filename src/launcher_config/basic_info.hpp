#pragma once
// BasicInfo ("basicInfo"): facts about the running launcher. What a stored file holds here is
// only the last run's state; every start (and every restore) replaces the whole section with
// collect_basic_info before anything reads it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_profile.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::launcher_config {

struct BasicInfo {
  std::string launcher_version = "dev";
  std::string platform;
  std::string arch;
  std::string os_type;
  std::string platform_version;
  std::string exe_sha256;
  bool is_portable = false;
  bool is_exe_path_available = true;
  bool is_china_mainland_ip = false;
  friend bool operator==(const BasicInfo&, const BasicInfo&) = default;
};
OLVEX_RECORD_DECLARE(BasicInfo)

// What collect_basic_info looks at; the running launcher fills it from its own process, tests
// give fixed values (the Windows profile and Windows paths included).
struct BasicInfoSources {
  platform::PlatformProfile profile;
  // The application's version text; "0.0.0" or empty stands for an unversioned build.
  std::string app_version;
  // The operating system's version as text ("Unknown" when it does not tell).
  std::string platform_version;
  std::filesystem::path exe_path;
  bool is_portable = false;
  // The system's temporary folder; none when it cannot be resolved.
  std::optional<std::filesystem::path> temp_dir;
  // The application's cache folder, where the executable's digest is kept between starts;
  // none: the digest is computed at every start.
  std::optional<std::filesystem::path> cache_dir;
};

// The launcher version that stands in for an unversioned build.
inline constexpr std::string_view kFallbackLauncherVersion = "0.5.4";

BasicInfo collect_basic_info(const BasicInfoSources& sources);

// SHA-256 of the file in 8 KiB reads, as 64 lowercase hex digits; empty when it cannot be
// opened or read.
std::string file_sha256_hex(const std::filesystem::path& path);

// The digests of executables already read, one line each, in the cache folder: a start reads a
// few hundred bytes instead of the whole executable.
inline constexpr std::string_view kExeDigestCacheName = "exe_sha256.txt";
// The executables the file remembers (a release and a development build side by side).
inline constexpr std::size_t kExeDigestCacheEntries = 8;

// file_sha256_hex of `path`, taken from the digest file in `cache_dir` when it holds the digest
// of this file as it is now: same device, inode, size, modification and change time. Otherwise
// the file is read and, when it did not change while it was read and its last change is old
// enough for any later one to show in its times, its digest is kept in the digest file (newest
// first, at most kExeDigestCacheEntries). A digest file that cannot be read or written only
// costs the reading of the executable.
std::string cached_file_sha256_hex(const std::filesystem::path& path, const std::filesystem::path& cache_dir);

// False when the executable sits somewhere that looks temporary: under the temporary folder,
// in a folder named temp, cache, caches or .cache (any case, the whole folder name), or in a
// browser cache or recycle-bin folder. Folder names are framed by the profile's separator.
bool is_exe_path_available(const std::string& exe_path, const platform::PlatformProfile& profile,
                           const std::optional<std::filesystem::path>& temp_dir);

}  // namespace olvex::launcher_config
