#pragma once
// An instance laid out before an update and the commit input of the update's plan: files
// updated (downloaded and copied from a local cache), removed (one with the folders it leaves
// empty pruned), added in new folders (one ending disabled), toggled both ways, a merged text,
// meta files present (baseline, instance record, version file, release) and absent (ignores,
// optional choices, written by the commit), and files the plan does not name (a world, the
// game's options, an unmanaged mod, a link). Also what tests compare before and after.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "support/temp_dir.hpp"
#include "tree_snapshot.hpp"

namespace olvex::instance::modpack_update::apply::testing {

class FakeApplyHost;

class CommitScene {
 public:
  // The plan above, or (`empty`) a plan of no changes over the same instance.
  explicit CommitScene(bool empty = false);

  const std::filesystem::path& instance() const { return instance_; }
  // Where the cached sources lie, outside the instance.
  const std::filesystem::path& source() const { return source_; }
  CommitInput input;
  // The bytes served for each download source, by URL.
  std::map<std::string, std::string> downloads;

  // Serves `downloads` to the host's download_blob (the scripted road, no network).
  void serve_downloads(FakeApplyHost& host) const;

  // The files a commit changes or guards (the workspace apart from its three records) and the
  // ones it must leave alone.
  Tree state() const;
  // The files the plan does not name: byte-identical in the old and the new state.
  Tree unnamed() const;

 private:
  test::TempDir root_;
  std::filesystem::path instance_;
  std::filesystem::path source_;
};

// What the workspace holds after a commit or a recovery: "journal.json", "backup", "staging",
// "staging-manifest.json", "components", "last-backup", "last-backup/journal.json" as present.
std::string workspace_marks(const std::filesystem::path& instance);

}  // namespace olvex::instance::modpack_update::apply::testing
