/*
 * Checks how a mod's name, version, description, kind and icon are read out of its jar for a
 * requested loader kind. Each case builds a real zip from a few entries, opens it and passes it to
 * get_mod_metadata_from_jar, so the zip handling is exercised along with the parsers. The result
 * is an optional: a descriptor that is absent or breaks its format's rules gives no record, while
 * a picture that cannot be used only leaves the icon empty. The formats differ in what they
 * tolerate, and the case tables record those differences.
 */
#include "instance/helpers/mods/jar_metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/helpers/mods/descriptor_entry.hpp"
#include "instance/helpers/mods/mod_jar_support.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::helpers::mods {
namespace {

using test::ZipItem;

// Owns the temporary folder of one test and the counter that names the jars in it.
class JarMetadataTest : public ::testing::Test {
 protected:
  // The counter gives each call a file of its own (mod0.jar, mod1.jar and so on), so a test can
  // read many jars without overwriting an earlier one. The archive is owned here and closed on
  // return, after the metadata has been taken out.
  std::optional<LocalModInfo> read(const std::vector<ZipItem>& items, ModLoaderType kind) {
    const auto path = test::write_zip(dir_.path() / ("mod" + std::to_string(count_++) + ".jar"), items);
    auto archive = test::open_zip(path);
    return get_mod_metadata_from_jar(archive.get(), kind);
  }

  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(JarMetadataTest, RealDescriptorsGiveNameVersionDescriptionAndKind) {
  // "asked" is the kind passed in and "kind" the one that must come back. They differ where the
  // file found decides: asking for NeoForge with only mods.toml there gives Forge. An empty name
  // or version means the field is not checked, not that it must be empty.
  struct Case {
    std::string entry, fixture;
    ModLoaderType asked, kind;
    std::string name, version, description_start;
  };
  const std::vector<Case> cases = {
      {"fabric.mod.json", "mods/fabric.mod.json/appleskin-1.0.8.fabric.mod.json", ModLoaderType::Fabric,
       ModLoaderType::Fabric, "AppleSkin", "1.0.8", "Adds various food-related HUD improvements"},
      {"fabric.mod.json", "mods/fabric.mod.json/modmenu-1.14.13.fabric.mod.json", ModLoaderType::Fabric,
       ModLoaderType::Fabric, "Mod Menu", "1.14.13+build.19", ""},
      {"quilt.mod.json", "mods/quilt.mod.json/terralith_extra_recipes-1.0.quilt.mod.json", ModLoaderType::Quilt,
       ModLoaderType::Quilt, "Terralith: Extra Recipes", "1.0", "Adds extra recipes"},
      {"META-INF/mods.toml", "mods/mods.toml/jei-1.20.1-15.20.0.104.mods.toml", ModLoaderType::Forge,
       ModLoaderType::Forge, "Just Enough Items", "15.20.0.104", ""},
      {"META-INF/mods.toml", "mods/mods.toml/createaddoncompatibility-0.2.2b.mods.toml", ModLoaderType::NeoForge,
       ModLoaderType::Forge, "Create: Addon Compatibility", "0.2.2b", ""},
      {"META-INF/neoforge.mods.toml", "mods/neoforge.mods.toml/omniwheel-1.0r.neoforge.mods.toml",
       ModLoaderType::Forge, ModLoaderType::NeoForge, "OmniWheel", "1.0r", ""},
      {"litemod.json", "mods/litemod.json/armorshudrevived-1.2.0.litemod.json", ModLoaderType::LiteLoader,
       ModLoaderType::LiteLoader, "ArmorsHUDRevived", "1.2.0", ""},
      {"mcmod.info", "mods/mcmod.info/railcraft-8.4.0.0-list.mcmod.info", ModLoaderType::LegacyForge,
       ModLoaderType::Forge, "Railcraft", "8.4.0.0", "Redefine your rails"},
      {"mcmod.info", "mods/mcmod.info/soundfilters-0.8-list.mcmod.info", ModLoaderType::LegacyForge,
       ModLoaderType::Forge, "Sound Filters", "0.8_for_1,8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto info = read({{c.entry, test::read_data_file(c.fixture)}}, c.asked);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->loader_type, c.kind);
    if (!c.name.empty()) {
      EXPECT_EQ(info->name, c.name);
    }
    if (!c.version.empty()) {
      EXPECT_EQ(info->version, c.version);
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // an empty prefix always passes.
    EXPECT_EQ(info->description.rfind(c.description_start, 0), 0u) << info->description;
    // The reader sees an open archive and not where it lies, so the fields about the file itself,
    // and the translated name, stay at their defaults for the caller to fill.
    EXPECT_TRUE(info->file_name.empty());
    EXPECT_TRUE(info->file_path.empty());
    EXPECT_FALSE(info->enabled);
    EXPECT_FALSE(info->translated_name.has_value());
  }
}

// A valid Fabric descriptor is present each time, so nothing but the requested kind can make the
// read come back empty. There is no falling back to another format.
TEST_F(JarMetadataTest, EachKindReadsOnlyItsOwnDescriptor) {
  const std::vector<ZipItem> fabric = {{"fabric.mod.json", R"({"id":"a","version":"1"})"}};
  for (const auto kind : {ModLoaderType::Unknown, ModLoaderType::Forge, ModLoaderType::NeoForge,
                          ModLoaderType::LegacyForge, ModLoaderType::LiteLoader, ModLoaderType::Quilt}) {
    EXPECT_FALSE(read(fabric, kind).has_value()) << static_cast<int>(kind);
  }
}

// The id and version are required, an icon must be a string and contact values must be strings,
// whereas the items of "authors" may be anything. A null name counts as absent. A key given twice
// is refused, and so is text after the closing brace, though white space there is fine.
TEST_F(JarMetadataTest, FabricStrictness) {
  struct Case {
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {R"({"id":"a","version":"1"})", true},
      {R"({"id":"a"})", false},
      {R"({"id":"a","version":"1","icon":{"16":"a.png"}})", false},
      {R"({"id":"a","version":"1"} x)", false},
      {"{\"id\":\"a\",\"version\":\"1\"}\n\t ", true},
      {R"({"id":"a","version":"1","version":"2"})", false},
      {R"({"id":"a","version":"1","name":null})", true},
      {R"({"id":"a","version":"1","contact":{"x":1}})", false},
      {R"({"id":"a","version":"1","authors":[1,{"n":2}]})", true},
  };
  for (const Case& c : cases) {
    const auto info = read({{"fabric.mod.json", c.text}}, ModLoaderType::Fabric);
    EXPECT_EQ(info.has_value(), c.readable) << c.text;
    if (info) {
      EXPECT_EQ(info->name, "") << "the id never stands in for the name";
    }
  }
}

TEST_F(JarMetadataTest, FabricAndQuiltIconsAreScaledToSixtyFourByNearestNeighbour) {
  const auto small = read({{"fabric.mod.json", R"({"id":"a","version":"1","icon":"assets/i.png"})"},
                           {"assets/i.png", test::pattern_png(16, 16)}},
                          ModLoaderType::Fabric);
  ASSERT_TRUE(small.has_value());
  ASSERT_EQ(small->icon_src.width(), 64u);
  ASSERT_EQ(small->icon_src.height(), 64u);
  // Going from 16 to 64 pixels, each source pixel fills a block of 4 by 4: pixel (63, 5) comes
  // from (15, 1). Comparing every pixel rules out smoothing, which would blend colours at the
  // block edges.
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(test::pixel_at(small->icon_src, x, y), test::pixel_at(test::pattern_image(16, 16), x / 4, y / 4));
    }
  }
  // A picture already 64 pixels wide and high has to come through unchanged.
  const auto exact = read({{"quilt.mod.json", R"({"quilt_loader":{"metadata":{"icon":"p.png"}}})"},
                           {"p.png", test::pattern_png(64, 64)}},
                          ModLoaderType::Quilt);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->icon_src, test::pattern_image(64, 64));

