#include "utils/contained_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

// One path may pass this many links, as the kernel's own resolution allows.
constexpr int kMaxLinks = 40;
constexpr std::size_t kMaxLinkTarget = 4096;
constexpr std::size_t kCopyBuffer = std::size_t{256} << 10;

TreeError refused(std::string text) { return TreeError{TreeError::Kind::Refused, std::move(text)}; }
TreeError io_error(const IoError& error) { return TreeError{TreeError::Kind::Io, error.to_string()}; }

bool is_dot_dot(const std::string& name) { return name == ".."; }

// The next component that means something (skipping "" and "."), from the back.
const std::string* next_meaningful(const std::vector<std::string>& pending) {
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    if (!it->empty() && *it != ".") return &*it;
  }
  return nullptr;
}

Result<std::string, IoError> read_link_at(int dir_fd, const std::string& name) {
  std::string target(kMaxLinkTarget + 1, '\0');
  const ssize_t n = ::readlinkat(dir_fd, name.c_str(), target.data(), target.size());
  if (n < 0) return fail(IoError::last_os_error());
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Pushes the components of a "/"-separated text so that the first comes out first.
void push_components(std::vector<std::string>& pending, std::string_view text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = text.find('/', from);
    if (at == std::string_view::npos) at = text.size();
    parts.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(std::move(*it));
}

std::string temporary_name() {
  static std::atomic<std::uint64_t> counter{0};
  static const unsigned pid = static_cast<unsigned>(::getpid());
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  return ".olvex-" + std::to_string(pid) + "-" + std::to_string(n) + ".part";
}

Result<void, TreeError> write_all(int fd, std::string_view bytes, FileOps& ops) {
  while (!bytes.empty()) {
    auto written = ops.write(fd, bytes);
    if (!written) {
      if (written.error().kind() == IoErrorKind::Interrupted) continue;
      return fail(io_error(written.error()));
    }
    if (*written == 0) return fail(io_error(IoError::from_kind(IoErrorKind::WriteZero)));
    bytes.remove_prefix(*written);
  }
  return ok;
}

Result<void, TreeError> fill_file(int fd, const ContentReader& content, const FileWriteOptions& options,
                                  FileOps& ops) {
  thread_local std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    auto got = content(buffer.data(), buffer.size());
    if (!got) return fail(TreeError{TreeError::Kind::Source, std::move(got).error()});
    if (*got == 0) break;
    OLVEX_CHECK(write_all(fd, std::string_view(buffer.data(), *got), ops));
  }
  if (options.mode) {
    if (auto set = ops.set_mode(fd, *options.mode); !set) return fail(io_error(set.error()));
  }
  if (options.read_only) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(io_error(IoError::last_os_error()));
    if (auto set = ops.set_mode(fd, st.st_mode & 07777 & ~mode_t{0222}); !set) return fail(io_error(set.error()));
  }
  if (options.sync) {
    if (auto synced = ops.sync(fd); !synced) return fail(io_error(synced.error()));
  }
  return ok;
}

}  // namespace

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<FolderHandle, IoError> open_folder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::last_os_error());
  return FolderHandle(fd);
}

Result<FolderHandle, IoError> open_folder_at(int parent_fd, const std::string& name) {
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(IoError::last_os_error());
  return FolderHandle(fd);
}

ContentReader fd_content_reader(int fd) {
  return [fd](char* buffer, std::size_t capacity) -> Result<std::size_t, std::string> {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(IoError::last_os_error().to_string());
    }
  };
}

Result<void, TreeError> write_file_at(int dir_fd, const std::string& name, const ContentReader& content,
                                      const FileWriteOptions& options, FileOps& ops) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = temporary_name();
    auto created = ops.create_new_at(dir_fd, temporary, 0666);
    if (created) {
      fd = *created;
    } else if (created.error().kind() != IoErrorKind::AlreadyExists || attempt >= 8) {
      return fail(io_error(created.error()));
    }
  }
  auto filled = fill_file(fd, content, options, ops);
  auto closed = ops.close(fd);
  if (filled && !closed) filled = fail(io_error(closed.error()));
  if (filled) {
    if (auto renamed = ops.rename_at(dir_fd, temporary, dir_fd, name, options.replace); !renamed) {
      filled = fail(io_error(renamed.error()));
    }
  }
  if (!filled) (void)ops.remove_at(dir_fd, temporary);
  return filled;
}

struct ContainedTree::Walk {
  int root = -1;
  std::vector<FolderHandle> stack;  // the folders entered below the root, in order
  int links = 0;
  bool plain = true;  // reached without a link or ".."

  int top() const noexcept { return stack.empty() ? root : stack.back().fd(); }
};

Result<ContainedTree, IoError> ContainedTree::open(const fs::path& root) {
  OLVEX_TRY(FolderHandle handle, open_folder(root));
  return ContainedTree(std::move(handle));
}

