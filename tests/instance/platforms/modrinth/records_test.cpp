// Reading Modrinth answers: the real version list of a project, the project's two shapes with
// their second key names, the three states of `primary`, and what fails an answer.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/platforms/modrinth/records.hpp"
#include "support/test_data.hpp"
#include "resource/helpers/record_reading.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::platforms::modrinth {
namespace {

using resource::helpers::testing::read;
using resource::helpers::testing::reads;

// A complete version that reads as it stands. The tests below change one spot of it at a time, so
// a failure can be put down to that spot.
const std::string kVersion = R"({"id":"v1","project_id":"p","dependencies":[],"game_versions":["1.20.1"],
  "loaders":["fabric"],"name":"V 1","date_published":"2024-01-01T00:00:00Z","downloads":3,"version_type":"release",
  "files":[{"url":"https://cdn.example/a.jar","filename":"a.jar","primary":true,"hashes":{"sha1":"aa","sha512":"bb"}}]})";

// Replaces the first match only and works on a copy, so the shared text stays as it is. If the
// text to replace is not found, the check reports it and replace throws, so a case cannot pass on
// an unchanged version.
std::string with(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(ModrinthRecordsTest, TheLithiumVersionListReadsWhole) {
  // A real answer guards against rules that are stricter than what the service sends.
  const auto versions = read<std::vector<ModrinthVersionPack>>(test::read_data_file("resource/v2-project-lithium-versions.json"));
  ASSERT_EQ(versions.size(), 43u);
  const ModrinthVersionPack& first = versions.front();
  EXPECT_FALSE(first.id.empty());
  EXPECT_EQ(first.project_id, "gvQqBUqZ");
  EXPECT_FALSE(first.loaders.empty());
  ASSERT_FALSE(first.files.empty());
  EXPECT_EQ(first.files[0].hashes.sha1.size(), 40u);
  // Counts versions, not files: one file marked false is enough. Comparing an empty optional with
  // false gives false, so files with a null or missing "primary" do not count.
  const auto not_primary = std::count_if(versions.begin(), versions.end(), [](const ModrinthVersionPack& v) {
    return std::any_of(v.files.begin(), v.files.end(), [](const auto& f) { return f.primary == false; });
  });
  EXPECT_EQ(not_primary, 15);
}

// A project comes with "id" and "updated", a search hit with "project_id" and "date_modified".
// Both shapes fill the same two members.
TEST(ModrinthRecordsTest, ProjectsInBothShapes) {
  const auto project = read<ModrinthProject>(R"({"id":"AANobbMI","slug":"sodium","title":"Sodium",
    "description":"Fast","categories":["optimization"],"project_type":"mod","downloads":100,
    "icon_url":"https://cdn.example/icon.png","updated":"2024-02-02T00:00:00Z","team":"t","body":"long"})");
  EXPECT_EQ(project.project_id, "AANobbMI");
  EXPECT_EQ(project.date_modified, "2024-02-02T00:00:00Z");
  EXPECT_EQ(project.icon_url, "https://cdn.example/icon.png");
  // The first shape names no author, which reads as absent.
  EXPECT_FALSE(project.author);

  const auto hit = read<ModrinthProject>(R"({"project_id":"P","project_type":"resourcepack","slug":"s",
    "title":"T","description":"D","categories":[],"downloads":0,"icon_url":null,"date_modified":"d","author":"me"})");
  EXPECT_EQ(hit, (ModrinthProject{"P", "resourcepack", "s", "T", "D", {}, 0, std::nullopt, "d", "me"}));

  // The closing brace is left off so that the tails below can add members before they close the
  // object.
  const std::string base = R"({"project_id":"P","project_type":"mod","slug":"s","title":"T","description":"D",
    "categories":[],"downloads":0,"date_modified":"d")";
  EXPECT_TRUE(reads<ModrinthProject>(base + "}"));
  // The second name of a member counts as the same key, so "id" after "project_id" is a duplicate,
  // as is "updated" after "date_modified". A first value of null does not make room for a second
  // "author" either.
  for (const std::string tail : {R"(,"id":"Q"})", R"(,"updated":"e"})", R"(,"project_id":"Q"})",
                                 R"(,"author":null,"author":"x"})", R"(,"downloads":-1})", R"(} trailing)"}) {
    EXPECT_FALSE(reads<ModrinthProject>(base + tail)) << tail;
  }
  // Every member but the icon and the author is required.
  const std::vector<std::string> members = {R"("project_id":"P")", R"("project_type":"mod")", R"("slug":"s")",
                                            R"("title":"T")", R"("description":"D")", R"("categories":[])",
                                            R"("downloads":0)", R"("date_modified":"d")"};
  // Builds one object per member with that member missing, eight in all.
  for (std::size_t left_out = 0; left_out < members.size(); ++left_out) {
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i == left_out) continue;
      // A length above 1 means a member already follows the brace. When the first member is left
      // out, the second is therefore written without a leading comma.
      text += (text.size() > 1 ? "," : "") + members[i];
    }
    EXPECT_FALSE(reads<ModrinthProject>(text + "}")) << members[left_out];
  }
  // Being present is not enough: null in a required member fails as well.
  EXPECT_FALSE(reads<ModrinthProject>(with(base, R"("title":"T")", R"("title":null)") + "}"));
}

