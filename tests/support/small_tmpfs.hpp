#pragma once
// A real small disk for tests that must see a full file system: a tmpfs of a few KiB mounted
// in a user and mount namespace of its own (`unshare -rm`), so no privilege is needed and the
// mount vanishes with the child. A program runs inside with the tmpfs at a folder; the tmpfs is
// seeded from a folder first and copied out to another when the program ends, since nothing
// outside the namespace can see it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace olvex::test {

// Why a small tmpfs cannot be mounted here (no unshare, user namespaces disabled); nothing
// when it can.
std::optional<std::string> small_tmpfs_unavailable();

// The command line that runs `program` (argv, a path first) with a tmpfs of `size_kib` KiB at
// `mount_point` (an existing empty folder), filled first from `seed`'s content and copied out
// into `out` afterwards (both existing folders). The child's exit code is the program's; 90
// to 92 mean that the mount or a copy failed.
std::vector<std::string> in_small_tmpfs(const std::filesystem::path& mount_point, unsigned size_kib,
                                        const std::filesystem::path& seed, const std::filesystem::path& out,
                                        const std::vector<std::string>& program);

}  // namespace olvex::test
