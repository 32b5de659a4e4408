#pragma once
// What the search and lookup tests add to the platform fakes: the query pairs a fake received,
// small platform bodies, and a mod database filled from a table.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/http/query_pairs.hpp"

namespace olvex::resource::helpers::testing {

// The form-decoded query pairs of a request target.
using test::http::query_pairs;

inline std::string curseforge_mod_json(std::uint64_t id, const std::string& slug, std::uint32_t class_id = 6) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"Mod )" + slug + R"(","slug":")" + slug +
         R"(","summary":"About )" + slug + R"(","downloadCount":10,"classId":)" + std::to_string(class_id) +
         R"(,"dateModified":"2024-01-01T00:00:00Z","authors":[{"name":"someone"}],"categories":[]})";
}

inline std::string modrinth_project_json(const std::string& id, const std::string& slug) {
  return R"({"project_id":")" + id + R"(","slug":")" + slug + R"(","title":"Project )" + slug +
         R"(","description":"About )" + slug +
         R"(","project_type":"mod","categories":["utility"],"downloads":5,"date_modified":"2024-02-02T00:00:00Z"})";
}

class SearchFakesTest : public PlatformFakesTest {
 protected:
  SearchFakesTest() { handle().managed().emplace<mod_db::ManagedModDataBase>(); }

  mod_db::ManagedModDataBase& database() { return handle().state<mod_db::ManagedModDataBase>(); }

  // Rows of mcmod_id, modrinth_slug, curseforge_slug, name, subname, abbr.
  void load_database(const std::string& rows) {
    auto parsed = mod_db::parse_mod_database("mcmod_id,modrinth_slug,curseforge_slug,name,subname,abbr\n" + rows);
    ASSERT_TRUE(parsed);
    **database().lock() = std::move(parsed).value();
  }
};

}  // namespace olvex::resource::helpers::testing
