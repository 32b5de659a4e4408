// Modpack archives opened as update sources: which manifest an archive is read by, how a pack's
// loader is judged, and what a MultiMC export yields (component files, override folder, its pack
// file within its size cap), on archives built by the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "instance/models/instance.hpp"
#include "resource/helpers/modpack/archive_manifest_reader.hpp"
#include "resource/helpers/modpack/archive_source.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace fs = std::filesystem;
using instance::ModLoaderType;
using instance::helpers::modpack::PackLoader;
using instance::modpack_update::StoredFileSource;
using test::ZipItem;

// Both arguments are pasted in as raw JSON. extra follows the files list and so must begin with a
// comma; passing "" leaves out the overrides key.
std::string curseforge(const std::string& loaders, const std::string& extra = R"(, "overrides": "overrides")") {
  return R"({"minecraft": {"version": "1.20.1", "modLoaders": [)" + loaders +
         R"(]}, "manifestType": "minecraftModpack", "manifestVersion": 1, "name": "CF Pack", "author": "me", "files": [])" +
         extra + "}";
}
const std::string kFabricCurseForge = curseforge(R"({"id": "fabric-0.15.3", "primary": true})");

// Takes the key and value pairs of the dependencies object as raw JSON. The loader is one of these
// keys, so naming minecraft alone makes a pack without a loader.
std::string modrinth(const std::string& dependencies) {
  return R"({"formatVersion": 1, "game": "minecraft", "versionId": "2.0", "name": "MR Pack", "files": [], "dependencies": {)" +
         dependencies + "}}";
}
const std::string kFabricModrinth = modrinth(R"("minecraft": "1.20.1", "fabric-loader": "0.15.3")");

// The comma is added together with the loader component, so an empty argument still gives valid
// JSON with the game alone.
std::string mmc_pack(const std::string& loader_component) {
  std::string components = R"({"uid": "net.minecraft", "version": "1.20.1"})";
  if (!loader_component.empty()) components += ", " + loader_component;
  return R"({"components": [)" + components + R"(], "formatVersion": 1})";
}
const std::string kFabricComponent = R"({"uid": "net.fabricmc.fabric-loader", "version": "0.15.3"})";

std::string sha1_of(const std::string& bytes) {
  utils::Sha1Stream sha1;
  sha1.update(bytes);
  return sha1.finish_hex();
}

// Null on success, so a check for null also proves the failure. The pointer leads into the result
// and is valid as long as that lives.
const std::string* error_of(const utils::Result<ArchiveSource, utils::OlvexError>& result) {
  return result ? nullptr : &result.error().message;
}

