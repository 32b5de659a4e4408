#include "utils/no_follow_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace olvex::utils {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Folder {
 public:
  explicit Folder(int fd) noexcept : fd_(fd) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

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
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path trimmed(text);
  const std::string name = trimmed.filename().string();
  if (name.empty() || name == "." || name == "..") return fail(IoError::from_errno(EINVAL));
  const std::filesystem::path parent = trimmed.has_parent_path() ? trimmed.parent_path() : std::filesystem::path(".");

  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
