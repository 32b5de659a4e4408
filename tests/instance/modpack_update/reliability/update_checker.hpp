#pragma once
// The judge of every crash test: after a crash and the recovery that follows, the instance must
// be the old tree or the new one exactly (paths, bytes, permission bits, links), the files the
// update never names must be untouched, and the workspace must hold no journal, no "backup" and
// no "staging", with "last-backup" exactly when the update stands.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/tree_snapshot.hpp"

namespace olvex::instance::modpack_update::reliability {

enum class Side { Old, New };

// What an instance looks like to the user: every entry but the workspace, and of the workspace
// the records an update replaces ("release.json", "ignores.json", "optional.json"). Temporary
// files of saves a crash interrupted are left out: never read, they hold nothing of the
// player's (and nothing removes them yet).
test::TreeSnapshot instance_view(const std::filesystem::path& instance_dir);

struct UpdateTrees {
  test::TreeSnapshot old_tree;
  test::TreeSnapshot new_tree;
};

struct CheckOptions {
  // The crash came before any journal was written: the next commit clears what a stopped one
  // left in "staging" and "backup" (staged files are kept to be reused), so their presence is
  // no fault then. Only with the old tree.
  bool leftovers_allowed = false;
};

// Success when the instance is whole on one side; `side` says which. Folders the update made
// for its new files count as absent when an undo left them empty.
::testing::AssertionResult old_or_new(const std::filesystem::path& instance_dir, const UpdateTrees& trees,
                                      CheckOptions options = {}, Side* side = nullptr);

}  // namespace olvex::instance::modpack_update::reliability
