#pragma once
// A component patch: one component of a MultiMC instance (the game, a loader, a mapping set, a
// library bundle) with what it requires and conflicts with and what it adds to the launch.
// Patches come from the pack itself ("patches/<uid>.json", parsed first) or from the component
// meta service (read straight from the response text); both readers give the same record.
// Library entries stay unparsed: what they mean is decided when the launch profile is built.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/platform_entries.hpp"
#include "instance/version/arguments.hpp"
#include "utils/codec/declare.hpp"
#include "utils/codec/kept_keys.hpp"
#include "utils/codec/sorted_value.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::multimc {

using modpack_update::Requirement;

// The asset index and argument lists as a patch gives them: every member may be absent, other
// keys inside are dropped, and they are written back with their own members only.
struct PatchAssetIndex {
  std::string id;
  std::string sha1;
  std::int64_t size = 0;
  std::int64_t total_size = 0;
  std::string url;
  friend bool operator==(const PatchAssetIndex&, const PatchAssetIndex&) = default;
};
OLVEX_RECORD_DECLARE(PatchAssetIndex)

struct PatchArguments {
  std::vector<version::ArgumentsItemDefault> game;
  std::vector<version::ArgumentsItemDefault> jvm;
  friend bool operator==(const PatchArguments&, const PatchArguments&) = default;
};
OLVEX_RECORD_DECLARE(PatchArguments)

struct Patch {
  std::string uid;
  std::string version;
  std::uint32_t format_version = 1;
  // None is not 0: resolution sorts a none like 0, but it is written back as null.
  std::optional<std::int32_t> order;
  std::vector<Requirement> requires_;
  std::vector<Requirement> conflicts;
  std::optional<std::string> main_class;
  std::optional<std::string> type;
  std::optional<codec::SortedValue> main_jar;
  std::optional<std::string> minecraft_arguments;
  std::optional<PatchArguments> arguments;
  std::optional<PatchAssetIndex> asset_index;
  // None and an empty list differ: resolution refuses the empty list.
  std::optional<std::vector<std::int32_t>> compatible_java_majors;
  std::optional<std::string> compatible_java_name;
  std::vector<std::string> jvm_args;
  std::vector<std::string> tweakers;
  std::vector<std::string> traits;
  std::vector<codec::SortedValue> libraries;
  std::vector<codec::SortedValue> plus_libraries;
  std::vector<codec::SortedValue> maven_files;
  // Every other top-level key with its value ("name", "releaseTime", "jarMods", ...).
  codec::KeptKeys kept_keys;

  const json::Value::Object& extra_fields() const noexcept { return kept_keys.unknown(); }
  friend bool operator==(const Patch&, const Patch&) = default;
};
OLVEX_RECORD_DECLARE(Patch)

// From a parsed value (a local patch file): errors carry no position.
utils::Result<Patch, std::string> multimc_component_patch_deserialize(const json::Value& value);
// From the text of a fetched document: one value, only white space after it; errors end with
// " at line L column C".
utils::Result<Patch, std::string> multimc_component_patch_deserialize_text(std::string_view text);

// One pretty-printed JSON array ("[]" when empty): each patch with all twenty keys in their
// fixed order, then its other keys; unparsed values with their object keys in byte order.
std::string serialize_multimc_patches(const std::vector<Patch>& patches);
// The same array as a value, for writers that take one.
json::Value multimc_patches_value(const std::vector<Patch>& patches);

}  // namespace olvex::instance::helpers::multimc
