// Reading a MultiMC pack archive: where the pack file may lie, the entries beside it, the caps
// on its text entries, and the game version and loader told from its components.

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "instance/helpers/multimc/mmc_pack.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"

namespace olvex::instance::helpers::multimc {
namespace {

// Arguments left out stay nullopt, so a table row can tell a component with no version from one
// that has only a cached version: `comp("net.minecraft", std::nullopt, "1.20.1")` is the second
// kind.
MultiMcComponent comp(std::string uid, std::optional<std::string> version = std::nullopt,
                      std::optional<std::string> cached = std::nullopt) {
  MultiMcComponent component;
  component.uid = std::move(uid);
  component.version = std::move(version);
  component.cached_version = std::move(cached);
  return component;
}

// A well-formed pack with one component, for the tests whose subject is the archive or the
// configuration beside the pack and not the pack's own text.
const std::string kPack = R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}], "formatVersion": 1})";

class MmcPackTest : public ::testing::Test {
 protected:
  // Builds a real archive on disk and reads it back by path, so the ZIP handling is tested
  // together with the parsing. The counter gives every archive of one test its own name:
  // pack1.zip, pack2.zip and so on.
  utils::Result<MultiMcManifest, std::string> read(const std::vector<test::ZipItem>& items) {
    const auto path = test::write_zip(dir_.path() / ("pack" + std::to_string(++count_) + ".zip"), items);
    return read_mmc_pack_file(path);
  }
  test::TempDir dir_{"olvex-mmc-pack"};
  int count_ = 0;
};

TEST_F(MmcPackTest, TheRealPackAtTheTop) {
  auto manifest = read({{"instance.cfg", test::read_data_file("multimc/babric-b1.7.3/instance.cfg")},
                        {"mmc-pack.json", test::read_data_file("multimc/babric-b1.7.3/mmc-pack.json")},
                        {"patches/net.fabricmc.fabric-loader.json",
                         test::read_data_file("multimc/babric-b1.7.3/patches/net.fabricmc.fabric-loader.json")}});
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->root_prefix, "");
  // None of the three entries lies in a game folder, so this is the answer given when the archive
  // shows no such folder.
  EXPECT_EQ(manifest->game_dir, ".minecraft/");
  EXPECT_EQ(manifest->format_version, 1u);
  // An ASSERT, because the lines below index into the list and must not run on a shorter one.
  ASSERT_EQ(manifest->components.size(), 5u);
  EXPECT_EQ(manifest->components[0].uid, "org.lwjgl");
  EXPECT_EQ(manifest->components[0].cached_volatile, true);
  // Nullopt is kept apart from false here: a key without a value is not the same as one set to
  // false.
  EXPECT_EQ(manifest->components[0].important, std::nullopt);
  EXPECT_EQ(manifest->components[1].cached_requires->at(0).uid, "org.lwjgl");
  EXPECT_EQ(manifest->components[2].version, std::nullopt);
  EXPECT_EQ(manifest->instance_cfg.at("name"), "Better Than Updates");
  EXPECT_EQ(multimc_game_version_from_components(*manifest).value(), "b1.7.3");
  auto loader = multimc_loader_from_components(*manifest);
  ASSERT_TRUE(loader);
  // "version" is preferred over the differing "cachedVersion".
  EXPECT_EQ(*loader, std::pair(ModLoaderType::Fabric, std::string("0.14.14")));
}

