#pragma once
// The Modrinth API answers as the launcher reads them (the snake_case keys of the API). Keys
// not listed are skipped, a listed key given twice fails, a required key missing fails, and
// any failure inside fails the whole answer. std::optional members take a missing key or null
// as absent; the other members refuse null. Read with codec::decode_text, which allows only
// white space after the value. Values stay as sent: nothing is trimmed, folded or checked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"

namespace olvex::instance::platforms::modrinth {

// A search hit or the project endpoint's answer: the first says "project_id" and
// "date_modified", the second "id" and "updated"; either name is read, both together are a
// duplicate.
struct ModrinthProject {
  std::string project_id;
  std::string project_type;
  std::string slug;
  std::string title;
  std::string description;
  std::vector<std::string> categories;
  std::uint64_t downloads = 0;
  std::optional<std::string> icon_url;
  std::string date_modified;
  std::optional<std::string> author;
  friend bool operator==(const ModrinthProject&, const ModrinthProject&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthProject)

// Only the SHA-1 of a file's digests.
struct Hashes {
  std::string sha1;
  friend bool operator==(const Hashes&, const Hashes&) = default;
};
OLVEX_RECORD_DECLARE(Hashes)

// `primary` has three states: a file that says false is not the version's main file.
struct ModrinthFileInfo {
  std::string url;
  std::string filename;
  std::optional<bool> primary;
  Hashes hashes;
  friend bool operator==(const ModrinthFileInfo&, const ModrinthFileInfo&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthFileInfo)

struct Dependencies {
  std::optional<std::string> project_id;
  std::string dependency_type;
  friend bool operator==(const Dependencies&, const Dependencies&) = default;
};
OLVEX_RECORD_DECLARE(Dependencies)

// Every key required but "id", which is "" when missing (null still fails).
struct ModrinthVersionPack {
  std::string id;
  std::string project_id;
  std::vector<Dependencies> dependencies;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::string name;
  std::string date_published;
  std::uint64_t downloads = 0;
  std::string version_type;
  std::vector<ModrinthFileInfo> files;
  friend bool operator==(const ModrinthVersionPack&, const ModrinthVersionPack&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthVersionPack)

// What the local mod identification reads of a project of the "/projects" answer; each key is
// "" when missing.
struct ModrinthProjectBrief {
  std::string id;
  std::string slug;
  std::string project_type;
  friend bool operator==(const ModrinthProjectBrief&, const ModrinthProjectBrief&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthProjectBrief)

}  // namespace olvex::instance::platforms::modrinth
