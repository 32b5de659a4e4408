/*
 * Copies a folder tree through open folder handles rather than by building paths.
 * copy_dir_recursive checks and opens both ends, then hands them to TreeCopy, whose copy method
 * lists one folder and sends each entry to the folder, link or file routine; the folder routine
 * calls copy again one level down. A shared vector of folder names records where the walk stands,
 * which the link routine needs to judge relative targets. Errors travel back up as IoError and
 * stop the walk at the first one.
 */
#include "instance/helpers/copy_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "utils/atomic_file.hpp"
#include "utils/contained_tree.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;
using utils::IoError;

constexpr std::size_t kMaxLinkTarget = 4096;

// Keeps only the text of a TreeError; the kind becomes Other, so callers cannot branch on it.
IoError tree_io(const utils::TreeError& error) {
  return IoError::custom(utils::IoErrorKind::Other, error.text);
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The names in the folder, in the system's order.
utils::Result<std::vector<std::string>, IoError> list_names(int dir_fd) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so the stream gets a
  // duplicate and the caller's handle stays open. The duplicate shares its read position with
  // dir_fd: a second listing through the same handle would start where this one ended.
  const int fd = ::dup(dir_fd);
  if (fd < 0) return utils::fail(IoError::last_os_error());
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    // close may change errno, so the code is saved first. A failed fdopendir leaves the descriptor
    // with us.
    const int code = errno;
    ::close(fd);
    return utils::fail(IoError::from_errno(code));
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir answers null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return utils::fail(IoError::last_os_error());
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

utils::Result<void, IoError> copy_file_content(int source_fd, int dir_fd, const std::string& name, mode_t mode,
                                               utils::FileOps& ops) {
  utils::FileWriteOptions options;
  // Drops set-user-ID and set-group-ID and keeps the other bits: 04755 becomes 0755.
  options.mode = mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
  auto written = utils::write_file_at(dir_fd, name, utils::fd_content_reader(source_fd), options, ops);
  if (!written) return utils::fail(tree_io(written.error()));
  return utils::ok;
}

// One copy run. The FileOps is held by reference and must outlive the object.
class TreeCopy {
 public:
  TreeCopy(utils::ContainedTree source, utils::FileOps& ops) : source_(std::move(source)), ops_(ops) {}

  // `path` names the folders from the tree's root down to from_fd, and is empty at the root. The
  // names are read in full before any entry is copied, so no directory stream stays open during
  // the recursion.
  utils::Result<void, IoError> copy(int from_fd, int to_fd, std::vector<std::string>& path) {
    OLVEX_TRY(const std::vector<std::string> names, list_names(from_fd));
    for (const std::string& name : names) {
      struct stat st {};
      if (::fstatat(from_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return utils::fail(IoError::last_os_error());
      if (S_ISDIR(st.st_mode)) {
        OLVEX_CHECK(copy_folder(from_fd, to_fd, name, path));
      } else if (S_ISLNK(st.st_mode)) {
        OLVEX_CHECK(copy_link(from_fd, to_fd, name, path));
      } else {
        // Pipes, sockets and devices come here too, and copy_file refuses them. O_NOFOLLOW makes
        // the open fail if the entry has turned into a link since the fstatat.
        OLVEX_CHECK(copy_file(from_fd, to_fd, name, O_NOFOLLOW));
      }
    }
    return utils::ok;
  }

 private:
  utils::Result<void, IoError> copy_folder(int from_fd, int to_fd, const std::string& name,
                                           std::vector<std::string>& path) {
    auto made = ops_.create_directory_at(to_fd, name);
    // A folder already there is accepted, so the copy merges into it.
    if (!made && made.error().kind() != utils::IoErrorKind::AlreadyExists) return utils::fail(made.error());
    OLVEX_TRY(const utils::FolderHandle from, utils::open_folder_at(from_fd, name));
    OLVEX_TRY(const utils::FolderHandle to, utils::open_folder_at(to_fd, name));
    path.push_back(name);
    // The result is kept until after the pop, so `path` is restored on failure as well.
    auto copied = copy(from.fd(), to.fd(), path);
    path.pop_back();
    return copied;
  }

  utils::Result<void, IoError> copy_link(int from_fd, int to_fd, const std::string& name,
                                         const std::vector<std::string>& path) {
    std::string target(kMaxLinkTarget + 1, '\0');
    const ssize_t n = ::readlinkat(from_fd, name.c_str(), target.data(), target.size());
    if (n < 0) return utils::fail(IoError::last_os_error());
    target.resize(static_cast<std::size_t>(n));
    // Judged from the link's own folder: with `path` holding "region", the target "../icon.png"
    // leads to icon.png at the tree's root and stays inside.
    if (source_.link_stays_inside(path, target)) return ops_.symlink_at(target, to_fd, name);
    struct stat st {};
    // This fstatat follows the link. When it fails, as for a link to nothing, control falls
    // through to copy_file, whose open reports the error.
    if (::fstatat(from_fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) return utils::ok;
    return copy_file(from_fd, to_fd, name, 0);
  }

  utils::Result<void, IoError> copy_file(int from_fd, int to_fd, const std::string& name, int follow) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer. The type is then checked
    // on the descriptor, so it is that of the very file whose content is read.
    const int fd = ::openat(from_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | follow);
    if (fd < 0) return utils::fail(IoError::last_os_error());
    struct stat st {};
    utils::Result<void, IoError> copied;
    if (::fstat(fd, &st) != 0) {
      copied = utils::fail(IoError::last_os_error());
    } else if (!S_ISREG(st.st_mode)) {
      copied = utils::fail(IoError::custom(utils::IoErrorKind::InvalidInput,
                                           "the source path is neither a regular file nor a symlink to a regular file"));
    } else {
      copied = copy_file_content(fd, to_fd, name, st.st_mode, ops_);
    }
    ::close(fd);
    return copied;
  }

  utils::ContainedTree source_;
  utils::FileOps& ops_;
};

// Device and inode together identify a file however its path is spelled.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `destination`, or the nearest folder above it that exists, is the source or below it.
bool lies_inside(const struct stat& source, const fs::path& destination) {
  std::error_code ec;
  // Links in the existing part are resolved first, so each parent_path step below climbs a real
  // folder. With source /a/w and destination /a/w/x/y, where x is missing, the two lower paths
  // fail stat and /a/w matches.
  fs::path at = fs::weakly_canonical(fs::absolute(destination, ec), ec);
  if (ec) return false;
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0 && same_file(st, source)) return true;
    if (!at.has_parent_path() || at.parent_path() == at) return false;
    at = at.parent_path();
  }
}

}  // namespace

utils::Result<void, IoError> copy_dir_recursive(const fs::path& source, const fs::path& destination,
                                                utils::FileOps& ops) {
  OLVEX_TRY(utils::FolderHandle from, utils::open_folder(source));
  struct stat source_stat {};
  if (::fstat(from.fd(), &source_stat) != 0) return utils::fail(IoError::last_os_error());
  // Must come before create_dir_all, which would otherwise already have made folders inside the
  // source.
  if (lies_inside(source_stat, destination)) {
    return utils::fail(IoError::custom(utils::IoErrorKind::InvalidInput, "the destination lies inside the source"));
  }
  OLVEX_CHECK(utils::create_dir_all(destination, ops));
  OLVEX_TRY(const utils::FolderHandle to, utils::open_folder(destination));
  // A second handle on the source, because the ContainedTree takes ownership of its own while
  // `from` drives the walk.
  OLVEX_TRY(utils::FolderHandle tree_root, utils::open_folder(source));
  TreeCopy copy(utils::ContainedTree(std::move(tree_root)), ops);
  std::vector<std::string> path;
  return copy.copy(from.fd(), to.fd(), path);
}

}  // namespace olvex::instance::helpers