TEST_F(MmcPackTest, WhereThePackFileMayLie) {
  // An empty `error` marks a case that must succeed, and only then is `root` compared. An empty
  // root cannot serve as the mark, since it is also the right answer for a pack at the top.
  struct Case {
    std::vector<test::ZipItem> items;
    std::string root;  // empty with an error: the expected error
    std::string error;
  };
  // The prefix must come back in UTF-8: the single byte 0x82 turns into the two bytes 0xC3 0xA9.
  const std::string cp437_folder = "Caf\x82";  // "Café" stored in code page 437
  // The pack file is found up to two folders deep, so A/B/ is accepted and A/B/C/ is not. Among
  // packs in folders, the earlier pack entry wins: Second/x.txt comes first, yet First/ is chosen
  // because its mmc-pack.json precedes the other. The whole file name must match, which rules out
  // old-mmc-pack.json. The configuration is then wanted beside the chosen pack, and its absence
  // gives a different error from that of a missing pack.
  std::vector<Case> cases = {
      {{{"My Pack/mmc-pack.json", kPack}, {"My Pack/instance.cfg", "name=x"}}, "My Pack/", ""},
      {{{"A/B/mmc-pack.json", kPack}, {"A/B/instance.cfg", ""}}, "A/B/", ""},
      {{{"A/B/C/mmc-pack.json", kPack}, {"A/B/C/instance.cfg", ""}}, "", "MODPACK_MANIFEST_PARSE_ERROR"},
      {{{"Second/x.txt", "x"}, {"First/mmc-pack.json", kPack}, {"Second/mmc-pack.json", kPack},
        {"First/instance.cfg", ""}},
       "First/", ""},
      {{{"Pack/old-mmc-pack.json", kPack}, {"Other/mmc-pack.json", kPack}, {"Other/instance.cfg", ""}}, "Other/", ""},
      // An exact top-level entry wins over one found earlier in a folder.
      {{{"Pack/mmc-pack.json", kPack}, {"mmc-pack.json", kPack}, {"instance.cfg", ""}}, "", ""},
      {{{cp437_folder + "/mmc-pack.json", kPack}, {cp437_folder + "/instance.cfg", ""}}, "Caf\xC3\xA9/", ""},
      // A link named like the pack file holds a target, not a pack: the search goes on.
      {{test::ZipItem::link("mmc-pack.json", "Pack/mmc-pack.json"), {"Pack/mmc-pack.json", kPack},
        {"Pack/instance.cfg", ""}},
       "Pack/", ""},
      {{{"Pack/mmc-pack.json", kPack}, test::ZipItem::link("Pack/instance.cfg", "../elsewhere.cfg")},
       "", "specified file not found in archive"},
      {{{"mmc-pack.json", kPack}}, "", "specified file not found in archive"},
      {{{"readme.txt", "no pack here"}}, "", "MODPACK_MANIFEST_PARSE_ERROR"},
  };
  // The cases have no names, so the index is streamed into each message to tell which one failed.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto manifest = read(cases[i].items);
    if (cases[i].error.empty()) {
      // The error may be read only from a failed result. GoogleTest evaluates the streamed text
      // only when the assertion fails, so this line keeps to that.
      ASSERT_TRUE(manifest) << i << ": " << manifest.error();
      EXPECT_EQ(manifest->root_prefix, cases[i].root) << i;
    } else {
      ASSERT_FALSE(manifest) << i;
      EXPECT_EQ(manifest.error(), cases[i].error) << i;
    }
  }
}

TEST_F(MmcPackTest, GameFolderAndConfiguration) {
  // Both folder names are present and .minecraft comes first in the archive, yet minecraft/ is
  // expected: the choice does not follow entry order. The result is relative to the pack's root,
  // hence no Pack/ in front.
  auto plain = read({{"Pack/mmc-pack.json", kPack},
                     {"Pack/instance.cfg", "[General]\nname=\"Quoted \\\"Name\\\"\"\nnotes=@ByteArray(\\x1)"},
                     {"Pack/.minecraft/options.txt", ""},
                     {"Pack/minecraft/mods/a.jar", ""}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->game_dir, "minecraft/");
  // In the file the value reads "Quoted \"Name\"" with its outer quotes. Those are removed and the
  // inner escapes resolved, while the unquoted @ByteArray value below stays exactly as written.
  EXPECT_EQ(plain->instance_cfg.at("name"), "Quoted \"Name\"");
  EXPECT_EQ(plain->instance_cfg.at("notes"), "@ByteArray(\\x1)");
  // Here minecraft/x lies at the top of the archive, outside Pack/, so it does not count as the
  // pack's game folder and the default name is given.
  auto dotted = read({{"Pack/mmc-pack.json", kPack}, {"Pack/instance.cfg", ""}, {"minecraft/x", ""}});
  ASSERT_TRUE(dotted) << dotted.error();
  EXPECT_EQ(dotted->game_dir, ".minecraft/");
}

TEST_F(MmcPackTest, TextEntriesAreCappedAtFourMebibytes) {
  // A comment line padded to the exact size, once compressed and once stored.
  for (const bool stored : {false, true}) {
    // One '#', limit - 2 letters and one newline add up to exactly 4194304 bytes. Being a comment,
    // the line is valid configuration, so only its size can decide the outcome.
    const std::string at_limit = "#" + std::string(kMultiMcTextEntryLimit - 2, 'x') + "\n";
    test::ZipItem fits{"instance.cfg", at_limit};
    fits.stored = stored;
    EXPECT_TRUE(read({{"mmc-pack.json", kPack}, fits})) << stored;
    // One more newline makes 4194305 bytes, the smallest size that must be refused. It is still
    // valid text, so the refusal cannot come from the parser.
    test::ZipItem over{"instance.cfg", at_limit + "\n"};
    over.stored = stored;
    auto refused = read({{"mmc-pack.json", kPack}, over});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "decompressed size 4194305 exceeds limit 4194304");
  }
  // JSON allows spaces after the closing brace, so the padded pack would still parse. Its length
  // is the limit plus one, which shows that the cap covers the pack file as well as the
  // configuration.
  const std::string padded = kPack + std::string(kMultiMcTextEntryLimit - kPack.size() + 1, ' ');
  auto pack_over = read({{"mmc-pack.json", padded}, {"instance.cfg", ""}});
  ASSERT_FALSE(pack_over);
  EXPECT_EQ(pack_over.error(), "decompressed size 4194305 exceeds limit 4194304");
}

