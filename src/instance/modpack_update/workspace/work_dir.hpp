#pragma once
// Names in an instance's update work directory ".olvex-update" that the channel commands share,
// and the check every name from a record or a remote answer passes before it becomes a file
// name there. A key that fails the check names no file: a reader finds nothing and a writer
// stores nothing.

#include <filesystem>
#include <optional>
#include <string_view>

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kLocalTargetFileName = "local-target.json";
inline constexpr std::string_view kPlanCacheFileName = "plan-cache.json";

// One plain file-name component: not empty, no NUL, "/" or "\", not "." or "..", and nothing
// else the path guard refuses in a single component (drive colons, device names, a trailing dot
// or space), so that the same record names the same file on every system.
bool is_file_key(std::string_view key) noexcept;
// 40 lower-case hexadecimal characters.
bool is_sha1_key(std::string_view key) noexcept;

// "<instance>/.olvex-update/<name>"; path arithmetic only.
std::filesystem::path work_file_path(const std::filesystem::path& instance_dir, std::string_view name);

// "<instance>/.olvex-update/remote/<sha1>.zip" for a SHA-1 key, else nothing.
std::optional<std::filesystem::path> remote_archive_path(const std::filesystem::path& instance_dir,
                                                         std::string_view sha1);

// Deletes "plan-cache.json"; every failure, a missing file included, is ignored: a stale plan
// cache is refused by its own checks when it is read.
void remove_plan_cache(const std::filesystem::path& instance_dir);

}  // namespace olvex::instance::modpack_update