  // Three ways for an icon to fail: no such entry, a leading slash that the entry's name lacks,
  // and an entry that is no picture. Each costs the icon alone; the record is still returned.
  for (const std::string& missing : {std::string("nope.png"), std::string("/assets/i.png"), std::string("text.png")}) {
    const auto none = read({{"fabric.mod.json", R"({"id":"a","version":"1","icon":")" + missing + "\"}"},
                            {"assets/i.png", test::pattern_png(16, 16)},
                            {"text.png", "not a picture"}},
                           ModLoaderType::Fabric);
    ASSERT_TRUE(none.has_value()) << missing;
    EXPECT_TRUE(none->icon_src.empty()) << missing;
  }
}

// Leaving a key out is fine at either level, but a version that is present must be a string. Null
// is refused here, unlike the null name in a Fabric descriptor.
TEST_F(JarMetadataTest, QuiltSectionFieldsAreAllOptionalButTyped) {
  EXPECT_TRUE(read({{"quilt.mod.json", "{}"}}, ModLoaderType::Quilt).has_value());
  EXPECT_TRUE(read({{"quilt.mod.json", R"({"quilt_loader":{}})"}}, ModLoaderType::Quilt).has_value());
  EXPECT_FALSE(read({{"quilt.mod.json", R"({"quilt_loader":{"version":null}})"}}, ModLoaderType::Quilt).has_value());
  EXPECT_FALSE(read({{"quilt.mod.json", R"({"quilt_loader":{"version":1}})"}}, ModLoaderType::Quilt).has_value());
}

