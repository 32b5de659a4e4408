#include "utils/no_follow_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/folder_entries.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::utils {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using Folder = UniqueFd;

class Listing {
 public:
  explicit Listing(DIR* dir) noexcept : dir_(dir) {}
  ~Listing() { ::closedir(dir_); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  DIR* get() const noexcept { return dir_; }

 private:
  DIR* dir_;
};

// The folder that holds the final component of `path` and that component's name. Trailing
// slashes are dropped first: they never make the final component's link count as its target.
// A final component "." or ".." names no entry of a folder, and "/" has none: InvalidInput.
struct FinalEntry {
  std::filesystem::path parent;
  std::string name;
};

Result<FinalEntry, IoError> final_entry(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path trimmed(text);
  std::string name = trimmed.filename().string();
  if (name.empty() || name == "." || name == "..") return fail(IoError::from_errno(EINVAL));
  return FinalEntry{trimmed.has_parent_path() ? trimmed.parent_path() : std::filesystem::path("."), std::move(name)};
}

bool is_dot_name(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

struct Kind {
  bool directory = false;
  bool link = false;
};

// The entry as it stands now, never through a link.
Result<Kind, IoError> kind_of(int parent_fd, const char* name) {
  struct stat info{};
  if (::fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(IoError::last_os_error());
  return Kind{S_ISDIR(info.st_mode), S_ISLNK(info.st_mode)};
}

// Enters a folder entry into `node`, or marks it as what it has become when it was swapped
// for a link or a file since it was read (ELOOP, ENOTDIR).
Result<void, IoError> enter(int parent_fd, TreeNode& node, const TreeVisitor& on_entry);

void visit_all(const TreeNode& node, const TreeVisitor& visit) {
  for (const TreeNode& child : node.children) visit_all(child, visit);
  if (visit) visit(node);
}

// Lists what is inside the folder `node` names; the folder's handle is consumed.
Result<void, IoError> list_below(int folder_fd, TreeNode& node, const TreeVisitor& on_entry) {
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    const int code = errno;
    ::close(folder_fd);
    return fail(IoError::from_errno(code));
  }
  Listing listing(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(IoError::last_os_error());
      return ok;
    }
    if (is_dot_name(entry->d_name)) continue;
    TreeNode child{entry->d_name, false, entry->d_type == DT_LNK, {}};
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      OLVEX_TRY(const Kind kind, kind_of(::dirfd(listing.get()), entry->d_name));
      directory = kind.directory;
      child.link = kind.link;
    }
    if (directory) OLVEX_CHECK(enter(::dirfd(listing.get()), child, on_entry));
    if (on_entry) on_entry(child);
    node.children.push_back(std::move(child));
  }
}

Result<void, IoError> enter(int parent_fd, TreeNode& node, const TreeVisitor& on_entry) {
  const int fd = ::openat(parent_fd, node.name.c_str(), kFolderFlags);
  if (fd >= 0) {
    node.plain_directory = true;
    return list_below(fd, node, on_entry);
  }
  if (errno != ELOOP && errno != ENOTDIR) return fail(IoError::last_os_error());
  OLVEX_TRY(const Kind now, kind_of(parent_fd, node.name.c_str()));
  node.link = now.link;
  return ok;
}

Result<void, IoError> remove_node(int parent_fd, const TreeNode& node, const TreeVisitor& after_each) {
  const char* name = node.name.c_str();
  if (node.plain_directory) {
    const int fd = ::openat(parent_fd, name, kFolderFlags);
    if (fd < 0) {
      const int code = errno;
      if (code == ENOENT) {
        visit_all(node, after_each);
        return ok;
      }
      if (code != ELOOP && code != ENOTDIR) return fail(IoError::from_errno(code));
      // The folder has become a link (or a file) since the listing: that is removed, never
      // followed; what was listed inside it is no longer there.
      if (::unlinkat(parent_fd, name, 0) != 0 && errno != ENOENT) return fail(IoError::last_os_error());
      visit_all(node, after_each);
      return ok;
    }
    Folder folder(fd);
    for (const TreeNode& child : node.children) OLVEX_CHECK(remove_node(folder.get(), child, after_each));
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(IoError::last_os_error());
  } else if (::unlinkat(parent_fd, name, 0) != 0 && errno != ENOENT) {
    return fail(IoError::last_os_error());
  }
  if (after_each) after_each(node);
  return ok;
}

