/*
 * Moves the blocking file work around stored plans onto the blocking pool. Each coroutine packs
 * its arguments into a closure that owns them, so the work does not lean on the caller's frame,
 * and then awaits its end. Reading the cache and taking the fingerprint pass a failure on; storing
 * and clearing do not, so a plan survives a failed write.
 */
#include "instance/modpack_update/jobs/prepare_plan_cache.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/text_baselines.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using utils::fail;

std::vector<std::string> plan_dependency_paths(const ModpackBaseline& baseline, const StoredRemoteModpack& target) {
  std::vector<std::string> paths;
  // An upper bound: all rules are counted, though only file rules add a path.
  paths.reserve(baseline.files.size() + target.files.size() + target.rules.size());
  for (const BaselineFile& file : baseline.files) paths.push_back(file.path);
  for (const StoredRemoteFile& file : target.files) paths.push_back(file.path);
  for (const RemoteRule& rule : target.rules) {
    if (rule.kind == RuleKind::File) paths.push_back(rule.path);
  }
  // unique drops only equal neighbours, so the sort must come first: baseline a, b with target b,
  // c gives a, b, b, c and then a, b, c. The result does not depend on the order of the inputs.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

void remove_planning_leftovers(const fs::path& instance_dir) {
  const fs::path workspace = work_file_path(instance_dir, "");
  std::error_code ignored;
  fs::remove_all(workspace / kRemotePreviewFolder, ignored);
  // The constructor sets `ignored` anew, so a failed removal above does not end the clean-up here,
  // only a folder that cannot be opened.
  fs::directory_iterator entries(workspace, ignored);
  if (ignored) return;
  std::vector<fs::path> leftovers;
  for (const fs::directory_entry& entry : entries) {
    // Matches are collected first and removed after the walk, because it is unspecified whether a
    // directory iterator notices entries deleted while it runs.
    if (entry.path().filename().string().starts_with(kBaseRecoveryFolderPrefix)) leftovers.push_back(entry.path());
  }
  for (const fs::path& leftover : leftovers) fs::remove_all(leftover, ignored);
}

asio::awaitable<utils::Result<std::optional<UpdatePlan>, std::string>> prepare_cached_plan(fs::path instance_dir,
                                                                                 PlanCacheKey key) {
  auto job = [dir = std::move(instance_dir), key = std::move(key)] { return reusable_cached_plan(dir, key); };
  auto checked = co_await runtime::run_blocking(std::move(job));
  if (!checked) co_return fail(std::move(checked).error().to_string());
  // The optional inside may be empty: the check worked, but there is no stored plan to reuse.
  co_return std::move(*checked);
}

asio::awaitable<utils::Result<std::string, std::string>> prepare_fingerprint(fs::path instance_dir,
                                                                       std::vector<std::string> paths) {
  auto job = [dir = std::move(instance_dir), paths = std::move(paths)] { return local_files_fingerprint(dir, paths); };
  auto taken = co_await runtime::run_blocking(std::move(job));
  if (!taken) co_return fail(std::move(taken).error().to_string());
  co_return std::move(*taken);
}

asio::awaitable<void> prepare_store_plan(fs::path instance_dir, PlanCache cache) {
  auto job = [dir = std::move(instance_dir), cache = std::move(cache)] { return write_plan_cache(dir, cache); };
  auto written = co_await runtime::spawn_blocking(std::move(job));
  // The writer warns of its own failures; a lost job is the only one left to tell.
  if (!written) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot write modpack plan cache: {}",
                   runtime::olvex_message(written.error()));
  }
}

asio::awaitable<void> prepare_clear_leftovers(fs::path instance_dir) {
  // The outcome of this job is dropped, so a lost clean-up does not hold up the planning.
  auto job = [dir = std::move(instance_dir)] {
    remove_planning_leftovers(dir);
    return true;
  };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

}  // namespace olvex::instance::modpack_update