// Null is judged field by field: it passes for "revision" but not for "classTransformerClasses".
// One bad field discards the whole record, even with a good name beside it.
TEST_F(JarMetadataTest, LiteLoaderFieldTypesAreEnforced) {
  EXPECT_FALSE(read({{"litemod.json", R"({"name":"a","revision":3})"}}, ModLoaderType::LiteLoader).has_value());
  EXPECT_FALSE(
      read({{"litemod.json", R"({"classTransformerClasses":null})"}}, ModLoaderType::LiteLoader).has_value());
  const auto info = read({{"litemod.json", R"({"name":"a","revision":null})"}}, ModLoaderType::LiteLoader);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "a");
  EXPECT_TRUE(info->icon_src.empty());
}

// Forge and NeoForge requests behave alike: mods.toml is taken if it is there, and
// neoforge.mods.toml only if it is not. The kind returned follows the file that was used.
TEST_F(JarMetadataTest, ModsTomlDecidesTheKindByTheFileThatIsThere) {
  const std::string forge = "[[mods]]\nmodId=\"f\"\ndisplayName=\"F\"\n";
  const std::string neo = "[[mods]]\nmodId=\"n\"\ndisplayName=\"N\"\n";
  for (const auto asked : {ModLoaderType::Forge, ModLoaderType::NeoForge}) {
    const auto both = read({{"META-INF/mods.toml", forge}, {"META-INF/neoforge.mods.toml", neo}}, asked);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->loader_type, ModLoaderType::Forge);
    EXPECT_EQ(both->name, "F");
    const auto only_neo = read({{"META-INF/neoforge.mods.toml", neo}}, asked);
    ASSERT_TRUE(only_neo.has_value());
    EXPECT_EQ(only_neo->loader_type, ModLoaderType::NeoForge);
  }
  // The first header lacks a bracket. A mods.toml that is there but cannot be parsed ends the
  // read, even with a good NeoForge file next to it; only its absence leads on to the second file.
  EXPECT_FALSE(read({{"META-INF/mods.toml", "[[mods]\n"}, {"META-INF/neoforge.mods.toml", neo}}, ModLoaderType::Forge)
                   .has_value());
  // Valid TOML without a [[mods]] entry gives no record.
  EXPECT_FALSE(read({{"META-INF/mods.toml", "modLoader=\"javafml\"\n"}}, ModLoaderType::Forge).has_value());
  EXPECT_FALSE(read({{"META-INF/mods.toml", "[[mods]]\ndisplayName=3\n"}}, ModLoaderType::Forge).has_value());
  // An unknown loader name refuses the file, while a known one in lower case is accepted even when
  // it is not the kind asked for.
  EXPECT_FALSE(read({{"META-INF/mods.toml", "loaderType=\"Banana\"\n" + forge}}, ModLoaderType::Forge).has_value());
  EXPECT_TRUE(read({{"META-INF/mods.toml", "loaderType=\"fabric\"\n" + forge}}, ModLoaderType::Forge).has_value());
  // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the text is not valid
  // UTF-8 and is refused.
  EXPECT_FALSE(read({{"META-INF/mods.toml", "[[mods]]\ndisplayName=\"\xC3\x28\"\n"}}, ModLoaderType::Forge).has_value());
}

