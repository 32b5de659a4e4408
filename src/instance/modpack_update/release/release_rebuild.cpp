/*
 * Limits repeated rebuilds with one process-wide table of counters, guarded by a mutex. Asking for
 * permission also counts the try, so a caller should ask only when about to make one.
 */
#include "instance/modpack_update/release/release_rebuild.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace olvex::instance::modpack_update {
namespace {

constexpr std::uint8_t kMaxRebuilds = 2;

struct RebuildTable {
  std::mutex mutex;
  std::unordered_map<std::string, std::uint8_t> tries;
};

RebuildTable& table() {
  static RebuildTable shared;
  return shared;
}

// A NUL cannot occur in a path text, so no two pairs share a key.
std::string key_of(const std::filesystem::path& instance_dir, std::string_view version_id) {
  std::string key = instance_dir.string();
  key.push_back('\0');
  key.append(version_id);
  return key;
}

}  // namespace

bool allow_release_rebuild(const std::filesystem::path& instance_dir, std::string_view version_id) {
  RebuildTable& shared = table();
  const std::lock_guard lock(shared.mutex);
  // A new pair starts at 0. Two calls raise it to 2 and return true; the third returns false
  // without counting, so the small counter cannot wrap.
  std::uint8_t& tries = shared.tries[key_of(instance_dir, version_id)];
  if (tries >= kMaxRebuilds) return false;
  ++tries;
  return true;
}

void forget_release_rebuild(const std::filesystem::path& instance_dir, std::string_view version_id) {
  RebuildTable& shared = table();
  const std::lock_guard lock(shared.mutex);
  shared.tries.erase(key_of(instance_dir, version_id));
}

}  // namespace olvex::instance::modpack_update
