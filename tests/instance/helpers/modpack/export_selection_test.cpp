// Which instance files an export and the channel take, and the checks of an export request.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/modpack/export_selection.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::modpack {
namespace {

namespace fs = std::filesystem;

TEST(ExportSelectionTest, LauncherFilesAreTopLevelNamesIgnoringAsciiCase) {
  struct Case {
    const char* path;
    bool managed;
  };
  // The instance name counts only with ".json" or ".jar" added, so the ".zip" is not managed.
  // "1.20.1-pack.jar" matches the instance "1.20.1-Pack" because case is ignored, and any folder
  // in front of a name makes it an ordinary file.
  for (const Case& c : std::vector<Case>{{"olvexcfg.json", true},
                                         {"OLVEXCFG.JSON", true},
                                         {"Install_Profile.json", true},
                                         {"olvex-multimc-components.json", true},
                                         {"olvex-multimc-profile.json", true},
                                         {"olvex-modpack-baseline.json", true},
                                         {"1.20.1-Pack.json", true},
                                         {"1.20.1-pack.jar", true},
                                         {"1.20.1-Pack.zip", false},
                                         {"sub/olvexcfg.json", false},
                                         {"mods/1.20.1-Pack.jar", false},
                                         {"options.txt", false}}) {
    EXPECT_EQ(is_launcher_managed_file(c.path, "1.20.1-Pack"), c.managed) << c.path;
  }
}

TEST(ExportSelectionTest, TheWalkLeavesOutExcludedNamesPatternsAndWhatIsBelowThem) {
  test::TempDir dir("olvex-walk");
  const fs::path root = dir.path();
  // "logs" is made at the top and again below "config", to tell a rule for top-level names from
  // one that would hold at any depth.
  for (const char* folder : {"logs/sub", "config/logs", "mods/.connector", "journeymap/data", "journeymap/waypoints",
                             "saves/World", "natives-linux", "sub"}) {
    fs::create_directories(root / folder);
  }
  // "crash-reports" is a plain file here, so its absence from the result shows that the excluded
  // name also covers files.
  for (const char* file : {"logs/latest.txt", "logs/sub/x.txt", "config/logs/latest.log", "config/logs/keep.txt",
                           "config/a.toml", "mods/.connector/x.jar", "mods/a.jar", "journeymap/data/m.dat",
                           "journeymap/waypoints/w.json", "saves/World/level.dat", "saves/World/level.dat_old",
                           "options.txt", "options.txt.old", "._info", "sub/._info", "OLVEXCFG.JSON", "Pack.json",
                           "Pack.jar", "crash-reports", "x.BakaCoreInfo", "servers.dat"}) {
    std::ofstream(root / file) << "x";
  }
  // The link points at a folder with content. If the walk followed it, "linked/a.toml" would turn
  // up in the result.
  fs::create_symlink(root / "config", root / "linked");
  // A map sorts what it is given, so the comparison below does not depend on the order in which
  // the file system lists entries.
  std::map<std::string, bool> seen;
  // The callback gets paths relative to the root, with forward slashes, and the root itself as the
  // empty string.
  ASSERT_TRUE(walk_instance_files(root, "Pack", [&](const std::string& relative, bool is_folder) {
    seen.emplace(relative, is_folder);
  }));
  // Excluded folders vanish with all below them: "logs", "natives-linux", "mods/.connector" and
  // "journeymap/data". "config/logs" stays because that name is excluded at the top only, yet its
  // "latest.log" is dropped while "keep.txt" is kept. In the same way "._info" goes at the top but
  // stays in "sub". The launcher's own files, here "OLVEXCFG.JSON", "Pack.json" and "Pack.jar",
  // and the old copies "options.txt.old" and "level.dat_old" are left out too.
  const std::map<std::string, bool> expected{
      {"", true},
      {"config", true},
      {"config/a.toml", false},
      {"config/logs", true},
      {"config/logs/keep.txt", false},
      {"journeymap", true},
      {"journeymap/waypoints", true},
      {"journeymap/waypoints/w.json", false},
      {"linked", false},  // a link is listed, not entered
      {"mods", true},
      {"mods/a.jar", false},
      {"options.txt", false},
      {"saves", true},
      {"saves/World", true},
      {"saves/World/level.dat", false},
      {"servers.dat", false},
      {"sub", true},
      {"sub/._info", false},
  };
  EXPECT_EQ(seen, expected);
  // A root that does not exist is an error, so it cannot be mistaken for an instance without
  // files.
  auto missing = walk_instance_files(root / "none", "Pack", [](const std::string&, bool) {});
  EXPECT_FALSE(missing);
}

TEST(ExportSelectionTest, DefaultSelectionNamesTheEntryAFileBelongsTo) {
  struct Case {
    const char* path;
    const char* entry;
  };
  // An entry matches whole path parts from the start of the path: "savesX/a" is not below "saves",
  // and "config/options.txt" is not "options.txt". An entry may have two parts, so
  // "mods/VoxelMods/a.txt" belongs to one while "mods/a.jar" does not. An empty entry means not
  // selected by default.
  for (const Case& c : std::vector<Case>{{"saves/World/level.dat", "saves"},
                                         {"options.txt", "options.txt"},
                                         {"servers.dat", "servers.dat"},
                                         {"mods/VoxelMods/a.txt", "mods/VoxelMods"},
                                         {"journeymap/waypoints/w.json", "journeymap"},
                                         {"config/options.txt", ""},
                                         {"savesX/a", ""},
                                         {"mods/a.jar", ""},
                                         {"fonts", "fonts"}}) {
    EXPECT_EQ(default_selection_entry(c.path), c.entry) << c.path;
  }
}

TEST(ExportSelectionTest, SafeMultiMcNamesAndLoaderVersions) {
  // Three dots are an ordinary file name and pass; "." and ".." below stand for folders and must
  // not.
  for (const char* safe : {"net.minecraftforge", "a+b-c_d.e", "x", "..."}) EXPECT_TRUE(is_safe_multimc_name(safe)) << safe;
  // Separators of either kind would turn a name into a path. The last name is one non-ASCII letter
  // in UTF-8, refused because its bytes are outside the allowed ASCII set.
  for (const char* unsafe : {"", ".", "..", "a/b", "a b", "a\\b", "\xc3\xa4"}) {
    EXPECT_FALSE(is_safe_multimc_name(unsafe)) << unsafe;
  }
  struct Case {
    const char* stored;
    const char* normalized;
  };
  // The part up to "forge-" is cut, so "1.20.1-forge-47.2.0" gives "47.2.0", but a hyphen alone
  // cuts nothing: "20.4.80-beta" stays whole. Build data from "+" on goes, as do outer spaces.
  // Where that would leave nothing, as with "+++" or blanks only, the stored text comes back
  // unchanged.
  for (const Case& c : std::vector<Case>{{"1.20.1-forge-47.2.0", "47.2.0"},
                                         {"1.12.2-forge-14.23.5.2860", "14.23.5.2860"},
                                         {"neoforge-21.1.5", "21.1.5"},
                                         {"0.15.11", "0.15.11"},
                                         {"20.4.80-beta", "20.4.80-beta"},
                                         {"0.16.9+build.1", "0.16.9"},
                                         {"  0.15.11  ", "0.15.11"},
                                         {"   ", "   "},
                                         {"", ""},
                                         {"+++", "+++"}}) {
    EXPECT_EQ(normalize_loader_version(c.stored), c.normalized) << c.stored;
  }
}

TEST(ExportSelectionTest, RequestChecksComeInTheirOrder) {
  test::TempDir dir("olvex-export-check");
  const fs::path plain = dir.path() / "Plain";
  const fs::path component = dir.path() / "Component";
  fs::create_directories(plain);
  fs::create_directories(component);
  // This file alone makes the folder a component instance; an empty list in it is enough.
  std::ofstream(component / "olvex-multimc-components.json") << "[]";
  // Sets the three fields the checks look at here and leaves the others at their defaults.
  auto options = [](ModpackExportFormat format, const char* name, const char* version) {
    ExportModpackOptions out;
    out.format = format;
    out.name = name;
    out.version = version;
    return out;
  };
  using F = ModpackExportFormat;
  struct Case {
    fs::path folder;
    ExportModpackOptions options;
    std::optional<InstanceError> error;
  };
  // The early cases break several rules at once, and the error shows which check runs first. The
  // first has a blank name, a blank version and no folder, and reports the name; the second
  // reports the version, the third the folder. The component instance is refused for Modrinth
  // only, as the same folder passes for MultiMC.
  for (const Case& c : std::vector<Case>{
           {dir.path() / "none", options(F::Modrinth, "  ", " "), InstanceError::InvalidNameError},
           {dir.path() / "none", options(F::Modrinth, " Pack ", "\t"), InstanceError::ModpackManifestParseError},
           {dir.path() / "none", options(F::MultiMC, "Pack", "1"), InstanceError::FileNotFoundError},
           {component, options(F::Modrinth, "Pack", "1"), InstanceError::ModpackExportComponentInstance},
           {component, options(F::MultiMC, "Pack", "1"), std::nullopt},
           {plain, options(F::Modrinth, "Pack", "1"), std::nullopt},
       }) {
    auto checked = check_export_request(c.folder, c.options);
    if (c.error) {
      ASSERT_FALSE(checked) << c.options.name;
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << c.folder;
    }
  }
}

TEST(ExportSelectionTest, OptionsReadByTheirTable) {
  ExportModpackOptions read;
  // The unknown key "extra" is ignored, optional fields may be left out, and a memory of 0 is kept
  // as a given value.
  ASSERT_TRUE(codec::decode_text(R"({"format":"MultiMC","name":"P","version":"1","minMemory":0,"extra":1})", read));
  EXPECT_EQ(read.format, ModpackExportFormat::MultiMC);
  EXPECT_EQ(read.min_memory, 0u);
  // The array form goes by position: the fifth element is the description and the eighth the flag
  // against remote files. A null holds the place of an optional field that is not set.
  ASSERT_TRUE(codec::decode_text(R"(["Modrinth","P","1",null,"d",null,512,true,null])", read));
  EXPECT_EQ(read.description, "d");
  EXPECT_EQ(read.no_create_remote_files, true);
  struct Case {
    const char* text;
    const char* error;
  };
  // Variant names are matched with their case, so "multimc" is unknown. 4294967296 is 2^32, one
  // more than an unsigned 32-bit field can hold. The array of three has the required values, but
  // unlike the object form it may not leave the optional ones out.
  for (const Case& c : std::vector<Case>{
           {R"({"name":"P","version":"1"})", "missing field `format`"},
           {R"({"format":"multimc","name":"P","version":"1"})", "unknown variant `multimc`"},
           {R"({"format":"MultiMC","name":null,"version":"1"})", "invalid type: null"},
           {R"({"format":"MultiMC","name":"P","version":"1","minMemory":-1})", "invalid value"},
           {R"({"format":"MultiMC","name":"P","version":"1","minMemory":4294967296})", "invalid value"},
           {R"(["Modrinth","P","1"])", "invalid length 3"},
       }) {
    ExportModpackOptions options;
    auto decoded = codec::decode_text(c.text, options);
    ASSERT_FALSE(decoded) << c.text;
    // Looks for a part of the text, so whatever else the decoder adds to its message does not
    // matter.
    EXPECT_NE(decoded.error().to_string().find(c.error), std::string::npos) << decoded.error().to_string();
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::modpack
