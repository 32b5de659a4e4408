/*
 * Keeps the last finished update plan as a JSON record and hands it back only while its inputs are
 * unchanged. Writing stamps the schema, encodes the record and swaps it in through a temporary
 * file beside the target. Reading treats a file that is missing, damaged or of another schema as
 * no cache at all. Reuse builds on reading: it compares the caller's key with the record, then
 * takes the fingerprint of the recorded paths again. The baseline hash in the record and in the
 * key must both come from the hash function here, since they are compared as plain strings.
 */
#include "instance/modpack_update/plan/plan_cache.hpp"

#include <cerrno>
#include <string_view>
#include <utility>

#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_fault.hpp"
#include "utils/logging/logger.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update {

// A record that lacks a Required key fails to decode and so counts as no cache, while a missing
// Defaulted one is accepted. Making a new field Required therefore discards caches written before
// it, at the cost of planning once more.
OLVEX_RECORD_DEFINE(PlanCache, "PlanCache", Lenient, field("schema", &PlanCache::schema, Required),
                    field("toVersionId", &PlanCache::to_version_id, Required),
                    field("fromVersionId", &PlanCache::from_version_id, Required),
                    field("baselineSha1", &PlanCache::baseline_sha1, Required),
                    field("paths", &PlanCache::paths, Required),
                    field("fingerprint", &PlanCache::fingerprint, Required),
                    field("optionalChoice", &PlanCache::optional_choice, Defaulted),
                    field("plan", &PlanCache::plan, Required),
                    field("diffSources", &PlanCache::diff_sources, Defaulted));

namespace {

namespace fs = std::filesystem;
using utils::IoError;


fs::path plan_cache_path(const fs::path& instance_dir) {
  return modpack_update::work_file_path(instance_dir, modpack_update::kPlanCacheFileName);
}

// "plan-cache.json" with its extension "json" replaced by "json.tmp".
fs::path temporary_path(const fs::path& target) {
  // The temporary file lies in the target's own folder, so the rename stays on one file system,
  // which it needs to replace the target in one step.
  fs::path temporary = target;
  temporary.replace_extension(".json.tmp");
  return temporary;
}

utils::Result<void, IoError> write_whole(int fd, std::string_view bytes, utils::FileOps& ops) {
  // One write may take fewer bytes than offered: if 4 of 10 are written, the next round offers the
  // remaining 6. Empty input succeeds without a write.
  while (!bytes.empty()) {
    OLVEX_TRY(const std::size_t written, ops.write(fd, bytes));
    // A write that makes no progress ends in an error; otherwise the loop would never finish.
    if (written == 0) return utils::fail(IoError::custom(utils::IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage)));
    bytes.remove_prefix(written);
  }
  return {};
}

// The temporary file is created afresh (a leftover of an earlier failed write is removed
// first), flushed and closed before the rename; on failure it is removed again.
utils::Result<void, IoError> replace_through_temporary(const fs::path& target, std::string_view bytes,
                                                       const fs::path& instance_dir, utils::FileOps& ops) {
  const fs::path temporary = temporary_path(target);
  // NotFound is the usual case, as no leftover exists. Any other failure stops here, before the
  // old cache is touched.
  if (auto removed = ops.remove(temporary); !removed && removed.error().kind() != utils::IoErrorKind::NotFound) {
    return utils::fail(utils::wrap_file_fault(std::move(removed).error(), temporary, instance_dir));
  }
  auto fd = ops.create_new(temporary, 0644);
  if (!fd) return utils::fail(utils::wrap_file_fault(std::move(fd).error(), temporary, instance_dir));
  auto written = write_whole(*fd, bytes, ops);
  // The bytes are flushed before the rename, so that a crash cannot leave the final name on a file
  // whose content never reached the disk.
  if (written) written = ops.sync(*fd);
  // Closing happens whether or not the write succeeded, so the descriptor is not leaked. Its error
  // counts only when nothing failed earlier, which keeps the first cause as the one reported.
  auto closed = ops.close(*fd);
  if (written && !closed) written = std::move(closed);
  if (written) written = ops.rename(temporary, target);
  if (!written) {
    (void)ops.remove(temporary);
    return utils::fail(utils::wrap_file_fault(std::move(written).error(), temporary, instance_dir));
  }
  // The rename is an entry in the folder, so the folder needs its own flush, after the rename, for
  // the new name to last through a crash.
  if (auto synced = ops.sync_directory(target.parent_path()); !synced) {
    return utils::fail(utils::wrap_file_fault(std::move(synced).error(), target.parent_path(), instance_dir));
  }
  return {};
}

utils::Result<void, IoError> store_plan_cache(const fs::path& instance_dir, const PlanCache& cache,
                                              utils::FileOps& ops) {
  PlanCache record = cache;
  // The schema is set on a copy, so the file carries the current number whatever the caller's
  // record holds.
  record.schema = kPlanCacheSchema;
  auto encoded = codec::encode_pretty(record);
  if (!encoded) return utils::fail(IoError::custom(utils::IoErrorKind::InvalidData, encoded.error().to_string()));
  const fs::path target = plan_cache_path(instance_dir);
  if (auto made = utils::create_dir_all(target.parent_path(), ops); !made) {
    return utils::fail(utils::wrap_file_fault(std::move(made).error(), target.parent_path(), instance_dir));
  }
  return replace_through_temporary(target, *encoded, instance_dir, ops);
}

}  // namespace

std::optional<PlanCache> read_plan_cache(const fs::path& instance_dir) {
  auto text = read_regular_file(plan_cache_path(instance_dir));
  if (!text || !*text) return std::nullopt;
  PlanCache cache;
  if (!codec::decode_text(**text, cache)) return std::nullopt;
  // A record of another schema may still decode, so the number is checked separately.
  if (cache.schema != kPlanCacheSchema) return std::nullopt;
  return cache;
}

std::string baseline_sha1(const ModpackBaseline& baseline) {
  utils::Sha1Stream sha1;
  // A baseline is plain strings, numbers and a component value already read from JSON: its
  // compact form cannot fail to encode.
  sha1.update(codec::encode_compact(baseline).value());
  return sha1.finish_hex();
}

utils::Result<std::optional<UpdatePlan>, IoError> reusable_cached_plan(const fs::path& instance_dir,
                                                                       const PlanCacheKey& key) {
  std::optional<PlanCache> cache = read_plan_cache(instance_dir);
  if (!cache) return std::optional<UpdatePlan>();
  // The cheap comparisons come first; the fingerprint below has to look at every recorded path.
  // The choice is compared in order, so both sides must be sorted: "a", "b" does not match "b",
  // "a".
  if (cache->to_version_id != key.to_version_id || cache->from_version_id != key.from_version_id ||
      cache->baseline_sha1 != key.baseline_sha1 || cache->optional_choice != key.optional_choice) {
    return std::optional<UpdatePlan>();
  }
  // The paths are those stored with the plan, so files outside that list do not affect whether it
  // is reused.
  OLVEX_TRY(const std::string fingerprint, local_files_fingerprint(instance_dir, cache->paths));
  if (fingerprint != cache->fingerprint) return std::optional<UpdatePlan>();
  return std::optional<UpdatePlan>(std::move(cache->plan));
}

bool write_plan_cache(const fs::path& instance_dir, const PlanCache& cache, utils::FileOps& ops) {
  auto stored = store_plan_cache(instance_dir, cache, ops);
  if (stored) return true;
  OLVEX_LOG_WARN(kModpackCommandsLogTarget, "cannot write modpack plan cache: {}", stored.error().to_string());
  return false;
}

}  // namespace olvex::instance::modpack_update
