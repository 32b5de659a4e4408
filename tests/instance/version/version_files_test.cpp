// Version files on disk: what a save leaves and what a load reports.

#include <gtest/gtest.h>

#include "instance/version/version_files.hpp"
#include "network_test_support.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"
#include "write_back_expectation.hpp"

namespace olvex::instance::version {
namespace {

TEST(VersionFilesTest, SaveThenLoad) {
  testing::TempDir dir;
  testing::RuntimeWithClient rt;
  auto info = read_client_info(test::read_data_file("mojang/versions/1.16.5.json")).value();
  const auto path = dir.path() / "versions" / "1.16.5" / "1.16.5.json";
  ASSERT_TRUE(rt.run(save_version_json(info, path)));
  EXPECT_EQ(utils::read_file(path).value(), write_client_info_pretty(info));
  EXPECT_EQ(rt.run(load_version_json(path)).value(), info);
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), std::filesystem::directory_iterator()), 1);
}

TEST(VersionFilesTest, WritingBackKeepsTheFileApartFromWhatChanged) {
  testing::TempDir dir;
  testing::RuntimeWithClient rt;
  // Holds keys the record does not know: "complianceLevel" and the "default-user-jvm" list.
  const std::string original = test::read_data_file("mojang/versions/26.2.json");
  const auto path = dir.path() / "versions" / "26.2" / "26.2.json";
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(path, original));

  auto info = rt.run(load_version_json(path)).value();
  info.id = "26.2-renamed";
  info.main_class = "org.example.Main";
  info.inherits_from = "26.2";
  const std::string dropped_library = info.libraries.back().name;
  info.libraries.pop_back();
  ASSERT_TRUE(rt.run(save_version_json(info, path)));

  json::Value expected = json::parse(original).value();
  json::Value::Object& members = expected.as_object();
  ASSERT_NE(members.find("complianceLevel"), nullptr);
  ASSERT_NE(members.find("arguments")->find("default-user-jvm"), nullptr);
  *members.find("id") = json::Value("26.2-renamed");
  *members.find("mainClass") = json::Value("org.example.Main");
  ASSERT_EQ(members.find("libraries")->as_array().back().find("name")->as_string(), dropped_library);
  members.find("libraries")->as_array().pop_back();
  members.insert_or_assign("inheritsFrom", json::Value("26.2"));  // new keys go after the file's
  const std::string written = utils::read_file(path).value();
  EXPECT_EQ(written, json::to_pretty_string(testing::expected_write_back(expected, json::parse(written).value())));
}

TEST(VersionFilesTest, LoadFailures) {
  testing::TempDir dir;
  testing::RuntimeWithClient rt;
  auto missing = rt.run(load_version_json(dir.path() / "missing.json"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), utils::IoErrorKind::NotFound);

  ASSERT_TRUE(utils::write_file_atomically(dir.path() / "cut.json", R"({"id":"1.16.5","libraries":[)"));
  auto cut = rt.run(load_version_json(dir.path() / "cut.json"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), utils::IoErrorKind::UnexpectedEof);
  EXPECT_EQ(cut.error().to_string(), "EOF while parsing a list at line 1 column 28");

  ASSERT_TRUE(utils::write_file_atomically(dir.path() / "null.json", R"({"id":null})"));
  auto bad = rt.run(load_version_json(dir.path() / "null.json"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), utils::IoErrorKind::InvalidData);
  EXPECT_EQ(bad.error().to_string(), "invalid type: null, expected a string at line 1 column 10");
}

}  // namespace
}  // namespace olvex::instance::version
