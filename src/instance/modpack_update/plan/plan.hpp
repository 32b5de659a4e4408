#pragma once
// The provisional update plan: for every path the baseline, the release or a delete rule names,
// what the update does to the file, where the player's edits and the release collide, and what
// the next baseline records. Completion (automatic merges, the plan hash) happens afterwards,
// on this record.
//
// Building reads the instance (its files, base copies, "ignores.json") and writes nothing; the
// file states it hashes are recorded in the file state index so that later change scans can
// skip unchanged files, but the build itself always hashes.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/decide.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

namespace sources {
class RemoteLookup;
}

// Relative path (byte order) to the baseline entry recorded for it.
using BaselineMap = std::map<std::string, BaselineFile>;

struct ProvisionalPlan {
  // Ascending path order; every conflict's hunks are empty until completion.
  std::vector<FileChange> changes;
  std::vector<Conflict> conflicts;
  // Left empty by the builder: completion fills them.
  std::vector<FileChange> auto_merged;
  std::vector<std::string> already_current;
  // The next baseline, one entry per path, ascending.
  std::vector<BaselineFile> baseline_files;
  // Paths on disk under both names where that cannot be planned; an update refuses to run
  // while any is listed.
  std::vector<std::string> both_variants;
  // Path → whether the file is written or renamed into its ".disabled" form.
  std::map<std::string, bool> variants;
  // Path → the delete-rule directories to prune once it is deleted.
  std::map<std::string, std::vector<std::string>> prunes;
  // Path → the local text with its ignored edits put back.
  PreparedTexts prepared_texts;
  // The paths whose prepared text the apply step writes.
  std::set<std::string> prepared_paths;
  // The ignore record as it holds against the baseline, and as read from disk.
  Ignores ignores;
  Ignores stored_ignores;
  bool restore_components = false;
  friend bool operator==(const ProvisionalPlan&, const ProvisionalPlan&) = default;
};

struct PlanCandidates {
  // One spelling per lower-cased form, byte order.
  std::set<std::string> paths;
  // The release's directory rules in state delete, in release order.
  std::vector<RemoteRule> delete_dirs;
  friend bool operator==(const PlanCandidates&, const PlanCandidates&) = default;
};

// Every path the release ships or names in a file rule, every baseline path, and every file
// found on disk below a delete-rule directory. Fails with "delete rule escaped the instance"
// when a walk leaves the instance directory, or with a file fault's text when a directory below
// a delete rule cannot be listed. Links are neither followed nor collected.
utils::Result<PlanCandidates, std::string> collect_plan_paths(const std::filesystem::path& instance_dir,
                                                              const BaselineMap& baseline,
                                                              const StoredRemoteModpack& remote,
                                                              const sources::RemoteLookup& lookup);

// The baseline re-keyed to the candidates' spellings: of several entries that fold to one
// candidate, the one spelled like it wins, else the first in byte order.
BaselineMap merge_plan_entries(BaselineMap baseline, const std::set<std::string>& candidates);

// What plan_file_actions knows of one path.
struct PlanFileFacts {
  const BaselineFile* baseline = nullptr;
  // After the ignore pass, and before it (as hashed, text equivalence applied).
  LocalFileState effective;
  LocalFileState raw;
  // The builder holds a prepared text for the path.
  bool prepared = false;
};

// The per-path results, accumulated over the candidate walk.
struct PlanFileOutputs {
  std::vector<FileChange>& changes;
  std::vector<Conflict>& conflicts;
  BaselineMap& next_baseline;
  std::map<std::string, bool>& variants;
  std::map<std::string, std::vector<std::string>>& prunes;
  std::set<std::string>& prepared_paths;
};

// Decides one path and records the outcome. Does no file access.
void plan_file_actions(const std::string& path, const StoredRemoteModpack& remote, const sources::RemoteLookup& lookup,
                       const Ignores& ignores, const PlanFileFacts& facts, const std::vector<RemoteRule>& delete_dirs,
                       PlanFileOutputs out);

// For tests: runs between the two hashing jobs.
struct PlanBuildHooks {
  std::function<void()> after_hashing;
};

// The provisional plan of updating `instance_dir` from `baseline` to `target`, or a failure
// text: "delete rule escaped the instance", "<path> is not a regular file", a file fault's
// text, "MODPACK_UPDATE_REMOTE_INVALID" for a release, baseline or ignore path that could leave
// the instance directory, or the blocking pool's text when a hashing job is lost. The hashing
// runs on the blocking pool; the arguments must outlive the call.
boost::asio::awaitable<utils::Result<ProvisionalPlan, std::string>> build_update_plan(
    const std::filesystem::path& instance_dir, const ModpackBaseline& baseline, const StoredRemoteModpack& target,
    PlanBuildHooks hooks = {});

}  // namespace olvex::instance::modpack_update