TEST(ModrinthRecordsTest, VersionsFilesAndDependencies) {
  const auto version = read<ModrinthVersionPack>(kVersion);
  // Of the hashes the SHA-1 is kept, and the "sha512" key is passed over.
  EXPECT_EQ(version.files[0], (ModrinthFileInfo{"https://cdn.example/a.jar", "a.jar", true, Hashes{"aa"}}));
  // A missing id reads as empty text, whereas a null id fails, as the list further down shows.
  EXPECT_EQ(read<ModrinthVersionPack>(with(kVersion, R"("id":"v1",)", "")).id, "");

  // primary: true, false, null and missing.
  EXPECT_EQ(read<ModrinthVersionPack>(with(kVersion, R"("primary":true)", R"("primary":false)")).files[0].primary, false);
  // This tests whether a value is present, not what it is: an optional that holds false would
  // count as true here. Null and missing thus give the same empty state, apart from an explicit
  // false.
  EXPECT_FALSE(read<ModrinthVersionPack>(with(kVersion, R"("primary":true)", R"("primary":null)")).files[0].primary);
  EXPECT_FALSE(read<ModrinthVersionPack>(with(kVersion, R"("primary":true,)", "")).files[0].primary);

  // The project id may be null, but the type of a dependency is required. The version id and the
  // file name are not kept.
  const auto deps = read<ModrinthVersionPack>(with(kVersion, R"("dependencies":[])",
      R"("dependencies":[{"project_id":null,"version_id":"x","dependency_type":"required"},
                         {"project_id":"P2","dependency_type":"optional","file_name":null}])"));
  EXPECT_EQ(deps.dependencies, (std::vector<Dependencies>{{std::nullopt, "required"}, {"P2", "optional"}}));

  // Each pair is the text to find and its replacement. Renaming "files" makes the key unknown and
  // the required one missing, and the duplicates show that the rule holds inside a file as well as
  // in the version.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"("id":"v1")", R"("id":null)"},
           {R"("downloads":3)", R"("downloads":-1)"},
           {R"("downloads":3)", R"("downloads":12.5)"},
           {R"("downloads":3)", R"("downloads":"3")"},
           {R"("files":)", R"("file_list":)"},
           {R"("sha1":"aa",)", ""},
           {R"("primary":true)", R"("primary":"yes")"},
           {R"("dependencies":[])", R"("dependencies":[{"project_id":"x"}])"},
           {R"("dependencies":[])", R"("dependencies":null)"},
           {R"("loaders":["fabric"])", R"("loaders":["fabric",null])"},
           {R"("name":"V 1")", R"("name":"V 1","name":"V 2")"},
           {R"("filename":"a.jar")", R"("filename":"a.jar","filename":"b.jar")"},
       }) {
    EXPECT_FALSE(reads<ModrinthVersionPack>(with(kVersion, from, to))) << to;
  }
  // One bad version spoils the list.
  EXPECT_TRUE(reads<std::vector<ModrinthVersionPack>>("[" + kVersion + "," + kVersion + "]"));
  // The first version is good and the second lacks its type, so the list as a whole must fail.
  EXPECT_FALSE(reads<std::vector<ModrinthVersionPack>>(
      "[" + kVersion + "," + with(kVersion, R"("version_type":"release",)", "") + "]"));
}

}  // namespace
}  // namespace olvex::instance::platforms::modrinth
