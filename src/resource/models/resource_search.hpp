#pragma once
// One page of a resource search: the query the pages send (every key required, nothing else
// allowed) and the answer they get.

#include <cstdint>
#include <string>
#include <vector>

#include "resource/models/other_resource.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::resource::models {

struct OtherResourceSearchQuery {
  std::string resource_type;  // "mod", "resourcepack", "world", "modpack", "shader", "datapack"
  std::string search_query;
  std::string game_version;  // "" or "All": any
  std::string selected_tag;  // "" or "All": any
  std::string sort_by;
  std::uint32_t page = 0;  // from 0
  std::uint32_t page_size = 0;
  friend bool operator==(const OtherResourceSearchQuery&, const OtherResourceSearchQuery&) = default;
};
OLVEX_RECORD_DECLARE(OtherResourceSearchQuery)

struct OtherResourceSearchRes {
  std::vector<OtherResourceInfo> list;
  std::uint64_t total = 0;
  std::uint32_t page = 0;
  std::uint32_t page_size = 0;
  friend bool operator==(const OtherResourceSearchRes&, const OtherResourceSearchRes&) = default;
};
OLVEX_RECORD_DECLARE(OtherResourceSearchRes)

}  // namespace olvex::resource::models