// The logo at the top of the file names no entry and the first mod's logo is no picture, so the
// second mod's logo is used. Name, version and description still come from the first mod: the
// search for an icon never changes which entry the text is taken from.
TEST_F(JarMetadataTest, ModsTomlIconComesFromTheFirstCandidateThatDecodes) {
  const std::string toml =
      "logoFile=\"missing.png\"\n[[mods]]\ndisplayName=\"First\"\nversion=\"1\"\ndescription=\"d1\"\n"
      "logoFile=\"broken.png\"\n[[mods]]\ndisplayName=\"Second\"\nlogoFile=\"good.png\"\n";
  const auto info = read({{"META-INF/mods.toml", toml},
                          {"broken.png", "no picture"},
                          {"good.png", test::pattern_png(32, 32)}},
                         ModLoaderType::Forge);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "First");
  EXPECT_EQ(info->version, "1");
  EXPECT_EQ(info->description, "d1");
  ASSERT_EQ(info->icon_src.width(), 64u);
  // From 32 to 64 pixels each coordinate is halved and rounded down, so (63, 2) shows source pixel
  // (31, 1).
  EXPECT_EQ(test::pixel_at(info->icon_src, 63, 2), test::pixel_at(test::pattern_image(32, 32), 31, 1));
}

// The placeholder is replaced only if it is the entire version and the manifest has an
// Implementation-Version. Otherwise the text is kept as written, so callers can be given the raw
// "${file.jarVersion}".
TEST_F(JarMetadataTest, JarVersionPlaceholderTakesTheManifestsImplementationVersion) {
  const std::string placeholder = "[[mods]]\nversion=\"${file.jarVersion}\"\n";
  const auto with_manifest =
      read({{"META-INF/mods.toml", placeholder},
            {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + package_interface_attribute("Version") + ": 9\r\nImplementation-Version: 1.2.3\r\n"}},
           ModLoaderType::Forge);
  ASSERT_TRUE(with_manifest.has_value());
  EXPECT_EQ(with_manifest->version, "1.2.3");
  const auto without = read({{"META-INF/mods.toml", placeholder}}, ModLoaderType::Forge);
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->version, "${file.jarVersion}");
  // The other version attribute does not stand in for Implementation-Version here, although it
  // does when the manifest itself is the descriptor.
  const auto only_fallback_version = read({{"META-INF/mods.toml", placeholder}, {"META-INF/MANIFEST.MF", package_interface_attribute("Version") + ": 9\n"}},
                              ModLoaderType::Forge);
  EXPECT_EQ(only_fallback_version->version, "${file.jarVersion}");
  // The manifest has the right attribute this time, yet a placeholder inside a longer version is
  // not expanded.
  const auto embedded = read({{"META-INF/mods.toml", "[[mods]]\nversion=\"1.0-${file.jarVersion}\"\n"},
                              {"META-INF/MANIFEST.MF", "Implementation-Version: 1.2.3\n"}},
                             ModLoaderType::Forge);
  EXPECT_EQ(embedded->version, "1.0-${file.jarVersion}");
  // The real AppleSkin descriptor carries the placeholder.
  const auto appleskin =
      read({{"META-INF/mods.toml", test::read_data_file("mods/mods.toml/appleskin-forge-1.20.1-2.5.1.mods.toml")},
            {"META-INF/MANIFEST.MF", "Implementation-Version: 2.5.1\n"}},
           ModLoaderType::Forge);
  ASSERT_TRUE(appleskin.has_value());
  EXPECT_EQ(appleskin->name, "AppleSkin");
  EXPECT_EQ(appleskin->version, "2.5.1");
}