// `pending` holds the components still to walk, the next one last. With `ops` null nothing is
// created: the walk only checks, and a missing folder ends it (what follows is taken as
// written, so it must not climb back).
Result<void, TreeError> ContainedTree::descend(Walk& walk, std::vector<std::string> pending, FileOps* ops) const {
  int creations = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (is_dot_dot(name)) {
      if (walk.stack.empty()) return fail(refused("the path leads above its folder"));
      walk.stack.pop_back();
      walk.plain = false;
      continue;
    }
    auto opened = open_folder_at(walk.top(), name);
    if (opened) {
      walk.stack.push_back(std::move(*opened));
      continue;
    }
    const int code = opened.error().raw_os_error().value_or(0);
    if (code == ENOENT) {
      const std::string* next = next_meaningful(pending);
      if (ops == nullptr) {
        if (std::any_of(pending.begin(), pending.end(), is_dot_dot)) {
          return fail(refused("the path climbs back from a folder that does not exist"));
        }
        return ok;
      }
      if (next != nullptr && is_dot_dot(*next)) {
        return fail(refused("the path climbs back from a folder that does not exist"));
      }
      // A folder that appears between the two steps is opened (or refused) like any other.
      if (++creations > 64) return fail(io_error(opened.error()));
      auto made = ops->create_directory_at(walk.top(), name);
      if (!made && made.error().kind() != IoErrorKind::AlreadyExists) return fail(io_error(made.error()));
      pending.push_back(std::move(name));
      continue;
    }
    if (code == ELOOP || code == ENOTDIR) {
      struct stat st {};
      if (::fstatat(walk.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(io_error(IoError::last_os_error()));
      }
      if (!S_ISLNK(st.st_mode)) {
        // Checking a target, a file ends the walk like a missing part: nothing can be below it.
        if (ops == nullptr && !std::any_of(pending.begin(), pending.end(), is_dot_dot)) return ok;
        return fail(io_error(opened.error()));
      }
      if (++walk.links > kMaxLinks) return fail(refused("the path passes too many links"));
      auto target = read_link_at(walk.top(), name);
      if (!target) return fail(io_error(target.error()));
      if (target->empty() || target->front() == '/') return fail(refused("a link on the path leads outside"));
      push_components(pending, *target);
      walk.plain = false;
      continue;
    }
    return fail(io_error(opened.error()));
  }
  return ok;
}

Result<int, TreeError> ContainedTree::parent_folder(std::span<const std::string> folders, FileOps& ops) {
  if (cached_.valid() && std::equal(folders.begin(), folders.end(), cached_path_.begin(), cached_path_.end())) {
    return cached_.fd();
  }
  Walk walk;
  walk.root = root_.fd();
  std::vector<std::string> pending(folders.rbegin(), folders.rend());
  OLVEX_CHECK(descend(walk, std::move(pending), &ops));
  if (walk.stack.empty()) return root_.fd();
  if (walk.plain) {
    cached_ = std::move(walk.stack.back());
    cached_path_.assign(folders.begin(), folders.end());
    return cached_.fd();
  }
  // A folder reached through a link or ".." serves this one write: the next walk starts over.
  scratch_ = std::move(walk.stack.back());
  return scratch_.fd();
}

Result<void, TreeError> ContainedTree::make_folder(std::span<const std::string> path, FileOps& ops) {
  Walk walk;
  walk.root = root_.fd();
  std::vector<std::string> pending(path.rbegin(), path.rend());
  return descend(walk, std::move(pending), &ops);
}

namespace {

Result<void, TreeError> check_leaf(std::span<const std::string> path) {
  if (path.empty() || path.back().empty() || path.back() == "." || path.back() == "..") {
    return fail(refused("the path names no file"));
  }
  return ok;
}

}  // namespace

Result<void, TreeError> ContainedTree::write_file(std::span<const std::string> path, const ContentReader& content,
                                                  const FileWriteOptions& options, FileOps& ops) {
  OLVEX_CHECK(check_leaf(path));
  OLVEX_TRY(const int parent, parent_folder(path.first(path.size() - 1), ops));
  return write_file_at(parent, path.back(), content, options, ops);
}

bool ContainedTree::link_stays_inside(std::span<const std::string> from, const std::string& target) const {
  if (target.empty() || target.size() > kMaxLinkTarget || target.front() == '/' ||
      target.find('\0') != std::string::npos) {
    return false;
  }
  // The target is read from the link's folder as the system would, links included.
  Walk check;
  check.root = root_.fd();
  std::vector<std::string> pending;
  push_components(pending, target);
  pending.insert(pending.end(), from.rbegin(), from.rend());
  return descend(check, std::move(pending), nullptr).has_value();
}

Result<void, TreeError> ContainedTree::make_link(std::span<const std::string> path, const std::string& target,
                                                 FileOps& ops) {
  OLVEX_CHECK(check_leaf(path));
  const auto folders = path.first(path.size() - 1);
  OLVEX_TRY(const int parent, parent_folder(folders, ops));
  if (!link_stays_inside(folders, target)) return fail(refused("the link's target leads outside"));
  if (auto made = ops.symlink_at(target, parent, path.back()); !made) return fail(io_error(made.error()));
  return ok;
}

}  // namespace olvex::utils
