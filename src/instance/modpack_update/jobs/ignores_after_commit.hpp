#pragma once
// How the player's ignores record must look after a commit: added files the new release now
// ships, that the plan deletes or that are gone from the disk leave the "added" set.

#include <filesystem>
#include <optional>
#include <vector>

#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/plan/prepared_update.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::instance::modpack_update {

struct IgnoresUpdate {
  Ignores before;
  Ignores after;
  friend bool operator==(const IgnoresUpdate&, const IgnoresUpdate&) = default;
};

// The record the commit writes (schema 2, no per-file entries, the surviving candidates as
// spelled) beside the record in force; none when the two are equal, so the commit leaves
// "ignores.json" alone. Paths are compared with ASCII letters lower-cased; only candidates
// that survive those sets cost a look at the disk.
std::optional<IgnoresUpdate> classify_local_files(const std::filesystem::path& instance_dir,
                                                  const PreparedUpdate& prepared,
                                                  const std::vector<StoredRemoteFile>& release_files);

}  // namespace olvex::instance::modpack_update
