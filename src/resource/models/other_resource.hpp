#pragma once
// The records the pages receive for a remote resource and its files, the same whichever
// platform they come from. Written with every key, absent values as null. The version-pack
// query is the one record here that is read: from the pages, every key required and nothing else
// allowed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::resource::models {

using instance::OtherResourceSource;

struct OtherResourceDependency {
  std::string resource_id;
  // "embedded", "optional", "required", "tool", "incompatible", "include", or Modrinth's own text.
  std::string relation;
  friend bool operator==(const OtherResourceDependency&, const OtherResourceDependency&) = default;
};
OLVEX_RECORD_DECLARE(OtherResourceDependency)

struct OtherResourceFileInfo {
  std::string resource_id;
  std::string file_id;
  std::string name;
  std::string release_type;  // "release", "beta", "alpha"
  std::uint64_t downloads = 0;
  std::string file_date;  // as the platform writes it
  std::string download_url;  // empty when none could be formed
  std::string sha1;  // as the platform states it; empty when it states none
  std::string file_name;
  std::vector<OtherResourceDependency> dependencies;
  std::optional<std::string> loader;
  // Never offered as the update of an installed file (a server pack, a file that is not its
  // version's primary one).
  bool update_excluded = false;
  friend bool operator==(const OtherResourceFileInfo&, const OtherResourceFileInfo&) = default;
};
OLVEX_RECORD_DECLARE(OtherResourceFileInfo)

struct OtherResourceInfo {
  std::string id;
  std::uint32_t mcmod_id = 0;
  std::string type;  // "mod", "resourcepack", "world", "modpack", "shader", "datapack", or Modrinth's own
  std::string name;
  std::string slug;
  std::optional<std::string> translated_name;
  std::string description;
  std::optional<std::string> translated_description;
  std::string icon_src;
  std::vector<std::string> tags;
  std::string last_updated;
  std::uint64_t downloads = 0;
  OtherResourceSource source = OtherResourceSource::Unknown;
  std::string website_url;
  std::optional<std::string> author;
  friend bool operator==(const OtherResourceInfo&, const OtherResourceInfo&) = default;
};
OLVEX_RECORD_DECLARE(OtherResourceInfo)

struct OtherResourceVersionPackQuery {
  std::string resource_id;
  std::string mod_loader;  // "All": any loader
  std::vector<std::string> game_versions;  // empty, or "All": any game version
  friend bool operator==(const OtherResourceVersionPackQuery&, const OtherResourceVersionPackQuery&) = default;
};
OLVEX_RECORD_DECLARE(OtherResourceVersionPackQuery)

// The files of one game version.
struct OtherResourceVersionPack {
  std::string name;
  std::vector<OtherResourceFileInfo> items;
  friend bool operator==(const OtherResourceVersionPack&, const OtherResourceVersionPack&) = default;
};
OLVEX_RECORD_DECLARE(OtherResourceVersionPack)

}  // namespace olvex::resource::models