TEST(ArchiveSourceTest, PlatformManifestsAreRecognisedInAFixedOrder) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    // Empty: a platform pack read as `source`; else the error text.
    instance::OtherResourceSource source = instance::OtherResourceSource::Unknown;
    // Error rows give {} as their source, which is Unknown; the loop leaves them before the source
    // is looked at.
    std::string error;
  };
  // CurseForge is tried first whatever the order of the entries: "both" stores the Modrinth index
  // first and is still read as CurseForge. A manifest that cannot be parsed lets the next format
  // have its turn. Only names at the archive's root count, and a link is not followed.
  const std::vector<Case> cases = {
      {"curseforge", {{"manifest.json", kFabricCurseForge}}, instance::OtherResourceSource::CurseForge},
      {"modrinth", {{"modrinth.index.json", kFabricModrinth}}, instance::OtherResourceSource::Modrinth},
      {"both", {{"modrinth.index.json", kFabricModrinth}, {"manifest.json", kFabricCurseForge}},
       instance::OtherResourceSource::CurseForge},
      {"damaged curseforge beside modrinth", {{"manifest.json", "{nope"}, {"modrinth.index.json", kFabricModrinth}},
       instance::OtherResourceSource::Modrinth},
      // Without "overrides" a CurseForge manifest cannot be read at all.
      {"curseforge without overrides", {{"manifest.json", curseforge(R"({"id": "fabric-0.15.3", "primary": true})", "")}},
       {}, "MODPACK_MANIFEST_PARSE_ERROR"},
      {"manifest in a folder", {{"pack/manifest.json", kFabricCurseForge}}, {}, "MODPACK_MANIFEST_PARSE_ERROR"},
      {"no manifest at all", {{"readme.txt", "hello"}}, {}, "MODPACK_MANIFEST_PARSE_ERROR"},
      {"manifest stored as a link", {ZipItem::link("manifest.json", "elsewhere.json")}, {}, "MODPACK_MANIFEST_PARSE_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = test::write_zip(dir.path() / (std::string(c.name) + ".zip"), c.items);
    auto source = open_archive_source(archive);
    if (!c.error.empty()) {
      ASSERT_FALSE(source);
      EXPECT_EQ(source.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(source) << source.error().message;
    ASSERT_TRUE(std::holds_alternative<PlatformArchive>(*source));
    // This function judges the archive by itself and must agree with the source that was opened.
    // For the damaged CurseForge manifest it has to say no, so the presence of manifest.json is
    // not enough.
    EXPECT_EQ(is_curseforge_archive(archive), c.source == instance::OtherResourceSource::CurseForge);
    const auto& manifest = *std::get<PlatformArchive>(*source);
    // Both manifest builders name 1.20.1, so this shows that the chosen manifest can be read, not
    // which one was chosen.
    EXPECT_EQ(manifest.client_version().value(), "1.20.1");
  }
}

TEST(ArchiveSourceTest, APlatformPackIsJudgedByItsLoaderAndNeverReadAsMultiMc) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string manifest_name;
    std::string manifest;
    // Filled in every row without an error. PackLoader{} means a pack with no loader, whereas
    // nullopt marks a row that must fail.
    std::optional<PackLoader> loader;
    std::string error;
  };
  // A loader that is not primary is passed over, which leaves a pack without a loader and is no
  // error. "forge" without a dash has no version to split off and fails with an error of its own.
  const std::vector<Case> cases = {
      {"fabric", "manifest.json", kFabricCurseForge, PackLoader{ModLoaderType::Fabric, "0.15.3"}, ""},
      {"no primary loader", "manifest.json", curseforge(R"({"id": "forge-47.2.0", "primary": false})"), PackLoader{}, ""},
      {"quilt", "manifest.json", curseforge(R"({"id": "quilt-0.23.1", "primary": true})"), std::nullopt,
       "UNSUPPORTED_MOD_LOADER"},
      {"loader id without a dash", "manifest.json", curseforge(R"({"id": "forge", "primary": true})"), std::nullopt,
       "MOD_LOADER_VERSION_PARSE_ERROR"},
      {"modrinth quilt", "modrinth.index.json", modrinth(R"("minecraft": "1.20.1", "quilt-loader": "0.23.1")"),
       std::nullopt, "UNSUPPORTED_MOD_LOADER"},
      {"modrinth only minecraft", "modrinth.index.json", modrinth(R"("minecraft": "1.20.1")"), PackLoader{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sound MultiMC pack beside it changes nothing once a platform manifest was read.
    const fs::path archive = test::write_zip(
        dir.path() / (std::string(c.name) + ".zip"),
        {{c.manifest_name, c.manifest}, {"mmc-pack.json", mmc_pack(kFabricComponent)}, {"instance.cfg", "name=X\n"}});
    auto source = open_archive_source(archive);
    if (!c.error.empty()) {
      // The MultiMC pack in the same archive names a supported Fabric loader. Getting the platform
      // pack's error shows that a refused loader does not lead on to the next format.
      ASSERT_NE(error_of(source), nullptr);
      EXPECT_EQ(*error_of(source), c.error);
      continue;
    }
    ASSERT_TRUE(source) << source.error().message;
    ASSERT_TRUE(std::holds_alternative<PlatformArchive>(*source));
    EXPECT_EQ(read_archive_loader(*std::get<PlatformArchive>(*source)).value(), *c.loader);
  }
}

TEST(ArchiveSourceTest, AMultiMcExportYieldsItsComponentFilesAndGameFolder) {
  test::TempDir dir;
  const std::string patch = R"({"uid": "net.fabricmc.fabric-loader"})";
  const std::string library = std::string(70000, 'L');  // more than one read chunk
  // The pack's root is "My Pack/". Two entries are component files; the others must be left out: a
  // plain file named patches, a folder differing in case, files of another folder or outside the
  // root, a device name, a link and an empty folder.
  const fs::path archive = test::write_zip(
      dir.path() / "pack.zip",
      {
          {"My Pack/mmc-pack.json", mmc_pack(R"({"uid": "org.quiltmc.quilt-loader", "version": "0.23.1"})")},
          {"My Pack/instance.cfg", "name=My Pack\nInstanceType=OneSix\n"},
          {"My Pack/libraries/b.jar", library},
          {"My Pack/patches/org.quiltmc.quilt-loader.json", patch},
          {"My Pack/patches", "not a folder"},
          {"My Pack/Patches/capital.json", "x"},
          {"My Pack/mods/a.jar", "mod"},
          {"patches/outside-root.json", "x"},
          {"My Pack/patches/CON.json", "device name"},
          ZipItem::link("My Pack/patches/link.json", "../instance.cfg"),
          ZipItem::folder("My Pack/libraries/empty/"),
          {"My Pack/.minecraft/options.txt", "x"},
      });
  auto source = open_archive_source(archive);
  ASSERT_TRUE(source) << source.error().message;
  ASSERT_TRUE(std::holds_alternative<MultiMcArchiveSource>(*source));
  const auto& multimc = std::get<MultiMcArchiveSource>(*source);
  EXPECT_EQ(multimc.game_version, "1.20.1");
  // Part of a MultiMC export, a Quilt component is taken as it is.
  EXPECT_EQ(multimc.loader, (PackLoader{ModLoaderType::Quilt, "0.23.1"}));
  // Override folders keep the root and end with a slash, as they are prefixes of entry names.
  // Component paths below are relative to the root instead.
  EXPECT_EQ(multimc.override_folders, std::vector<std::string>{"My Pack/.minecraft/"});
  ASSERT_TRUE(multimc.mmc_pack.is_object());
  // Copied into a map for the lookup. A missing key would give an empty text there and fail the
  // comparison.
  std::map<std::string, std::string> cfg(multimc.instance_cfg.begin(), multimc.instance_cfg.end());
  EXPECT_EQ(cfg["name"], "My Pack");

  // Has to stop the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(multimc.component_files.size(), 2u);
  const auto& first = multimc.component_files[0];
  EXPECT_EQ(first.path, "libraries/b.jar");
  // The 70000 bytes are read in several pieces, so a hash or size taken from the first piece alone
  // would differ.
  EXPECT_EQ(first.key.sha1, sha1_of(library));
  EXPECT_EQ(first.key.size, library.size());
  // The source keeps the full entry name with its root, which is needed to find the file in the
  // archive again, while first.path has the root cut off.
  const StoredFileSource expected_source{StoredFileSource::ArchiveEntry{archive, "My Pack/libraries/b.jar"}};
  EXPECT_EQ(first.source, expected_source);
  EXPECT_FALSE(first.disabled);
  EXPECT_FALSE(first.once);
  EXPECT_EQ(multimc.component_files[1].path, "patches/org.quiltmc.quilt-loader.json");
  EXPECT_EQ(multimc.component_files[1].key.sha1, sha1_of(patch));
}

TEST(ArchiveSourceTest, TheGameFolderIsPlainWhenTheArchiveHoldsOne) {
  test::TempDir dir;
  // Here the export lies at the archive's root, so no prefix is added. An empty instance.cfg is
  // enough for it to be recognised, and the game folder is written without a dot.
  const fs::path archive = test::write_zip(dir.path() / "pack.zip", {{"mmc-pack.json", mmc_pack(kFabricComponent)},
                                                                      {"instance.cfg", ""},
                                                                      {"minecraft/mods/a.jar", "a"}});
  auto source = open_archive_source(archive);
  ASSERT_TRUE(source) << source.error().message;
  // std::get throws if the archive was read as a platform pack, so no separate check of the kind
  // is needed.
  const auto& multimc = std::get<MultiMcArchiveSource>(*source);
  EXPECT_EQ(multimc.override_folders, std::vector<std::string>{"minecraft/"});
  EXPECT_TRUE(multimc.component_files.empty());
}

TEST(ArchiveSourceTest, TheMultiMcPackFileIsCappedAtFourMebibytes) {
  test::TempDir dir;
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  const std::string base = mmc_pack(kFabricComponent);
  // Blanks after the closing brace keep the JSON valid, so size alone decides the outcome. size
  // must not be below base.size(), as the unsigned subtraction would wrap round.
  auto padded = [&](std::size_t size) { return base + std::string(size - base.size(), ' '); };
  struct Case {
    const char* name;
    std::string entry_name;
    std::optional<std::string> content;  // none: a link
    std::string error;                   // empty: read
  };
  // The cap itself is still allowed: 4194304 bytes are read and 4194305 are refused. The link gets
  // the same error text as the oversized file.
  const std::vector<Case> cases = {
      {"exactly the cap", "mmc-pack.json", padded(kLimit), ""},
      {"one byte more", "mmc-pack.json", padded(kLimit + 1), "MultiMC: invalid archive entry: mmc-pack.json"},
      {"a link", "mmc-pack.json", std::nullopt, "MultiMC: invalid archive entry: mmc-pack.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The link names other.json, which holds a sound pack file in the same archive. A reader that
    // followed links would succeed, so the expected error proves that it does not.
    const ZipItem item = c.content ? ZipItem{c.entry_name, *c.content} : ZipItem::link(c.entry_name, "other.json");
    const fs::path archive = test::write_zip(dir.path() / (std::string(c.name) + ".zip"), {item, {"other.json", base}});
    auto opened = utils::open_zip_archive(archive);
    ASSERT_TRUE(opened);
    // The empty root stands for the top of the archive. opened keeps the handle that get() lends
    // out, so it has to live until the read is done.
    auto bytes = read_mmc_pack_entry("", opened->get());
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error().message;
      // The padding is handed back too: the reader returns the entry's bytes as stored and leaves
      // parsing to its caller.
      EXPECT_EQ(bytes->size(), c.content->size());
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().message, c.error);
    }
    // Opening the export as a source reads its pack file through the same reader alone: the
    // MultiMC reader's own size text never shows.
    const fs::path export_archive = test::write_zip(dir.path() / (std::string(c.name) + " export.zip"),
                                                    {item, {"other.json", base}, {"instance.cfg", "name=X\n"}});
    auto source = open_archive_source(export_archive);
    if (c.error.empty()) {
      ASSERT_TRUE(source) << source.error().message;
      EXPECT_TRUE(std::holds_alternative<MultiMcArchiveSource>(*source));
    } else if (c.content) {
      ASSERT_FALSE(source);
      // The same text as from the reader itself, so opening a source does not replace it with the
      // general manifest error.
      EXPECT_EQ(source.error().message, c.error);
    } else {
      // A link is no pack file at all: the archive is no MultiMC export.
      ASSERT_FALSE(source);
      EXPECT_EQ(source.error().message, "MODPACK_MANIFEST_PARSE_ERROR");
    }
  }
  // A missing pack file and an unsafe root.
  const fs::path empty = test::write_zip(dir.path() / "empty.zip", {{"x", "y"}});
  auto opened = utils::open_zip_archive(empty);
  ASSERT_TRUE(opened);
  // An absent entry has its own text, different from the one for an entry that is there but
  // refused.
  EXPECT_EQ(read_mmc_pack_entry("", opened->get()).error().message, "specified file not found in archive");
  EXPECT_FALSE(read_mmc_pack_entry("CON/", opened->get()));
}

TEST(ArchiveSourceTest, AnEntryThatUnderstatesItsSizeStopsPastTheCap) {
  // Python's zipfile writes the entry, then the test rewrites both recorded sizes to 10 bytes.
  test::TempDir dir;
  const fs::path archive = dir.path() / "understated.zip";
  // The content is 100 bytes over the cap. The two markers find the local header and the central
  // directory record, whose uncompressed sizes stand at offsets 22 and 24 in the ZIP format. Both
  // must be changed, or the reader could still learn the true size from one of them. The doubled
  // backslashes leave the escapes for Python to resolve.
  const std::string script =
      "import struct, sys, zipfile\n"
      "p = sys.argv[1]\n"
      "with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('mmc-pack.json', ' ' * (4 * 1024 * 1024 + 100))\n"
      "b = bytearray(open(p, 'rb').read())\n"
      "l = b.find(b'PK\\x03\\x04'); struct.pack_into('<I', b, l + 22, 10)\n"
      "c = b.find(b'PK\\x01\\x02'); struct.pack_into('<I', b, c + 24, 10)\n"
      "open(p, 'wb').write(b)\n";
  const fs::path script_path = dir.path() / "make.py";
  // The stream is a temporary, so the script is flushed and closed before Python is started on it.
  std::ofstream(script_path) << script;
  // Needs python3 on the path. The quotes keep a path with blanks in one argument, and a script
  // that fails ends the test here.
  ASSERT_EQ(std::system(("python3 '" + script_path.string() + "' '" + archive.string() + "'").c_str()), 0);
  auto opened = utils::open_zip_archive(archive);
  ASSERT_TRUE(opened) << opened.error();
  auto bytes = read_mmc_pack_entry("", opened->get());
  ASSERT_FALSE(bytes);
  // Not the "invalid archive entry" text: a recorded size of 10 passes the check made beforehand,
  // and it is the count of bytes really read that stops the entry.
  EXPECT_EQ(bytes.error().message, "MultiMC: archive entry exceeds size limit");
  auto source = open_archive_source(archive);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().message, "MultiMC: archive entry exceeds size limit");
}

