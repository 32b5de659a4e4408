// The path key of a modpack file and the streaming SHA-1 with its byte count.

#include <fstream>

#include <gtest/gtest.h>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/helpers/modpack/path_key.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::helpers::modpack {
namespace {

// A key is "path:" plus the name with backslashes turned into slashes and every letter lowered,
// beyond ASCII too (Ä to ä). A leading slash stays, and an empty name still gives the bare prefix.
TEST(ModpackPathKeyTest, SlashesAndFullLowerCase) {
  EXPECT_EQ(path_key("Mods\\A.jar"), "path:mods/a.jar");
  EXPECT_EQ(path_key("mods\\MyMod.jar"), "path:mods/mymod.jar");
  EXPECT_EQ(path_key("/Config/ÄÖ.TOML"), "path:/config/äö.toml");
  // U+0130 lowers to two code points, i and the combining dot U+0307 (bytes CC 87), so a mapping
  // of one character to one character would fail here.
  EXPECT_EQ(path_key("İ"), "path:i\xCC\x87");
  EXPECT_EQ(path_key(""), "path:");
}

TEST(ModpackFileDigestTest, DigestAndSizeInOnePass) {
  test::TempDir dir("olvex-digest");
  struct Case {
    std::size_t size;
    const char* sha1;
  };
  // The SHA-1 of that many "a" bytes, by sha1sum.
  for (const Case& c : std::vector<Case>{{0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                                          {65536, "79db5888b5d38e10afbdbd14a19cd1caa9044c65"},
                                          {65537, "586aaa528651947187cc00d1f6f6d46fd622d304"}}) {
    const auto path = dir.path() / std::to_string(c.size);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is digested.
    std::ofstream(path, std::ios::binary) << std::string(c.size, 'a');
    auto digest = sha1_file_hex(path);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->hex, c.sha1) << c.size;
    EXPECT_EQ(digest->size, c.size);
  }
  auto missing = sha1_file_hex(dir.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("FILE_MISSING"), std::string::npos) << missing.error().to_string();
  // A folder exists but has no bytes to digest, so it is an error too.
  EXPECT_FALSE(sha1_file_hex(dir.path()));
}

}  // namespace
}  // namespace olvex::instance::helpers::modpack
