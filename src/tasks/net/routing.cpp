/*
 * Splits two optional texts into a Routing, built from the environment on the first
 * process_routing call and handed out by reference afterwards.
 */
#include "tasks/net/routing.hpp"
#include "utils/blank_text.hpp"

#include <cstdlib>

namespace olvex::tasks::net {

namespace {

// Blanks around a value taken from the environment.
constexpr std::string_view kListBlanks = " \t";

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}
}  // namespace

Routing parse_routing(std::optional<std::string_view> connect_to, std::optional<std::string_view> ca_file) {
  Routing routing;
  if (connect_to) {
    std::string_view rest = *connect_to;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string_view entry = utils::trim(rest.substr(0, comma), kListBlanks);
      if (!entry.empty()) routing.connect_to.emplace_back(entry);
      // Without a comma, substr took the whole remainder, so this was the last entry; npos + 1
      // would wrap to 0 and repeat it forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (ca_file) {
    std::string_view path = utils::trim(*ca_file, kListBlanks);
    if (!path.empty()) routing.extra_ca_file = std::filesystem::path(std::string(path));
  }
  return routing;
}

const Routing& process_routing() {
  // The views point into the environment's own storage; parse_routing copies what it keeps.
  static const Routing routing = parse_routing(env("OLVEX_CONNECT_TO"), env("OLVEX_CA_FILE"));
  return routing;
}

}  // namespace olvex::tasks::net
