#pragma once
// A whole folder tree taken as data: every entry's relative path ("/" separated), its kind, its
// bytes (a link's target for a link) and its permission bits. Crash tests take the tree before
// and after an operation and compare what is on disk later with both, and put a tree back
// exactly as it was taken.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace olvex::test {

struct TreeEntry {
  enum class Kind { File, Directory, Link };
  Kind kind = Kind::File;
  // A file's bytes, or the target a link holds; empty for a folder.
  std::string bytes;
  mode_t mode = 0;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

using TreeSnapshot = std::map<std::string, TreeEntry>;

// The tree below `root` (root itself left out); links are recorded, never followed. Entries whose
// relative path is in `left_out`, and everything below them, are not taken.
TreeSnapshot snapshot_tree(const std::filesystem::path& root, const std::set<std::string>& left_out = {});

// The entries of `tree` at `prefix` and below it, with paths relative to `prefix`.
TreeSnapshot subtree(const TreeSnapshot& tree, const std::string& prefix);

// Empty when the two trees are equal; otherwise a few lines naming the first differences.
std::string tree_difference(const TreeSnapshot& expected, const TreeSnapshot& actual);

// Empties `root` (read-only folders included) and lays `tree` out in it, permission bits and
// all. `root` is created when missing.
void restore_tree(const std::filesystem::path& root, const TreeSnapshot& tree);

// Makes every folder below `root` writable by its owner again, so a test that turned one
// read-only can clean up.
void make_tree_writable(const std::filesystem::path& root);

}  // namespace olvex::test
