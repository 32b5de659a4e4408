#include "platform/environment.hpp"

#include <cstdlib>

namespace olvex::platform {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  const std::string key(name);
  // Only read here; nothing in the launcher changes its own environment after start-up.
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

const Environment& process_environment() {
  static const ProcessEnvironment environment;
  return environment;
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace olvex::platform