// Where a folder lies: its file system and, where the system tells it, its mount.
struct Place {
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<std::uint64_t> mount;
};

Result<Place, IoError> place_of(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return fail(IoError::last_os_error());
  Place place{info.st_dev, info.st_ino, std::nullopt};
  struct statx extended{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &extended) == 0 && (extended.stx_mask & STATX_MNT_ID) != 0) {
    place.mount = extended.stx_mnt_id;
  }
  return place;
}

bool same_mount(const Place& a, const Place& b) {
  if (a.device != b.device) return false;
  return !a.mount || !b.mount || *a.mount == *b.mount;
}

// One folder of the walk from the root down to where it stands.
struct Level {
  std::string name;  // in the folder above
  Folder folder;     // -1 while let go for depth
  Place place;
  std::vector<std::string> folders_left;
  bool keeps_something = false;
};

class MountWalk {
 public:
  explicit MountWalk(Place root) : root_(root) {}

  void note(IoError error) {
    if (!first_error_) first_error_ = std::move(error);
  }
  const std::optional<IoError>& first_error() const { return first_error_; }

  // Removes what the folder holds but its folders, which it keeps for the walk to enter.
  void empty_of_files(Level& level) {
    const int fd = level.folder.get();
    auto listed = for_each_folder_entry(fd, [&](std::string_view name, unsigned char type) {
      bool directory = type == DT_DIR;
      if (type == DT_UNKNOWN) {
        struct stat info{};
        if (::fstatat(fd, name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) keep(level, IoError::last_os_error());
          return true;
        }
        directory = S_ISDIR(info.st_mode);
      }
      if (directory) {
        level.folders_left.emplace_back(name);
      } else if (::unlinkat(fd, name.data(), 0) != 0 && errno != ENOENT) {
        keep(level, IoError::last_os_error());
      }
      return true;
    });
    if (!listed) keep(level, std::move(listed).error());
  }

  // The next folder of `level` to enter, opened; none when it is gone, is another mount's or
  // has become something else (then removed as that).
  std::optional<Level> enter_next(Level& level) {
    const std::string name = std::move(level.folders_left.back());
    level.folders_left.pop_back();
    const int fd = ::openat(level.folder.get(), name.c_str(), kFolderFlags);
    if (fd < 0) {
      const int code = errno;
      if (code == ENOENT) return std::nullopt;
      if (code == ELOOP || code == ENOTDIR) {
        if (::unlinkat(level.folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
          keep(level, IoError::last_os_error());
        }
        return std::nullopt;
      }
      keep(level, IoError::from_errno(code));
      return std::nullopt;
    }
    Folder folder(fd);
    auto place = place_of(fd);
    if (!place) {
      keep(level, std::move(place).error());
      return std::nullopt;
    }
    // A mount point holds another file system's tree (or another view of this one): never
    // entered, never removed.
    if (!same_mount(*place, root_)) {
      keep(level, IoError::from_errno(EXDEV));
      return std::nullopt;
    }
    return Level{name, std::move(folder), *place, {}, false};
  }

 private:
  void keep(Level& level, IoError error) {
    level.keeps_something = true;
    note(std::move(error));
  }

  Place root_;
  std::optional<IoError> first_error_;
};

// The handle of `above`, opened again through ".." of `below` when it was let go; fails when
// what ".." leads to is not the folder the walk came through.
Result<void, IoError> hold_again(Level& above, const Level& below) {
  if (above.folder.get() >= 0) return ok;
  const int fd = ::openat(below.folder.get(), "..", kFolderFlags);
  if (fd < 0) return fail(IoError::last_os_error());
  Folder folder(fd);
  OLVEX_TRY(const Place place, place_of(fd));
  if (place.device != above.place.device || place.inode != above.place.inode) {
    return fail(IoError::from_errno(ESTALE));
  }
  above.folder = Folder(folder.release());
  return ok;
}

}  // namespace

