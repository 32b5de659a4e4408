#pragma once
// Removing a folder tree without ever following a link. The tree is listed first and removed
// afterwards, both relative to folder handles: every folder is opened with O_NOFOLLOW below
// the handle of the folder that holds it, and every entry is removed with unlinkat on that
// handle. A link anywhere in the tree, the final component of the given path included, is
// listed and removed as an entry of its own; what it points to is never entered. A folder
// that is swapped for a link between listing and removal is removed as the link it has become.
//
// Only the folders above the final component are resolved by path (their links are the
// user's own layout, and the removal holds their handle from listing to the end).
//
//   auto listed = utils::list_tree_no_follow(path, on_entry);   // nothing removed yet
//   if (listed && *listed) utils::remove_listed_tree(**listed, after_each);
//
// remove_tree_on_its_mount does the same in one walk that stays on one mount and any depth.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

struct TreeNode {
  std::string name;
  // A folder entered by the listing; links, files and everything else are not.
  bool plain_directory = false;
  bool link = false;
  std::vector<TreeNode> children;
};

// A listed tree and the handle of the folder that holds its root.
class ListedTree {
 public:
  ListedTree(int parent_fd, TreeNode root) noexcept : parent_fd_(parent_fd), root_(std::move(root)) {}
  ~ListedTree();
  ListedTree(ListedTree&& other) noexcept;
  ListedTree& operator=(ListedTree&& other) noexcept;
  ListedTree(const ListedTree&) = delete;
  ListedTree& operator=(const ListedTree&) = delete;

  int parent_fd() const noexcept { return parent_fd_; }
  const TreeNode& root() const noexcept { return root_; }

 private:
  int parent_fd_;
  TreeNode root_;
};

using TreeVisitor = std::function<void(const TreeNode&)>;

// Lists the tree at `path`, depth first, each folder after everything in it (so the root
// comes last); `on_entry` sees each entry in that order. Trailing slashes are dropped first:
// they never make the final component's link count as its target. Nothing when the path does
// not exist. A path whose final component is "." or ".." names no entry of a folder and fails
// with InvalidInput; so does a path with no final component ("/"). Any failure of the walk is
// returned before anything is removed.
Result<std::optional<ListedTree>, IoError> list_tree_no_follow(const std::filesystem::path& path,
                                                               const TreeVisitor& on_entry = {});

// Removes the listed entries in listing order; `after_each` sees each entry once it is gone.
// An entry that is already gone counts as removed (with everything listed below it); any other
// failure stops at once and leaves what was removed removed.
Result<void, IoError> remove_listed_tree(const ListedTree& tree, const TreeVisitor& after_each = {});

// A walk below one folder keeps this many folder handles open at most; a folder whose handle
// was let go is opened again through ".." of its child on the way back. A tree of any depth
// then stays far below the process's limit of open files, and no path longer than one name is
// ever handed to the system, so the length limit of paths never stops it either.
inline constexpr std::size_t kHeldFolderHandles = 16;

// Removes `path` and everything below it, walking by folder handles without recursion (see
// kHeldFolderHandles). Links are removed as entries and never entered. A folder that lies on
// another mount than `path` itself (a mount point; compared by device and by mount id, so a
// bind mount of the same file system counts) is neither entered nor removed: it stays, and so
// do the folders that hold it. Every other entry that can be removed is; the answer is the
// first failure (EXDEV for a folder left on another mount), or success when nothing stays. A
// missing `path` is success; one that is a link or a file is removed as such. When a folder
// opened again on the way back is not the one the walk left, the walk stops at once.
Result<void, IoError> remove_tree_on_its_mount(const std::filesystem::path& path);

}  // namespace olvex::utils
