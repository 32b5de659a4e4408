#include "instance/modpack_publish/manifest/verified_files.hpp"

#include <mutex>
#include <unordered_map>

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
  return found->second;
}

}  // namespace olvex::instance::modpack_publish::manifest
