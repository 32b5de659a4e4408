/*
 * Turns the channel service's JSON into records and reshapes them for the publish pages. A body
 * goes through one of the two read functions into the service-side records, and the page functions
 * then copy those into separate page records, whose own field tables set the keys the pages see.
 * The conversions nest: a recommendation converts its project, and a project converts its lines.
 * The functions share no state and return new values, so the inputs stay unchanged.
 */
#include "instance/modpack_publish/project_records.hpp"

#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_publish {

// Key strings belong to the service's format and member pointers to the code, so a member can be
// renamed without touching the JSON. A line without a changelog still decodes; the other five keys
// must be present.
OLVEX_RECORD_DEFINE(CampusLine, "CampusLine", Lenient, field("id", &CampusLine::id, Required),
                    field("version_number", &CampusLine::version_number, Required),
                    field("game_version", &CampusLine::game_version, Required),
                    field("loader_type", &CampusLine::loader_type, Required),
                    field("loader_version", &CampusLine::loader_version, Required),
                    field("changelog", &CampusLine::changelog, Optional));

OLVEX_RECORD_DEFINE(CampusProject, "CampusProject", Lenient, field("id", &CampusProject::id, Required),
                    field("slug", &CampusProject::slug, Required), field("name", &CampusProject::name, Required),
                    field("summary", &CampusProject::summary, Required),
                    field("lines", &CampusProject::lines, Required));

// The service's key "version" fills the member `line`, while the page table below writes that
// value as "line". `platform` is the one Defaulted field, backed by the initializer "campus" in
// the struct.
OLVEX_RECORD_DEFINE(CampusRecommendation, "CampusRecommendation", Lenient,
                    field("slot", &CampusRecommendation::slot, Required),
                    field("platform", &CampusRecommendation::platform, Defaulted),
                    field("project", &CampusRecommendation::project, Optional),
                    field("version", &CampusRecommendation::line, Optional),
                    field("project_ref", &CampusRecommendation::project_ref, Optional),
                    field("game_version", &CampusRecommendation::game_version, Optional),
                    field("loader_type", &CampusRecommendation::loader_type, Optional));

// The order of the fields here is the key order the pages get, and it differs from the service's:
// the version number comes after the loader.
OLVEX_RECORD_DEFINE(CampusLinePage, "CampusLinePage", Lenient, field("id", &CampusLinePage::id, Required),
                    field("gameVersion", &CampusLinePage::game_version, Required),
                    field("loaderType", &CampusLinePage::loader_type, Required),
                    field("loaderVersion", &CampusLinePage::loader_version, Required),
                    field("versionNumber", &CampusLinePage::version_number, Required),
                    field("changelog", &CampusLinePage::changelog, Optional));

OLVEX_RECORD_DEFINE(CampusProjectPage, "CampusProjectPage", Lenient, field("id", &CampusProjectPage::id, Required),
                    field("slug", &CampusProjectPage::slug, Required), field("name", &CampusProjectPage::name, Required),
                    field("summary", &CampusProjectPage::summary, Required),
                    field("lines", &CampusProjectPage::lines, Required));

// `platform` is Required here because the page struct has no initializer of its own;
// recommendation_page copies it over.
OLVEX_RECORD_DEFINE(CampusRecommendationPage, "CampusRecommendationPage", Lenient,
                    field("slot", &CampusRecommendationPage::slot, Required),
                    field("platform", &CampusRecommendationPage::platform, Required),
                    field("project", &CampusRecommendationPage::project, Optional),
                    field("line", &CampusRecommendationPage::line, Optional),
                    field("projectRef", &CampusRecommendationPage::project_ref, Optional),
                    field("gameVersion", &CampusRecommendationPage::game_version, Optional),
                    field("loaderType", &CampusRecommendationPage::loader_type, Optional));

CampusLinePage line_page(const CampusLine& line) {
  // Initialization is by position in CampusLinePage's member order, not CampusLine's. Four
  // neighbouring members are strings, so a swapped pair would still compile and show, say, the
  // loader version as the version number.
  return CampusLinePage{line.id,           line.game_version,   line.loader_type,
                        line.loader_version, line.version_number, line.changelog};
}

CampusProjectPage project_page(const CampusProject& project) {
  // Also positional, with `lines` starting empty and filled below in the service's order.
  CampusProjectPage page{project.id, project.slug, project.name, project.summary, {}};
  page.lines.reserve(project.lines.size());
  for (const CampusLine& line : project.lines) page.lines.push_back(line_page(line));
  return page;
}

CampusRecommendationPage recommendation_page(const CampusRecommendation& recommendation) {
  CampusRecommendationPage page;
  page.slot = recommendation.slot;
  page.platform = recommendation.platform;
  // These two need converting to the page types, so they are dereferenced only when set; otherwise
  // the page's optional stays empty. The plain optionals below copy across whether set or not.
  if (recommendation.project) page.project = project_page(*recommendation.project);
  if (recommendation.line) page.line = line_page(*recommendation.line);
  page.project_ref = recommendation.project_ref;
  page.game_version = recommendation.game_version;
  page.loader_type = recommendation.loader_type;
  return page;
}

json::JsonResult<std::vector<CampusProject>> read_campus_projects(std::string_view body) {
  std::vector<CampusProject> projects;
  // The list decodes as a whole: one project lacking a required key fails the call, and the
  // projects read before it are not returned.
  OLVEX_CHECK(codec::decode_text(body, projects));
  return projects;
}

json::JsonResult<CampusRecommendation> read_campus_recommendation(std::string_view body) {
  CampusRecommendation recommendation;
  OLVEX_CHECK(codec::decode_text(body, recommendation));
  return recommendation;
}

}  // namespace olvex::instance::modpack_publish
