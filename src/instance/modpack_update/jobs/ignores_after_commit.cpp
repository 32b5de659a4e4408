/*
 * Works out the ignores record due after a commit by filtering the plan's added candidates through
 * two lower-cased path sets, the release's files and the plan's deletions, and then through the
 * disk. The result is compared with the record read from the instance, and a pair is returned only
 * if they differ.
 */
#include "instance/modpack_update/jobs/ignores_after_commit.hpp"

#include <string>
#include <unordered_set>

#include "instance/modpack_update/workspace/instance_files.hpp"
#include "utils/ascii_case.hpp"

namespace olvex::instance::modpack_update {

using utils::ascii_lower;

std::optional<IgnoresUpdate> classify_local_files(const std::filesystem::path& instance_dir,
                                                  const PreparedUpdate& prepared,
                                                  const std::vector<StoredRemoteFile>& release_files) {
  std::unordered_set<std::string> shipped;
  shipped.reserve(release_files.size());
  for (const StoredRemoteFile& file : release_files) shipped.insert(ascii_lower(file.path));
  std::unordered_set<std::string> deleted;
  for (const FileChange& change : prepared.plan.changes) {
    if (change.kind == ChangeKind::Delete) deleted.insert(ascii_lower(change.path));
  }

  Ignores after;
  after.schema = kIgnoresSchema;
  for (const std::string& path : prepared.added_candidates) {
    const std::string key = ascii_lower(path);
    // A candidate "Mods/A.jar" is dropped when the release ships "mods/a.jar", since both give the
    // same key.
    if (shipped.contains(key) || deleted.contains(key)) continue;
    if (!instance_file_exists(instance_dir, path)) continue;
    after.added.insert(path);
  }
  Ignores before = read_ignores(instance_dir);
  if (before == after) return std::nullopt;
  return IgnoresUpdate{std::move(before), std::move(after)};
}

}  // namespace olvex::instance::modpack_update
