#pragma once
// What every CurseForge and Modrinth request rests on: the two places an API is reached (the
// platform's own host or the MCIM mirror), the endpoint kinds both URL builders know, what a
// request carries, and the order in which the sources are tried.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "launcher_config/launcher_config.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::resource::helpers {

enum class ResourceApiSource : std::uint8_t {
  Official = 0,  // the platform's own API host
  Mcim = 1,      // the MCIM mirror
};

// "Official" / "Mcim", as log lines name a source.
std::string_view resource_api_source_name(ResourceApiSource source) noexcept;

enum class ResourceApiEndpoint : std::uint8_t {
  Search = 0,
  Versions = 1,
  FileLookup = 2,
  Project = 3,
  Categories = 4,
};

// GET with query pairs (form-encoded into the URL; their order is not fixed), a plain GET, or
// a POST of a JSON text with the content type "application/json".
struct QueryPayload {
  std::map<std::string, std::string> pairs;
};
struct PlainPayload {};
struct JsonPayload {
  std::string body;
};
using RequestPayload = std::variant<QueryPayload, PlainPayload, JsonPayload>;

using ResourceSourceOrder = std::vector<ResourceApiSource>;

// Both sources once each, by the "download.resource" strategy: "official" gives the official
// API first; "auto" the mirror first on a mainland China network, else the official API; any
// other text the mirror first. A poisoned configuration lock gives the mirror first. The lock
// is held only while the order is read.
ResourceSourceOrder resource_source_order(launcher_config::ManagedLauncherConfig& config);
// The configuration of the application's managed state.
ResourceSourceOrder resource_source_order(const shell::AppHandle& app);

}  // namespace olvex::resource::helpers