// With kind Unknown the manifest is the descriptor, read by the rules of Java properties files and
// not those of jar manifests. The name is the first present of Implementation-Title, the other
// title attribute and Bundle-Name; the description comes from Implementation-Vendor.
TEST_F(JarMetadataTest, ManifestAttributesAsPropertiesOverWindows1252) {
  struct Case {
    std::string manifest;
    std::string name, version, description;
  };
  // An empty Implementation-Title still counts as present and hides the next title. Sections mean
  // nothing, so of two versions the later, "2", wins. A line starting with a space does not
  // continue the one before; only a trailing backslash does, turning "li" and "ne" into "line".
  // Spaces at the end of a value are kept. Bytes are decoded as Windows-1252: C3 A9 becomes two
  // characters, written back as C3 83 C2 A9, 80 becomes the euro sign, and 81, which has no
  // character there, becomes U+0081.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"Implementation-Title: \r\n" + package_interface_attribute("Title") + ": Titled\r\n", "", "", ""},
      {package_interface_attribute("Title") + ": Titled\nBundle-Name: B\n", "Titled", "", ""},
      {"Bundle-Name: B\n" + package_interface_attribute("Version") + "= 2\nImplementation-Vendor:V  \n", "B", "2", "V  "},
      {"Implementation-Title: A very long title that\n wraps onto the next line\n", "A very long title that", "", ""},
      {"Name: a/\nImplementation-Version: 1\n\nName: b/\nImplementation-Version: 2\n", "", "2", ""},
      {"Implementation-Title: Caf\xC3\xA9\n", "Caf\xC3\x83\xC2\xA9", "", ""},
      {"Implementation-Title: \x80\x81\n", "\xE2\x82\xAC\xC2\x81", "", ""},
      {"# Implementation-Title: no\n! also no\nImplementation-Title: li\\\n   ne\n", "line", "", ""},
      {"Implementation-Title: \\u0041\\tb\n", "A\tb", "", ""},
  };
  for (const Case& c : cases) {
    const auto info = read({{"META-INF/MANIFEST.MF", c.manifest}}, ModLoaderType::Unknown);
    // Even an empty manifest gives a record, with blank fields.
    ASSERT_TRUE(info.has_value()) << c.manifest;
    EXPECT_EQ(info->name, c.name) << c.manifest;
    EXPECT_EQ(info->version, c.version) << c.manifest;
    EXPECT_EQ(info->description, c.description) << c.manifest;
    EXPECT_EQ(info->loader_type, ModLoaderType::Unknown);
  }
  EXPECT_FALSE(read({{"a.txt", "x"}}, ModLoaderType::Unknown).has_value());
  EXPECT_FALSE(read({{"META-INF/MANIFEST.MF", "Implementation-Title: \\u00zz\n"}}, ModLoaderType::Unknown).has_value());
}

TEST_F(JarMetadataTest, DescriptorsThatCannotBeReadGiveNothing) {
  // A folder under the descriptor's name, and a descriptor past the size cap (compressed
  // small, so only the uncompressed size can give it away).
  EXPECT_FALSE(read({ZipItem::folder("fabric.mod.json/")}, ModLoaderType::Fabric).has_value());
  // The padding alone is as long as the cap, so the JSON around it takes the entry over. The id
  // and version are there, so their absence cannot be the cause of the refusal.
  std::string huge = R"({"id":"a","version":"1","pad":")" + std::string(kMaxDescriptorBytes, ' ') + "\"}";
  EXPECT_FALSE(read({{"fabric.mod.json", huge}}, ModLoaderType::Fabric).has_value());
}

