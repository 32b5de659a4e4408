// The channel's projects, their release lines and a stored object's download location, apart
// from a version's manifest (channel_manifest.cpp), so that no one file instantiates every codec.
#include "instance/modpack_update/sources/channel_manifest.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(CampusLine, "CampusLine", Lenient, field("id", &CampusLine::id, Required),
                    field("version_number", &CampusLine::version_number, Required),
                    field("game_version", &CampusLine::game_version, Required),
                    field("loader_type", &CampusLine::loader_type, Required));

OLVEX_RECORD_DEFINE(CampusProject, "CampusProject", Lenient, field("id", &CampusProject::id, Defaulted),
                    field("slug", &CampusProject::slug, Defaulted), field("lines", &CampusProject::lines, Required));

OLVEX_RECORD_DEFINE(CampusLocation, "CampusLocation", Lenient, field("url", &CampusLocation::url, Required),
                    field("method", &CampusLocation::method, Required),
                    field("headers", &CampusLocation::headers, Defaulted));

json::JsonResult<CampusLocation> read_campus_location(std::string_view body) {
  CampusLocation location;
  OLVEX_CHECK(codec::decode_text(body, location));
  return location;
}

}  // namespace olvex::instance::modpack_update
