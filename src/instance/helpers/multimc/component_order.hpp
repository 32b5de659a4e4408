#pragma once
// The checks and the ordering of component resolution that need no network: the identifier
// rule every uid and version passes before it names a key, a path or a URL, the checks of one
// resolved patch, and the launch order of the resolved patches.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/multimc/component_patch.hpp"
#include "instance/models/instance.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::multimc {

inline constexpr std::size_t kMaxComponents = 128;

// One entry of the worklist: a uid and the version it is pinned to, if any.
struct ComponentRequest {
  std::string uid;
  std::optional<std::string> version;
  friend bool operator==(const ComponentRequest&, const ComponentRequest&) = default;
};

// ASCII letters, digits, "+", "-", "." and "_"; not empty, not "." or "..". Otherwise
// "MultiMC: invalid component identifier: <text>".
utils::Result<void, std::string> check_component_identifier(std::string_view text);

// The checks of a resolved patch against its worklist entry: identifiers, format version,
// refused fields, traits, Java majors, identity.
utils::Result<void, std::string> check_component_patch(const Patch& patch, const ComponentRequest& request);

// Appends the requirements of `patch` that are not in the worklist yet, with the version they
// suggest (or, for the intermediary mappings, the pinned game version).
utils::Result<void, std::string> follow_requirements(const Patch& patch, std::vector<ComponentRequest>& worklist);

// Validation (requirements present and of the required version, no conflict), a stable sort by
// "order" (none as 0), then placement of each patch after all it requires.
utils::Result<std::vector<Patch>, std::string> order_multimc_components(std::vector<Patch> patches);

// "Unknown", "Fabric", "Forge", "LegacyForge", "NeoForge", "LiteLoader", "Quilt".
std::string_view mod_loader_type_name(ModLoaderType type) noexcept;

}  // namespace olvex::instance::helpers::multimc
