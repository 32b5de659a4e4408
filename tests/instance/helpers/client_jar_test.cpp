// The game version read from an instance's client jar: what a jar gives, and what counts as a
// failure (a file that cannot be read) and what as no version (a file that is no archive).

#include <gtest/gtest.h>

#include "helpers_test_support.hpp"
#include "instance/helpers/client_jar.hpp"

namespace olvex::instance::helpers {
namespace {

using testing::TempDir;

TEST(InstanceClientJarTest, VersionNoVersionOrTheSystemsText) {
  TempDir tmp;
  testing::write_client_jar(tmp / "a.jar", "1.14.4 / abc");
  EXPECT_EQ(game_version_from_client_jar(tmp / "a.jar").value(), std::optional<std::string>("1.14.4"));

  testing::write_zip(tmp / "empty.jar", {{"readme.txt", "nothing"}});
  EXPECT_EQ(game_version_from_client_jar(tmp / "empty.jar").value(), std::nullopt);

  testing::write_text(tmp / "text.jar", "not an archive");
  EXPECT_EQ(game_version_from_client_jar(tmp / "text.jar").value(), std::nullopt);

  auto missing = game_version_from_client_jar(tmp / "missing.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  std::filesystem::create_directories(tmp / "dir.jar");
  auto folder = game_version_from_client_jar(tmp / "dir.jar");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace olvex::instance::helpers
