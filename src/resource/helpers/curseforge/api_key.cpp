/*
 * Supplies the CurseForge key from the environment, read once per process, unless a replacement is
 * set.
 */
#include "resource/helpers/curseforge/api_key.hpp"

#include <cstdlib>
#include <mutex>

#include "utils/utf8_lossy.hpp"

namespace olvex::resource::helpers::curseforge {

namespace {

const std::string& key_read_once() {
  // The string copy gives getenv a terminated name, which a string_view does not promise. Later
  // changes to the variable have no effect, as the static is initialised once.
  static const std::string key = api_key_from_variable(std::getenv(std::string(kApiKeyVariable).c_str()));
  return key;
}

std::mutex g_replacement_mutex;
std::optional<std::string> g_replacement;

}  // namespace

std::string api_key_from_variable(const char* value) {
  if (value == nullptr || !utils::is_valid_utf8(value)) return std::string();
  return std::string(value);
}

std::string curseforge_api_key() {
  {
    std::lock_guard lock(g_replacement_mutex);
    // Returns a copy made under the lock, so a later replacement cannot change it.
    if (g_replacement) return *g_replacement;
  }
  return key_read_once();
}

void replace_curseforge_api_key_for_tests(std::optional<std::string> key) {
  std::lock_guard lock(g_replacement_mutex);
  g_replacement = std::move(key);
}

}  // namespace olvex::resource::helpers::curseforge
