#pragma once
// What a published version tells the channel service of itself: the hashed selection split into
// the files the manifest lists and the paths the filter refused, and the manifest's JSON (format
// "olvex.modpack/3", the files as coming from the version's pack, the rules, and the component
// list of a MultiMC component instance). The channel readers read such a manifest back as the
// previous release of a line. Pure: nothing here touches a file.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/journal_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_publish::manifest {

inline constexpr std::string_view kPublishManifestFormat = "olvex.modpack/3";

// A component file as the manifest names it: the SHA-1 of its content and its size.
struct ComponentBlob {
  std::string blob;
  std::uint64_t size = 0;
  friend bool operator==(const ComponentBlob&, const ComponentBlob&) = default;
};

// The instance's MultiMC component list as stored, with its configuration and the blobs of its
// local patches (by uid) and libraries (by path).
struct PublishComponents {
  json::Value mmc_pack;
  std::map<std::string, std::string> instance_cfg;
  std::map<std::string, ComponentBlob> patches;
  std::map<std::string, ComponentBlob> libraries;
};

struct PublishManifestInput {
  // Sorted by path in byte order, one entry per path.
  std::vector<modpack_update::PreviousFile> files;
  std::vector<modpack_update::RemoteRule> rules;
  // The paths the publish filter refused, in byte order.
  std::vector<std::string> excluded;
  std::optional<PublishComponents> components;
};

// The kept files sorted by path (stable; the first of equal paths stays), the refused paths
// sorted; the rules as given; no components.
PublishManifestInput split_hashed_publish_files(std::vector<modpack_update::PreviousFile> hashed,
                                                std::vector<modpack_update::RemoteRule> rules,
                                                std::string_view version_name);

// Every object with its members in byte order of their keys (the stored component list's own
// members included), so the manifest's text does not depend on how it was built. "components"
// only with components. Never fails.
json::Value build_publish_manifest(const PublishManifestInput& input);
// The manifest's compact text.
std::string publish_manifest_text(const json::Value& manifest);

// Unicode white space trimmed at both ends; for NeoForge a leading "neoforge-" (exact case) is
// dropped. May be empty.
std::string normalize_loader_version(ModLoaderType loader, std::string_view version);

}  // namespace olvex::instance::modpack_publish::manifest
