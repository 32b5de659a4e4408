/*
 * Reads, replaces and edits the server list on disk, leaving the bytes to decode_servers_dat and
 * encode_servers_dat. An edit reads, changes the list in memory, encodes and writes, and stops at
 * the first step that fails. Only edit_servers_dat takes the path's lock; direct calls of
 * read_servers_dat and write_servers_dat are not serialised against it.
 */
#include "instance/helpers/server/servers_dat.hpp"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <sys/stat.h>

#include "instance/models/instance_error.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::helpers::server {
namespace {

using utils::NbtError;

// One lock per file path, for the life of the process: the paths are few (one per instance).
std::mutex& lock_for(const std::filesystem::path& path) {
  static std::mutex registry_lock;
  static std::map<std::filesystem::path, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  // Two spellings of one path must give one key, or two edits of the same file could hold
  // different mutexes. The weak form also accepts a file that does not exist yet.
  std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
  if (ec) key = std::filesystem::absolute(path, ec).lexically_normal();
  std::lock_guard guard(registry_lock);
  auto& slot = locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

utils::Result<ServerList, NbtError> read_servers_dat(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ServerList{};
  auto bytes = utils::read_file(path);
  if (!bytes) return utils::fail(NbtError::io_error(std::move(bytes).error()));
  return decode_servers_dat(*bytes);
}

utils::Result<void, utils::IoError> write_servers_dat(const std::filesystem::path& path, std::string_view bytes,
                                                      utils::FileOps& ops) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  // A temporary file left by a write that was cut off earlier holds nothing anyone needs.
  if (auto removed = ops.remove(temporary); !removed && removed.error().kind() != utils::IoErrorKind::NotFound) {
    return removed;
  }
  OLVEX_TRY(const int fd, ops.create_new(temporary, 0644));
  auto filled = write_all(ops, fd, bytes);
  // Flushed before the rename, so the final name never points at unflushed data. The close runs
  // even after a failure, and its own error counts only when nothing failed earlier.
  if (filled) filled = ops.sync(fd);
  auto closed = ops.close(fd);
  if (filled && !closed) filled = std::move(closed);
  if (filled) filled = ops.rename(temporary, path);
  if (!filled) {
    (void)ops.remove(temporary);
    return filled;
  }
  return ops.sync_directory(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

utils::Result<void, utils::OlvexError> edit_servers_dat(const std::filesystem::path& path,
                                                        const ServerListChange& change, utils::FileOps& ops) {
  // Held from the read until the write has ended, so no other edit is overwritten. A std::mutex is
  // not recursive: `change` must not edit the same file again.
  std::lock_guard guard(lock_for(path));
  auto servers = read_servers_dat(path);
  if (!servers) return utils::fail(utils::OlvexError(servers.error()));
  OLVEX_CHECK(change(*servers));
  auto bytes = encode_servers_dat(*servers);
  if (!bytes) return utils::fail(utils::OlvexError(InstanceError::FileOperationError));
  if (!write_servers_dat(path, *bytes, ops)) return utils::fail(utils::OlvexError(InstanceError::FileOperationError));
  return utils::ok;
}

}  // namespace olvex::instance::helpers::server