ListedTree::~ListedTree() {
  if (parent_fd_ >= 0) ::close(parent_fd_);
}

ListedTree::ListedTree(ListedTree&& other) noexcept
    : parent_fd_(std::exchange(other.parent_fd_, -1)), root_(std::move(other.root_)) {}

ListedTree& ListedTree::operator=(ListedTree&& other) noexcept {
  if (this != &other) {
    if (parent_fd_ >= 0) ::close(parent_fd_);
    parent_fd_ = std::exchange(other.parent_fd_, -1);
    root_ = std::move(other.root_);
  }
  return *this;
}

Result<std::optional<ListedTree>, IoError> list_tree_no_follow(const std::filesystem::path& path,
                                                               const TreeVisitor& on_entry) {
  OLVEX_TRY(const FinalEntry entry, final_entry(path));
  const std::string& name = entry.name;
  const int parent_fd = ::open(entry.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) {
    if (errno == ENOENT) return std::optional<ListedTree>();
    return fail(IoError::last_os_error());
  }
  Folder parent_folder(parent_fd);
  struct stat info{};
  if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<ListedTree>();
    return fail(IoError::last_os_error());
  }
  TreeNode root{name, false, S_ISLNK(info.st_mode), {}};
  if (S_ISDIR(info.st_mode)) OLVEX_CHECK(enter(parent_fd, root, on_entry));
  if (on_entry) on_entry(root);
  return std::optional<ListedTree>(std::in_place, parent_folder.release(), std::move(root));
}

Result<void, IoError> remove_listed_tree(const ListedTree& tree, const TreeVisitor& after_each) {
  return remove_node(tree.parent_fd(), tree.root(), after_each);
}

}  // namespace olvex::utils

namespace olvex::utils {

Result<void, IoError> remove_tree_on_its_mount(const std::filesystem::path& path) {
  OLVEX_TRY(const FinalEntry entry, final_entry(path));
  const std::string& name = entry.name;
  const int parent_fd = ::open(entry.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) {
    if (errno == ENOENT) return ok;
    return fail(IoError::last_os_error());
  }
  Folder above_root(parent_fd);
  const int root_fd = ::openat(parent_fd, name.c_str(), kFolderFlags);
  if (root_fd < 0) {
    const int code = errno;
    if (code == ENOENT) return ok;
    if (code != ELOOP && code != ENOTDIR) return fail(IoError::from_errno(code));
    if (::unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT) return fail(IoError::last_os_error());
    return ok;
  }
  Folder root_folder(root_fd);
  OLVEX_TRY(const Place root_place, place_of(root_fd));

  MountWalk walk(root_place);
  std::vector<Level> levels;
  levels.push_back(Level{name, Folder(root_folder.release()), root_place, {}, false});
  walk.empty_of_files(levels.back());
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.folders_left.empty()) {
      std::optional<Level> next = walk.enter_next(level);
      if (!next) continue;
      // The folder far above is let go; the way back opens it again.
      if (levels.size() >= kHeldFolderHandles) {
        Level& far = levels[levels.size() - kHeldFolderHandles];
        far.folder = Folder(-1);
      }
      levels.push_back(std::move(*next));
      walk.empty_of_files(levels.back());
      continue;
    }
    if (levels.size() > 1) {
      if (auto held = hold_again(levels[levels.size() - 2], level); !held) return held;
    }
    Level done = std::move(levels.back());
    levels.pop_back();
    done.folder = Folder(-1);
    const int from = levels.empty() ? above_root.get() : levels.back().folder.get();
    if (done.keeps_something) {
      if (!levels.empty()) levels.back().keeps_something = true;
      continue;
    }
    if (::unlinkat(from, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      walk.note(IoError::last_os_error());
      if (!levels.empty()) levels.back().keeps_something = true;
    }
  }
  if (walk.first_error()) return fail(*walk.first_error());
  return ok;
}

}  // namespace olvex::utils