// The top level must be a list with at least one entry, and only the first entry counts: when it
// has no name, the second one's "B" is not borrowed. The modid may be missing but not null, and a
// version must be a string. "authorList" has to be a list, though its items may be of any type. A
// repeated key, a trailing comma, a byte order mark or text after the list refuses the file;
// trailing white space does not.
TEST_F(JarMetadataTest, LegacyForgeMcmodInfo) {
  struct Case {
    std::string text;
    bool readable;
    std::string name, version, description;
  };
  const std::vector<Case> cases = {
      {"[]", false, "", "", ""},
      {R"({"modid":"a","name":"A"})", false, "", "", ""},
      {R"([{"name":"A","version":"1","description":"d"},{"name":"B","version":"2"}])", true, "A", "1", "d"},
      {R"([{"modid":"a"},{"name":"B"}])", true, "", "", ""},
      {R"([{"modid":null}])", false, "", "", ""},
      {R"([{"name":"A","authorList":"me"}])", false, "", "", ""},
      {R"([{"name":"A","authorList":[1,{"x":2}]}])", true, "A", "", ""},
      {R"([{"name":"A","dependencies":{"any":[1]}}])", true, "A", "", ""},
      {R"([{"name":"A","name":"B"}])", false, "", "", ""},
      {"\xEF\xBB\xBF[{\"name\":\"A\"}]", false, "", "", ""},
      {R"([{"name":"A"},])", false, "", "", ""},
      {R"([{"name":"A","version":1}])", false, "", "", ""},
      {"[{\"name\":\"A\"}] \t\r\n", true, "A", "", ""},
      {"[{\"name\":\"A\"}] x", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const auto info = read({{"mcmod.info", c.text}}, ModLoaderType::LegacyForge);
    ASSERT_EQ(info.has_value(), c.readable) << c.text;
    // A refused text has no record to compare; the assertion above has already checked that this
    // was expected.
    if (!info) continue;
    EXPECT_EQ(info->name, c.name) << c.text;
    EXPECT_EQ(info->version, c.version) << c.text;
    EXPECT_EQ(info->description, c.description) << c.text;
    // LegacyForge is only a way of asking: the record itself reports Forge.
    EXPECT_EQ(info->loader_type, ModLoaderType::Forge);
  }
  // The real object form wraps the list: not read.
  EXPECT_FALSE(read({{"mcmod.info", test::read_data_file("mods/mcmod.info/extracells-1.4.9d-object-modlist.mcmod.info")}},
                    ModLoaderType::LegacyForge)
                   .has_value());
}

TEST_F(JarMetadataTest, LegacyForgeLogoIsTakenByItsExactNameAndScaled) {
  const auto big = read({{"mcmod.info", R"([{"name":"A","logoFile":"logo.png"}])"}, {"logo.png", test::pattern_png(128, 128)}},
                        ModLoaderType::LegacyForge);
  ASSERT_TRUE(big.has_value());
  ASSERT_EQ(big->icon_src.width(), 64u);
  const auto source = test::pattern_image(128, 128);
  // Halving 128 to 64 samples at pixel centres, so target x takes source 2x + 1: 0 gives 1, 10
  // gives 21 and 20 gives 41. Taking 2x instead would shift the picture by one source pixel and
  // fail here.
  EXPECT_EQ(test::pixel_at(big->icon_src, 0, 0), test::pixel_at(source, 1, 1));
  EXPECT_EQ(test::pixel_at(big->icon_src, 10, 20), test::pixel_at(source, 21, 41));
  // Railcraft names its logo with a leading slash: no such entry, so no icon, text kept.
  const auto railcraft = read({{"mcmod.info", test::read_data_file("mods/mcmod.info/railcraft-8.4.0.0-list.mcmod.info")},
                               {"railcraft_logo.png", test::pattern_png(16, 16)}},
                              ModLoaderType::LegacyForge);
  ASSERT_TRUE(railcraft.has_value());
  EXPECT_TRUE(railcraft->icon_src.empty());
  EXPECT_EQ(railcraft->name, "Railcraft");
}

}  // namespace
}  // namespace olvex::instance::helpers::mods
