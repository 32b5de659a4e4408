/*
 * Each operation first builds a FileStep and shows it to the hook through ask; an errno from the
 * hook becomes the operation's error, otherwise the call goes to inner_. Descriptor operations go
 * through ask_fd, which looks up the path in open_, filled when a file is created here. The mutex
 * guards the step counter, that map and the hook call, but it is not held while the inner
 * operation runs.
 */
#include "support/hooked_file_ops.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace olvex::test {

namespace fs = std::filesystem;
using utils::fail;
using utils::IoError;
using utils::Result;

namespace {

// The full path of an entry named relative to a directory descriptor, read from the link Linux
// keeps in /proc: descriptor 7 open on /tmp/g with name "a" gives /tmp/g/a. When the folder can't
// be read, the error is dropped and the path is just the name.
fs::path at(int dir_fd, const std::string& name) {
  std::error_code ec;
  const fs::path folder =
      dir_fd == AT_FDCWD ? fs::current_path(ec) : fs::read_symlink("/proc/self/fd/" + std::to_string(dir_fd), ec);
  return folder / name;
}

}  // namespace

HookedFileOps::HookedFileOps(Hook hook, utils::FileOps& inner) : hook_(std::move(hook)), inner_(inner) {}

// The hook runs with mutex_ held, so it must not call steps() or another operation of this same
// object: the mutex is not recursive and the thread would wait for itself.
std::optional<int> HookedFileOps::ask(FileStep::Kind kind, fs::path path, fs::path target) {
  std::lock_guard lock(mutex_);
  // Counted before the hook is asked, so the first step is number 1 and a step the hook refuses
  // still uses up a number.
  FileStep step{++steps_, kind, std::move(path), std::move(target)};
  return hook_ ? hook_(step) : std::nullopt;
}

// A descriptor that was not created through this object has no entry in open_, and its step
// carries an empty path.
std::optional<int> HookedFileOps::ask_fd(FileStep::Kind kind, int fd) {
  fs::path path;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = open_.find(fd); found != open_.end()) path = found->second;
    // Forgotten before the descriptor is really closed: once closed, its number can be given to a
    // file another thread creates, and erasing later could drop that file's entry.
    if (kind == FileStep::Kind::Close) open_.erase(fd);
  }
  // The lock above has to be released by now, since ask takes the same mutex.
  return ask(kind, std::move(path));
}

// The path stays the one of creation: a file written under a temporary name and then renamed still
// shows the temporary name at a later sync or close.
void HookedFileOps::opened(int fd, const fs::path& path) {
  std::lock_guard lock(mutex_);
  open_[fd] = path;
}

// Returns from the operation that uses it when the hook gives an errno, so it has to stand before
// the inner call.
#define OLVEX_HOOK(...)                                                \
  if (const auto injected = ask(__VA_ARGS__)) {                        \
    return fail(IoError::from_errno(*injected));                       \
  }

Result<int, IoError> HookedFileOps::create_new(const fs::path& path, mode_t mode) {
  OLVEX_HOOK(FileStep::Kind::CreateFile, path);
  auto fd = inner_.create_new(path, mode);
  if (fd) opened(*fd, path);
  return fd;
}
Result<void, IoError> HookedFileOps::set_mode(int fd, mode_t mode) {
  if (const auto injected = ask_fd(FileStep::Kind::SetMode, fd)) return fail(IoError::from_errno(*injected));
  return inner_.set_mode(fd, mode);
}
Result<std::size_t, IoError> HookedFileOps::write(int fd, std::string_view bytes) {
  if (const auto injected = ask_fd(FileStep::Kind::Write, fd)) return fail(IoError::from_errno(*injected));
  return inner_.write(fd, bytes);
}
Result<void, IoError> HookedFileOps::sync(int fd) {
  if (const auto injected = ask_fd(FileStep::Kind::Sync, fd)) return fail(IoError::from_errno(*injected));
  return inner_.sync(fd);
}
Result<void, IoError> HookedFileOps::close(int fd) {
  if (const auto injected = ask_fd(FileStep::Kind::Close, fd)) {
    ::close(fd);  // a failed close still releases the descriptor
    return fail(IoError::from_errno(*injected));
  }
  return inner_.close(fd);
}
Result<void, IoError> HookedFileOps::rename(const fs::path& from, const fs::path& to) {
  OLVEX_HOOK(FileStep::Kind::Rename, from, to);
  return inner_.rename(from, to);
}
Result<void, IoError> HookedFileOps::remove(const fs::path& path) {
  OLVEX_HOOK(FileStep::Kind::Remove, path);
  return inner_.remove(path);
}
Result<void, IoError> HookedFileOps::create_directory(const fs::path& path) {
  OLVEX_HOOK(FileStep::Kind::CreateDirectory, path);
  return inner_.create_directory(path);
}
Result<void, IoError> HookedFileOps::sync_directory(const fs::path& path) {
  OLVEX_HOOK(FileStep::Kind::SyncDirectory, path);
  return inner_.sync_directory(path);
}
Result<int, IoError> HookedFileOps::create_new_at(int dir_fd, const std::string& name, mode_t mode) {
  // Worked out once, before the hook runs, so that the step and the entry in open_ carry the same
  // path even if the hook moves the folder.
  const fs::path path = at(dir_fd, name);
  OLVEX_HOOK(FileStep::Kind::CreateFile, path);
  auto fd = inner_.create_new_at(dir_fd, name, mode);
  if (fd) opened(*fd, path);
  return fd;
}
Result<void, IoError> HookedFileOps::create_directory_at(int dir_fd, const std::string& name) {
  OLVEX_HOOK(FileStep::Kind::CreateDirectory, at(dir_fd, name));
  return inner_.create_directory_at(dir_fd, name);
}
Result<void, IoError> HookedFileOps::symlink_at(const std::string& target, int dir_fd, const std::string& name) {
  // The step names the link itself; the text it points to is not shown, and FileStep::target stays
  // empty.
  OLVEX_HOOK(FileStep::Kind::CreateLink, at(dir_fd, name));
  return inner_.symlink_at(target, dir_fd, name);
}
Result<void, IoError> HookedFileOps::rename_at(int from_dir, const std::string& from, int to_dir,
                                               const std::string& to, bool replace) {
  OLVEX_HOOK(FileStep::Kind::Rename, at(from_dir, from), at(to_dir, to));
  return inner_.rename_at(from_dir, from, to_dir, to, replace);
}
Result<void, IoError> HookedFileOps::remove_at(int dir_fd, const std::string& name) {
  OLVEX_HOOK(FileStep::Kind::Remove, at(dir_fd, name));
  return inner_.remove_at(dir_fd, name);
}
Result<void, IoError> HookedFileOps::remove_directory(const fs::path& path) {
  OLVEX_HOOK(FileStep::Kind::RemoveDirectory, path);
  return inner_.remove_directory(path);
}

Result<void, IoError> HookedFileOps::sync_file_system(int fd) {
  std::error_code ec;
  // The descriptor is a folder's and not a file created here, so open_ would not know it and its
  // path is read from /proc instead; if that fails, the step goes on with an empty path.
  OLVEX_HOOK(FileStep::Kind::SyncFileSystem, fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec));
  return utils::sync_file_system(inner_, fd);
}

#undef OLVEX_HOOK

}  // namespace olvex::test
