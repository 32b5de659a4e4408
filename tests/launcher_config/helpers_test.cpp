// The helpers other subsystems take from the configuration: self-update checks, the local mod
// order.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_config/appearance_config.hpp"
#include "launcher_config/local_mod_order.hpp"
#include "launcher_config/update_helpers.hpp"

namespace olvex::launcher_config {
namespace {

// Checks small text helpers by calling them directly: the file name, address and download record
// used for updates, the order of local mods with the lower-casing beneath it, and the fallback for
// a blank background choice. Each test feeds literal input and compares the result, with no state
// shared between them.
TEST(UpdateHelpersTest, PlainFileNames) {
  for (const char* good : {"launcher.exe", "a.", "olvex-1.2.3.AppImage"}) EXPECT_TRUE(is_plain_file_name(good)) << good;
  // These are std::string because of the last one: with its length given as 3 it keeps the zero
  // byte, while a plain literal would end after the a and pass as a good name.
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                std::string("a\\b"), std::string("C:x"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  }
}

TEST(UpdateHelpersTest, OnlyAbsoluteHttpsAddressesPass) {
  EXPECT_TRUE(parse_https_url("HTTPS://example.org/olvex.zip"));
  for (const char* refused : {"http://example.org/olvex.zip", "/relative/olvex.zip", "", "ftp://example.org/x"}) {
    EXPECT_FALSE(parse_https_url(refused)) << refused;
  }
}

TEST(UpdateHelpersTest, AssetDownloads) {
  EXPECT_EQ(*launcher_asset_downloads_deserialize(R"({"github": "https://g/x", "extra": 1})"),
            (LauncherAssetDownloads{"https://g/x", ""}));
  // The array form fills the fields by position. The object form above allows a missing key, which
  // stays empty, and skips an unknown one; null, a repeated key and a third array item are
  // refused.
  EXPECT_EQ(*launcher_asset_downloads_deserialize(R"(["https://g/x", "https://m/x"])"),
            (LauncherAssetDownloads{"https://g/x", "https://m/x"}));
  for (const char* refused : {R"({"mirror": null})", R"({"github": "a", "github": "b"})", R"(["a", "b", "c"])"}) {
    EXPECT_FALSE(launcher_asset_downloads_deserialize(refused)) << refused;
  }
}

struct Mod {
  std::string name;
  std::string version;
  int original = 0;
};

TEST(LocalModOrderTest, NameIgnoringCaseThenVersionAsText) {
  std::vector<Mod> mods{{"Lumen", "0.6.0", 0}, {"lumen", "0.5.8", 1}, {"Zoom", "1", 2},  {"_core", "1", 3},
                        {"abc", "1", 4},       {"Ab", "1", 5},        {"x", "1.9.0", 6}, {"x", "1.10.0", 7},
                        {"x", "", 8},          {"same", "1", 9},      {"SAME", "1", 10}};
  // A stable sort keeps same (9) before SAME (10), which compare as equal.
  std::stable_sort(mods.begin(), mods.end(), [](const Mod& a, const Mod& b) { return compare_local_mods(a, b) < 0; });
  std::vector<int> order;
  for (const Mod& m : mods) order.push_back(m.original);
  // The underscore sorts below the lower-case letters, so _core (3) leads. Versions compare as
  // text: the empty one (8) comes first, then 1.10.0 (7) before 1.9.0 (6), because 1 is below 9.
  EXPECT_EQ(order, (std::vector<int>{3, 5, 4, 1, 0, 9, 10, 8, 7, 6, 2}));
}

TEST(LocalModOrderTest, FullLowerCasing) {
  EXPECT_EQ(unicode_lowercase("ÄTHER"), "äther");
  // One character becomes two here, i and a combining dot, so the text grows from two bytes to
  // three.
  EXPECT_EQ(unicode_lowercase("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(unicode_lowercase("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(unicode_lowercase("Σ"), "σ") << "a sigma without a cased letter before it is not final";
  EXPECT_EQ(unicode_lowercase("ΟΣ.Α"), "οσ.α") << "a cased letter after the dot: not the end of a word";
  EXPECT_EQ(unicode_lowercase("ΟΣ."), "ος.");
  // Both names are equal once lower-cased, so the version decides.
  EXPECT_EQ(compare_local_mod_keys("ÄTHER", "1", "äther", "2"), std::strong_ordering::less);
}

TEST(BackgroundTest, UnicodeWhiteSpaceIsBlank) {
  Background background{"\u3000\u00a0 \t", false, true};
  normalise_background(background, {}, {});
  EXPECT_EQ(background.choice, "%built-in:tyg1200");
}

}  // namespace
}  // namespace olvex::launcher_config
