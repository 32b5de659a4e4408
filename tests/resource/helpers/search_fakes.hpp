#pragma once
// What the search and lookup tests add to the platform fakes: the query pairs a fake received,
// small platform bodies, and a mod database filled from a table.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/platform_fakes.hpp"

namespace olvex::resource::helpers::testing {

// The form-decoded query pairs of a request target.
inline std::map<std::string, std::string> query_pairs(const std::string& target) {
  std::map<std::string, std::string> pairs;
  const auto question = target.find('?');
  if (question == std::string::npos) return pairs;
  auto decode = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::string_view rest = std::string_view(target).substr(question + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    pairs[decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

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
