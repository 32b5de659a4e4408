#pragma once
// The commit of the crash tests' update (update_fixture.hpp): its CommitInput, with the new
// files coming from cached copies on this machine or from a loopback fake, and a run of the
// commit to its end on a runtime of its own.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_update::reliability {

inline constexpr const char* kPlanHash = "plan-v2";

// Where the fetched files come from: a folder of cached copies, or a fake serving each under
// "<base_url>/files/<sha1>".
struct FetchSource {
  std::optional<std::filesystem::path> cache_dir;
  std::optional<std::string> base_url;
};

// The bytes of every file the commit fetches, by SHA-1.
std::map<std::string, std::string> fetched_blobs();
// Writes the cached copies the cached sources name into `cache_dir` (created).
void lay_fetch_cache(const std::filesystem::path& cache_dir);

apply::CommitInput fixture_commit_input(const std::filesystem::path& instance_dir, const FetchSource& source);

}  // namespace olvex::instance::modpack_update::reliability