TEST_F(MmcPackTest, AnEntryLyingAboutItsSizeIsCutOff) {
  // 16 MiB of zeros deflate to a few kilobytes; both headers then claim 100 bytes.
  const auto path = test::write_zip(dir_.path() / "bomb.zip",
                                    {{"mmc-pack.json", kPack}, {"instance.cfg", std::string(16u << 20, '\0')}});
  // The bytes are read in a block of their own so that the input stream is closed before the same
  // file is rewritten below.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Overwrites the uncompressed size in the headers that start with `signature`. In a central
  // directory header that field is at offset 24 and the name at 46; in a local header they are at
  // 22 and 30. The offset therefore also tells which kind of header is meant.
  const auto patch_size = [&bytes](const std::string& signature, std::size_t offset) {
    for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
      const std::size_t name_length = offset == 24 ? 46 : 30;
      // Comparing the name leaves the headers of mmc-pack.json alone, as well as a signature that
      // happens to occur inside compressed data.
      if (bytes.compare(at + name_length, 12, "instance.cfg") != 0) continue;
      const std::uint32_t claimed = 100;
      std::memcpy(&bytes[at + offset], &claimed, 4);
    }
  };
  patch_size(std::string("PK\x01\x02", 4), 24);
  patch_size(std::string("PK\x03\x04", 4), 22);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  auto read = read_mmc_pack_file(path);
  ASSERT_FALSE(read);
  // Reading stops within one buffer past the cap, whatever the headers say.
  EXPECT_TRUE(read.error().starts_with("decompressed size ")) << read.error();
  // The size named in between is not pinned, as it depends on how much the last buffer brought.
  EXPECT_TRUE(read.error().ends_with(" exceeds limit 4194304")) << read.error();
}

TEST_F(MmcPackTest, PackFileRefusals) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The position is part of the expected text. A missing field is reported at the brace closing
  // its object: column 20 is the end of the whole text in the first case, column 32 the end of the
  // component in the second. A wrong number is reported at its last digit, a repeated key at its
  // closing quote, even when both values are equal.
  const Case cases[] = {
      {R"({"formatVersion": 1})", "missing field `components` at line 1 column 20"},
      {R"({"components": [{"version": "1"}], "formatVersion": 1})", "missing field `uid` at line 1 column 32"},
      {R"({"components": [], "formatVersion": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 38"},
      {R"({"components": [], "components": [], "formatVersion": 1})", "duplicate field `components` at line 1 column 31"},
      {"{\"components\": [", "EOF while parsing a list at line 1 column 16"},
  };
  for (const Case& c : cases) {
    auto manifest = read({{"mmc-pack.json", c.text}, {"instance.cfg", ""}});
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_EQ(manifest.error(), c.error);
  }
  auto bad_cfg = read({{"mmc-pack.json", kPack}, {"instance.cfg", "name=\"open"}});
  ASSERT_FALSE(bad_cfg);
  EXPECT_EQ(bad_cfg.error(), "instance.cfg line 1: unclosed quote in the value");
  // The byte 0xFF occurs nowhere in valid UTF-8. The configuration is refused for it, not repaired
  // with a replacement character.
  auto not_utf8 = read({{"mmc-pack.json", kPack}, {"instance.cfg", "name=\xFF"}});
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "stream did not contain valid UTF-8");
}

TEST(MmcPackFileTest, ArrayFormsAndIgnoredKeys) {
  // Objects may also be given as arrays, whose values are matched by position in the order the
  // writer uses for its keys. So the sixth value, true, becomes `dependency_only`, the seventh the
  // uid, and the 7 after the component list the format version.
  auto file = parse_mmc_pack(
      R"([[["LWJGL", [["org.lwjgl", "3"]], "3.1", false, null, true, "org.lwjgl", null]], 7])");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->format_version, 7u);
  ASSERT_EQ(file->components.size(), 1u);
  EXPECT_EQ(file->components[0].cached_requires->at(0).equals, "3");
  EXPECT_EQ(file->components[0].dependency_only, true);
  auto suggests = parse_mmc_pack(
      R"({"components": [{"uid": "a", "cachedRequires": [{"uid": "b", "equals": "1", "suggests": "2"}]}], "formatVersion": 1, "x": 1})");
  ASSERT_TRUE(suggests) << suggests.error();
  // Neither the unknown `suggests` nor the top-level `x` causes an error, and the requirement
  // keeps just its uid and `equals`.
  EXPECT_EQ(suggests->components[0].cached_requires->at(0), (MultiMcCacheRequires{"b", "1"}));
}