TEST(ArchiveSourceTest, Zip64ArchivesAreRead) {
  test::TempDir dir;
  const fs::path archive = dir.path() / "zip64.zip";
  const fs::path manifest = dir.path() / "manifest.json";
  std::ofstream(manifest) << kFabricCurseForge;
  // force_zip64 makes Python write the ZIP64 form of the entry's header although the manifest is
  // tiny, so the test needs no file of several gigabytes.
  const std::string script = "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    with z.open('manifest.json', 'w', force_zip64=True) as f:\n"
                             "        f.write(open(sys.argv[2], 'rb').read())\n";
  const fs::path script_path = dir.path() / "make.py";
  std::ofstream(script_path) << script;
  // The manifest was written to disk above because the script reads it by its path, given as the
  // second argument.
  ASSERT_EQ(std::system(("python3 '" + script_path.string() + "' '" + archive.string() + "' '" + manifest.string() + "'").c_str()), 0);
  auto source = open_archive_source(archive);
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_TRUE(std::holds_alternative<PlatformArchive>(*source));
}

// These failures come from opening the file, before any manifest is looked for, and have to keep
// their own texts and not turn into MODPACK_MANIFEST_PARSE_ERROR.
TEST(ArchiveSourceTest, FilesThatAreNoArchivesGiveTheLayerTexts) {
  test::TempDir dir;
  const fs::path text = dir.path() / "notes.zip";
  std::ofstream(text) << "just some text, no archive";
  auto not_zip = open_archive_source(text);
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().message, "Not a zip archive");

  auto missing = open_archive_source(dir.path() / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  // A folder is told apart both from a missing path and from a file that is no archive. The
  // numbers 2 and 21 are ENOENT and EISDIR on Linux.
  auto folder = open_archive_source(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "Is a directory (os error 21)");
}

