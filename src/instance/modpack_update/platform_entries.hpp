#pragma once
// Entries nested in the modpack documents of the outside platforms: a component of a MultiMC
// "mmc-pack.json", a file of a Modrinth "modrinth.index.json", a requirement of a component
// patch and the "minecraft" object of a CurseForge "manifest.json". Only read; optional
// members take null as none, and the booleans of a component keep three states.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/platforms/curseforge/records.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::instance::modpack_update {

struct MultiMcCacheRequires {
  std::string uid;
  std::optional<std::string> equals;
  friend bool operator==(const MultiMcCacheRequires&, const MultiMcCacheRequires&) = default;
};
OLVEX_RECORD_DECLARE(MultiMcCacheRequires)

struct MultiMcComponent {
  std::optional<std::string> cached_name;
  std::optional<std::vector<MultiMcCacheRequires>> cached_requires;
  std::optional<std::string> cached_version;
  std::optional<bool> cached_volatile;
  std::optional<bool> important;
  std::optional<bool> dependency_only;
  std::string uid;
  std::optional<std::string> version;
  friend bool operator==(const MultiMcComponent&, const MultiMcComponent&) = default;
};
OLVEX_RECORD_DECLARE(MultiMcComponent)

struct ModrinthFileHashes {
  std::string sha1;
  std::string sha512;
  friend bool operator==(const ModrinthFileHashes&, const ModrinthFileHashes&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthFileHashes)

struct ModrinthFileEnv {
  std::string client;
  std::string server;
  friend bool operator==(const ModrinthFileEnv&, const ModrinthFileEnv&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthFileEnv)

struct ModrinthFile {
  std::string path;
  ModrinthFileHashes hashes;
  std::optional<ModrinthFileEnv> env;
  std::vector<std::string> downloads;
  std::uint64_t file_size = 0;
  friend bool operator==(const ModrinthFile&, const ModrinthFile&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthFile)

struct Requirement {
  std::string uid;
  std::optional<std::string> equals;
  std::optional<std::string> suggests;
  friend bool operator==(const Requirement&, const Requirement&) = default;
};
OLVEX_RECORD_DECLARE(Requirement)

struct Minecraft {
  std::string version;
  std::vector<platforms::curseforge::CurseForgeModLoader> mod_loaders;
  std::optional<std::uint32_t> recommended_ram;
  friend bool operator==(const Minecraft&, const Minecraft&) = default;
};
OLVEX_RECORD_DECLARE(Minecraft)

}  // namespace olvex::instance::modpack_update
