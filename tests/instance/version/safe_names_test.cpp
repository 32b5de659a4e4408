// Names from remote version files that become paths.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "instance/version/safe_names.hpp"

namespace olvex::instance::version {
namespace {

// A hash is exactly 40 lowercase hex digits, and its first two name the folder: "5b66..." goes to
// "5b/5b66...". The refused ones include uppercase, 39 and 41 digits, a "g" at the end and a
// non-ASCII letter.
TEST(SafeNamesTest, ObjectHashes) {
  EXPECT_TRUE(check_object_hash("5b66fbf4330bc6bbc8651a9dbe51df9901480b66"));
  EXPECT_EQ(asset_object_relative_path("5b66fbf4330bc6bbc8651a9dbe51df9901480b66").value(),
            "5b/5b66fbf4330bc6bbc8651a9dbe51df9901480b66");
  for (const char* bad : {"", "5b", "5B66FBF4330BC6BBC8651A9DBE51DF9901480B66", "5b66fbf4330bc6bbc8651a9dbe51df9901480b6",
                          "5b25b859e9788ed9604534f9cb00191f947fc8baf", "../../../../../../../../../../../etc/passw",
                          "5b66fbf4330bc6bbc8651a9dbe51df9901480b6g", "é66fbf4330bc6bbc8651a9dbe51df9901480b6"}) {
    auto checked = asset_object_relative_path(bad);
    ASSERT_FALSE(checked) << bad;
    // The message repeats the input unchanged, so a bad entry can be traced to its source.
    EXPECT_EQ(checked.error().message, "invalid asset object hash: " + std::string(bad));
  }
}

TEST(SafeNamesTest, AssetIndexIds) {
  // Dots and spaces inside an id are fine; real ids use both.
  for (const char* good : {"1.12", "5", "legacy", "pre-1.6", "26.2", "3D Shareware v1.34"}) {
    EXPECT_TRUE(check_asset_index_id(good)) << good;
  }
  // Both kinds of slash are refused, and so are forms that are special on Windows: a drive prefix,
  // the device name "con" and a trailing dot.
  for (const char* bad : {"", "..", ".", "../1.12", "a/b", "a\\b", "C:x", "con", "x."}) {
    auto checked = check_asset_index_id(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().message, "unsafe asset index id: " + std::string(bad));
  }
}

// Dots in the group become folders, while those in the version stay. "org.ow2.asm:asm:9.5" gives
// "org/ow2/asm/asm/9.5/asm-9.5.jar"; a fourth part is appended to the file name, and "@zip"
// replaces the default "jar".
TEST(SafeNamesTest, MavenCoordinates) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"org.ow2.asm:asm:9.5", "org/ow2/asm/asm/9.5/asm-9.5.jar"},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"},
      {"net.minecraftforge:forge:1.20.1-47.3.0:universal@zip", "net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-universal.zip"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412@zip", "de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/mcp_config-1.20.1-20230612.114412.zip"},
      {"net.fabricmc:sponge-mixin:0.12.5+mixin.0.8.5", "net/fabricmc/sponge-mixin/0.12.5+mixin.0.8.5/sponge-mixin-0.12.5+mixin.0.8.5.jar"},
  };
  for (const auto& [name, path] : good) EXPECT_EQ(maven_relative_path(name).value(), path) << name;
  // Three or four parts are needed, none of them empty. "a..b" fails because it would produce an
  // empty folder name, and "a:b:1@" because its extension is empty.
  for (const char* bad : {"", "a", "a:b", "a:b:c:d:e", "..:b:1", "a:..:1", "a:b:..", "a..b:c:1", "a:b/c:1", "a:b:1/..",
                          "/abs:b:1", "a:b:1:../x", "a:b:1@../x", "a:b:1@", ":b:1", "a::1"}) {
    auto path = maven_relative_path(bad);
    // `path.value()` is evaluated only when the assertion fails, that is, when there is a value to
    // print.
    ASSERT_FALSE(path) << bad << " -> " << path.value();
    EXPECT_EQ(path.error().message, "invalid library name: " + std::string(bad));
  }
}

TEST(SafeNamesTest, PathsUnderTheLibrariesFolder) {
  const auto root = std::filesystem::temp_directory_path() / ("olvex-safe-names-libraries-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  EXPECT_EQ(path_under_root(root, "org/ow2/asm/asm/9.5/asm-9.5.jar").value(), root / "org/ow2/asm/asm/9.5/asm-9.5.jar");
  for (const char* bad : {"../x.jar", "/etc/passwd", "a/../../x", "a//b", "", "a\\..\\b"}) {
    auto joined = path_under_root(root, bad);
    ASSERT_FALSE(joined) << bad;
    EXPECT_EQ(joined.error().message, "unsafe relative path: " + std::string(bad));
  }
  // The text "out/x.jar" looks harmless, so it can only be refused by following the link on disk,
  // which leads out of the root.
  std::filesystem::create_directory_symlink("/tmp", root / "out");
  EXPECT_FALSE(path_under_root(root, "out/x.jar"));
  // Removes the link itself and leaves the contents of /tmp alone.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace olvex::instance::version