TEST(ArchiveSourceTest, TheRealPacksOpen) {
  test::TempDir dir;
  const fs::path curseforge_pack = test::data_path("modpack_update/the-client-mods-1.18.1-2.0.0-fabric.zip");
  auto curseforge_source = open_archive_source(curseforge_pack);
  ASSERT_TRUE(curseforge_source) << curseforge_source.error().message;
  EXPECT_TRUE(std::holds_alternative<PlatformArchive>(*curseforge_source));

  const fs::path babric = test::data_path("multimc/babric-b1.7.3");
  // The export is kept as loose files in the test data and zipped here, with its files at the
  // archive's root.
  const fs::path archive = test::write_zip(
      dir.path() / "babric.zip",
      {{"mmc-pack.json", test::read_data_file("multimc/babric-b1.7.3/mmc-pack.json")},
       {"instance.cfg", test::read_data_file("multimc/babric-b1.7.3/instance.cfg")},
       {"patches/net.fabricmc.fabric-loader.json",
        test::read_data_file("multimc/babric-b1.7.3/patches/net.fabricmc.fabric-loader.json")}});
  auto source = open_archive_source(archive);
  ASSERT_TRUE(source) << source.error().message;
  const auto& multimc = std::get<MultiMcArchiveSource>(*source);
  // The version is passed on as the pack writes it, so a beta version that does not begin with a
  // number is fine.
  EXPECT_EQ(multimc.game_version, "b1.7.3");
  EXPECT_EQ(multimc.loader.type, ModLoaderType::Fabric);
  // The patch is the one file stored below patches, and there is no libraries folder, so a single
  // component file is expected.
  ASSERT_EQ(multimc.component_files.size(), 1u);
  EXPECT_EQ(multimc.component_files[0].path, "patches/net.fabricmc.fabric-loader.json");
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
