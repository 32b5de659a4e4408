#pragma once
// The records of the channel service's answers: projects and their release lines, a version's
// manifest (files, rules, MultiMC components) and the download location of a stored object.
// Only read, never written; checks beyond the JSON form belong to the channel sources.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/codec/sorted_value.hpp"

namespace olvex::instance::modpack_update {

// "required", the client requirement of a file entry that says nothing of its environment.
std::string default_file_requirement();

struct CampusEnv {
  std::string client = default_file_requirement();
  friend bool operator==(const CampusEnv&, const CampusEnv&) = default;
};
OLVEX_RECORD_DECLARE(CampusEnv)

// "kind" is "pack" or "remote" for the channel sources; the reader takes any text.
struct CampusSource {
  std::string kind;
  std::optional<std::string> url;
  friend bool operator==(const CampusSource&, const CampusSource&) = default;
};
OLVEX_RECORD_DECLARE(CampusSource)

struct CampusFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha1;
  CampusEnv env;
  CampusSource source;
  bool disabled = false;
  bool once = false;
  friend bool operator==(const CampusFile&, const CampusFile&) = default;
};
OLVEX_RECORD_DECLARE(CampusFile)

// "kind" and "state" are held as text; the channel sources check them.
struct CampusRule {
  std::string path;
  std::string kind;
  std::string state;
  friend bool operator==(const CampusRule&, const CampusRule&) = default;
};
OLVEX_RECORD_DECLARE(CampusRule)

struct CampusComponentPatch {
  std::string uid;
  std::string blob;
  std::uint64_t size = 0;
  friend bool operator==(const CampusComponentPatch&, const CampusComponentPatch&) = default;
};
OLVEX_RECORD_DECLARE(CampusComponentPatch)

struct CampusComponentLibrary {
  std::string path;
  std::string blob;
  std::uint64_t size = 0;
  friend bool operator==(const CampusComponentLibrary&, const CampusComponentLibrary&) = default;
};
OLVEX_RECORD_DECLARE(CampusComponentLibrary)

struct CampusComponents {
  codec::SortedValue mmc_pack;
  std::map<std::string, std::string> instance_cfg;
  std::vector<CampusComponentPatch> patches;
  std::vector<CampusComponentLibrary> libraries;
  friend bool operator==(const CampusComponents&, const CampusComponents&) = default;
};
OLVEX_RECORD_DECLARE(CampusComponents)

struct CampusManifest {
  std::string format;
  std::vector<CampusFile> files;
  std::vector<CampusRule> rules;
  std::optional<CampusComponents> components;
  friend bool operator==(const CampusManifest&, const CampusManifest&) = default;
};
OLVEX_RECORD_DECLARE(CampusManifest)

struct CampusLine {
  std::int64_t id = 0;
  std::string version_number;
  std::string game_version;
  std::string loader_type;
  friend bool operator==(const CampusLine&, const CampusLine&) = default;
};
OLVEX_RECORD_DECLARE(CampusLine)

// A project of the channel's listing (publishing reads the listing through its own records).
struct CampusProject {
  std::int64_t id = 0;
  std::string slug;
  std::vector<CampusLine> lines;
  friend bool operator==(const CampusProject&, const CampusProject&) = default;
};
OLVEX_RECORD_DECLARE(CampusProject)

struct CampusLocation {
  std::string url;
  std::string method;
  std::map<std::string, std::string> headers;
  friend bool operator==(const CampusLocation&, const CampusLocation&) = default;
};
OLVEX_RECORD_DECLARE(CampusLocation)

// A whole answer body holding one location and nothing after it but white space.
json::JsonResult<CampusLocation> read_campus_location(std::string_view body);

}  // namespace olvex::instance::modpack_update
