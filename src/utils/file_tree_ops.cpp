/*
 * Copies a file through a temporary neighbour and removes trees depth first, sending each change
 * through FileOps while opening, reading and listing go straight to the system. The copy runs as a
 * chain in which each step needs the success of the one before, so the rename comes only after
 * content, mode and flush have all succeeded. The first error is the one reported, whatever the
 * clean-up does.
 */
#include "utils/file_tree_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace olvex::utils {
namespace {

Result<void, IoError> copy_into(int in, int out, FileOps& ops) {
  std::string buffer(65'536, '\0');
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal arrived before any byte was read, so nothing is lost by asking again.
      if (errno == EINTR) continue;
      return fail(IoError::last_os_error());
    }
    if (got == 0) return ok;
    if (auto wrote = write_all(ops, out, std::string_view(buffer.data(), static_cast<std::size_t>(got))); !wrote) {
      return wrote;
    }
  }
}

}  // namespace

Result<void, IoError> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                          FileOps& ops, bool sync_folder) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(IoError::last_os_error());
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    auto error = IoError::last_os_error();
    ::close(in);
    return fail(std::move(error));
  }
  std::filesystem::path temporary = to;
  temporary += ".copy.tmp";
  std::error_code ec;
  // symlink_status sees a dangling link too, which would otherwise make create_new fail because
  // the name is taken.
  if (std::filesystem::symlink_status(temporary, ec).type() != std::filesystem::file_type::not_found) {
    if (auto removed = ops.remove(temporary); !removed) {
      ::close(in);
      return removed;
    }
  }
  // Private to the owner until the content is complete; the source's bits are set afterwards on
  // the descriptor, out of the umask's reach.
  auto created = ops.create_new(temporary, 0600);
  if (!created) {
    ::close(in);
    return fail(std::move(created).error());
  }
  const int out = *created;
  auto result = copy_into(in, out, ops);
  ::close(in);
  if (result) result = ops.set_mode(out, info.st_mode & 07777);
  if (result) result = ops.sync(out);
  // Closed even after a failure so the descriptor is not leaked; its own error counts only when
  // nothing failed earlier.
  auto closed = ops.close(out);
  if (result && !closed) result = std::move(closed);
  if (result) result = ops.rename(temporary, to);
  if (!result) {
    (void)ops.remove(temporary);
    return result;
  }
  if (!sync_folder) return {};
  // A bare name such as "a.txt" has an empty parent, which stands for the working folder. An error
  // here leaves the new file in place under `to`.
  return ops.sync_directory(to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path());
}

Result<void, IoError> remove_tree(const std::filesystem::path& root, FileOps& ops) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(root, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return ok;
    return fail(IoError::from_error_code(ec));
  }
  if (status.type() == std::filesystem::file_type::not_found) return ok;
  if (status.type() != std::filesystem::file_type::directory) return ops.remove(root);
  // The names are gathered before anything is removed, because changing a folder while it is being
  // listed may skip entries.
  std::vector<std::filesystem::path> children;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path());
  }
  if (ec) return fail(IoError::from_error_code(ec));
  for (const auto& child : children) {
    if (auto removed = remove_tree(child, ops); !removed) return removed;
  }
  return ops.remove_directory(root);
}

Result<void, IoError> sync_folder(const std::filesystem::path& folder, FileOps& ops) {
  auto synced = ops.sync_directory(folder);
  if (!synced && (synced.error().kind() == IoErrorKind::InvalidInput || synced.error().kind() == IoErrorKind::Unsupported)) {
    return ok;
  }
  return synced;
}

}  // namespace olvex::utils