TEST(MmcPackFileTest, WrittenWithEveryKey) {
  MultiMcManifest manifest;
  // The prefix and the configuration describe the archive, not the pack file. They are filled in
  // here to show that nothing of them reaches the output.
  manifest.root_prefix = "ignored/";
  manifest.instance_cfg = {{"name", "ignored"}};
  manifest.components.push_back(comp("net.minecraft", "1.20.1"));
  MultiMcComponent second = comp("x");
  second.cached_requires = std::vector<MultiMcCacheRequires>{{"net.minecraft", std::nullopt}};
  second.important = false;
  manifest.components.push_back(second);
  // The exact text fixes the key order, the two-space indent, the nulls written for unset values
  // and the lack of a final newline. The format version 1 appears although the test does not set
  // it.
  EXPECT_EQ(write_mmc_pack(manifest), R"({
  "components": [
    {
      "cachedName": null,
      "cachedRequires": null,
      "cachedVersion": null,
      "cachedVolatile": null,
      "important": null,
      "dependencyOnly": null,
      "uid": "net.minecraft",
      "version": "1.20.1"
    },
    {
      "cachedName": null,
      "cachedRequires": [
        {
          "uid": "net.minecraft",
          "equals": null
        }
      ],
      "cachedVersion": null,
      "cachedVolatile": null,
      "important": false,
      "dependencyOnly": null,
      "uid": "x",
      "version": null
    }
  ],
  "formatVersion": 1
})");
  // Only the components are compared, since the prefix and the configuration are not written.
  // Equality also shows that a null reads back as nullopt and false as false.
  auto back = parse_mmc_pack(write_mmc_pack(manifest));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->components, manifest.components);
}

TEST(MmcPackFileTest, GameVersionAndLoaderRules) {
  using Components = std::vector<MultiMcComponent>;
  struct Case {
    Components components;
    std::optional<std::string> game;
    std::optional<std::pair<ModLoaderType, std::string>> loader;
  };
  // A cached version counts only where `version` is unset. The first net.minecraft decides even
  // without a version, so the "2" behind it is not used. Among loaders the first one listed
  // decides too: Quilt wins over the Fabric after it, and a Fabric without a version fails despite
  // the Quilt behind it. LiteLoader does not count as a loader.
  const Case cases[] = {
      {{comp("net.minecraft", std::nullopt, "1.20.1")}, "1.20.1", std::nullopt},
      {{comp("net.minecraft", "1.20.1", "1.19")}, "1.20.1", std::nullopt},
      {{comp("net.minecraft"), comp("net.minecraft", "2")}, std::nullopt, std::nullopt},
      {{comp("org.quiltmc.quilt-loader", "0.20"), comp("net.fabricmc.fabric-loader", "0.14")},
       std::nullopt,
       std::pair{ModLoaderType::Quilt, std::string("0.20")}},
      {{comp("net.minecraft", "1.12.2"), comp("com.mumfrey.liteloader", "1.12.2")},
       "1.12.2",
       std::nullopt},
      {{comp("net.neoforged", "20.4.1")}, std::nullopt, std::pair{ModLoaderType::NeoForge, std::string("20.4.1")}},
      {{comp("net.minecraftforge", std::nullopt, "47.2.0")}, std::nullopt,
       std::pair{ModLoaderType::Forge, std::string("47.2.0")}},
      // Case matters; a deciding loader without a version fails instead of passing on.
      {{comp("NET.MINECRAFTFORGE", "1")}, std::nullopt, std::nullopt},
      {{comp("net.fabricmc.fabric-loader"), comp("org.quiltmc.quilt-loader", "1")}, std::nullopt,
       std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    MultiMcManifest manifest;
    manifest.components = cases[i].components;
    auto game = multimc_game_version_from_components(manifest);
    // Folding the result into an optional lets one column of the table hold both outcomes: nullopt
    // there means that the call must fail, and the error code is then checked separately.
    EXPECT_EQ(game ? std::optional(*game) : std::nullopt, cases[i].game) << i;
    if (!game) {
      EXPECT_EQ(game.error(), InstanceError::ModpackManifestParseError);
    }
    auto loader = multimc_loader_from_components(manifest);
    EXPECT_EQ(loader ? std::optional(*loader) : std::nullopt, cases[i].loader) << i;
    if (!loader) {
      EXPECT_EQ(loader.error(), InstanceError::ModpackManifestParseError);
    }
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc
