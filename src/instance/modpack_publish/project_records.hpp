#pragma once
// The publish pages' records of the channel's projects: read from the service in its snake-case
// form (members in any order, unknown ones skipped, one given twice refused) and answered to the
// pages in camel case, each in its own key order. Distinct from the channel sources' records of
// the same names, which carry what an update needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"

namespace olvex::instance::modpack_publish {

// One release line of a project: a game version and loader with its newest version.
struct CampusLine {
  std::int64_t id = 0;
  std::string version_number;
  std::string game_version;
  std::string loader_type;
  std::string loader_version;
  std::optional<std::string> changelog;
  friend bool operator==(const CampusLine&, const CampusLine&) = default;
};
OLVEX_RECORD_DECLARE(CampusLine)

struct CampusProject {
  std::int64_t id = 0;
  std::string slug;
  std::string name;
  std::string summary;
  std::vector<CampusLine> lines;
  friend bool operator==(const CampusProject&, const CampusProject&) = default;
};
OLVEX_RECORD_DECLARE(CampusProject)

// What a recommendation slot points to.
struct CampusRecommendation {
  std::string slot;
  std::string platform = "campus";
  std::optional<CampusProject> project;
  std::optional<CampusLine> line;
  std::optional<std::string> project_ref;
  std::optional<std::string> game_version;
  std::optional<std::string> loader_type;
  friend bool operator==(const CampusRecommendation&, const CampusRecommendation&) = default;
};
OLVEX_RECORD_DECLARE(CampusRecommendation)

// The page-side forms: the same values under the pages' keys and in their order, a missing
// optional value written as null.
struct CampusLinePage {
  std::int64_t id = 0;
  std::string game_version;
  std::string loader_type;
  std::string loader_version;
  std::string version_number;
  std::optional<std::string> changelog;
  friend bool operator==(const CampusLinePage&, const CampusLinePage&) = default;
};
OLVEX_RECORD_DECLARE(CampusLinePage)

struct CampusProjectPage {
  std::int64_t id = 0;
  std::string slug;
  std::string name;
  std::string summary;
  std::vector<CampusLinePage> lines;
  friend bool operator==(const CampusProjectPage&, const CampusProjectPage&) = default;
};
OLVEX_RECORD_DECLARE(CampusProjectPage)

struct CampusRecommendationPage {
  std::string slot;
  std::string platform;
  std::optional<CampusProjectPage> project;
  std::optional<CampusLinePage> line;
  std::optional<std::string> project_ref;
  std::optional<std::string> game_version;
  std::optional<std::string> loader_type;
  friend bool operator==(const CampusRecommendationPage&, const CampusRecommendationPage&) = default;
};
OLVEX_RECORD_DECLARE(CampusRecommendationPage)

CampusLinePage line_page(const CampusLine& line);
CampusProjectPage project_page(const CampusProject& project);
CampusRecommendationPage recommendation_page(const CampusRecommendation& recommendation);

// The JSON reader's error text (with line and column) on a missing or mistyped member.
json::JsonResult<std::vector<CampusProject>> read_campus_projects(std::string_view body);
json::JsonResult<CampusRecommendation> read_campus_recommendation(std::string_view body);

}  // namespace olvex::instance::modpack_publish
