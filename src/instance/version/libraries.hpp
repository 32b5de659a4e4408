#pragma once
// One entry of a version file's "libraries" list (also the "libraries" of a Forge or NeoForge
// install profile): a Maven coordinate, the archives to fetch, the native classifiers per
// operating system, what to leave out when unpacking natives, and the rules that decide
// whether the library applies. Nothing is computed while reading; a loader's "url" beside the
// name is not read, only kept for writing back.

#include <optional>
#include <string>
#include <vector>

#include "instance/version/downloads.hpp"
#include "instance/version/rules.hpp"
#include "platform/platform_profile.hpp"
#include "utils/codec/declare.hpp"
#include "utils/codec/kept_keys.hpp"
#include "utils/json/ordered_map.hpp"

namespace olvex::instance::version {

struct LibrariesDownloads {
  std::optional<DownloadsArtifact> artifact;
  // Classifier key ("natives-windows", "javadoc", ...) to archive.
  std::optional<json::OrderedMap<DownloadsArtifact>> classifiers;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const LibrariesDownloads&, const LibrariesDownloads&) = default;
};
OLVEX_RECORD_DECLARE(LibrariesDownloads)

struct LibrariesExtract {
  std::optional<std::vector<std::string>> exclude;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const LibrariesExtract&, const LibrariesExtract&) = default;
};
OLVEX_RECORD_DECLARE(LibrariesExtract)

struct LibrariesValue {
  std::string name;
  std::optional<LibrariesDownloads> downloads;
  // Operating-system name to classifier key, possibly holding the placeholder "${arch}".
  std::optional<json::OrderedMap<std::string>> natives;
  std::optional<LibrariesExtract> extract;
  RuleList rules;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const LibrariesValue&, const LibrariesValue&) = default;
};
OLVEX_RECORD_DECLARE(LibrariesValue)

// The classifier key of the library's native archive on the profile's system, "${arch}"
// filled in with the profile's bit count ("natives-windows-${arch}" -> "natives-windows-64");
// none when the library names no natives for that system.
std::optional<std::string> native_classifier(const LibrariesValue& library, const platform::PlatformProfile& profile);

// The archive that classifier names in the library's downloads, or none.
const DownloadsArtifact* native_artifact(const LibrariesValue& library, const platform::PlatformProfile& profile);

}  // namespace olvex::instance::version
