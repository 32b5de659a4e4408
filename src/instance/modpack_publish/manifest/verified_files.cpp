/*
 * Keeps one mutex-guarded map from path text to size and last-write time, and asks the file system
 * for a file's present pair, so that a caller can compare the two.
 */
#include "instance/modpack_publish/manifest/verified_files.hpp"

#include <mutex>
#include <unordered_map>

#include "utils/file_stamp.hpp"

namespace olvex::instance::modpack_publish::manifest {

namespace {

struct Memory {
  std::mutex mutex;
  std::unordered_map<std::string, VerifiedFile> files;
};

Memory& memory() {
  static Memory instance;
  return instance;
}

}  // namespace

void remember_verified_file(const std::string& path, std::uint64_t size, std::int64_t last_write) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  m.files.insert_or_assign(path, VerifiedFile{size, last_write});
}

std::optional<VerifiedFile> remembered_verified_file(const std::string& path) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  const auto found = m.files.find(path);
  if (found == m.files.end()) return std::nullopt;
  // Copied out while the lock is held, so no caller keeps a reference into the map that another
  // thread could change.
  return found->second;
}

std::optional<VerifiedFile> file_as_it_is(const std::filesystem::path& path) {
  const std::optional<utils::FileStamp> stamp = utils::file_stamp(path);
  if (!stamp) return std::nullopt;
  return VerifiedFile{static_cast<std::uint64_t>(stamp->size), stamp->mtime_ns};
}

void remember_file_as_it_is(const std::filesystem::path& path) {
  // The key is the path's exact text, so another spelling of the same file is a separate entry. A
  // failed look leaves an earlier record in place.
  if (const std::optional<VerifiedFile> now = file_as_it_is(path)) remember_verified_file(path.string(), now->size, now->last_write);
}

}  // namespace olvex::instance::modpack_publish::manifest
