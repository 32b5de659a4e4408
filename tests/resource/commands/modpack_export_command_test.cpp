// export_modpack end to end inside the process: a real instance folder, the Modrinth fake for
// the lookups, and the archive read back by Python's zipfile and unzip.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/models/instance_map.hpp"
#include "resource/commands/modpack_export_command.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/command_output.hpp"
#include "support/digest.hpp"
#include "support/zip_inspect.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::commands {
namespace {

namespace fs = std::filesystem;
using instance::helpers::modpack::ExportModpackOptions;
using test::http::json_reply;

// Exports a small instance folder to an archive and checks what ends up in it, what was asked of
// the fake Modrinth server, and what a failed export leaves behind. The fixture registers the
// instance "inst", fills its folder and routes lookups by the SHA-1 of the file contents. A test
// then picks options and a file list, calls run_export, which writes to save_, and reads that
// archive back. In the Modrinth format a file with a known address becomes a reference in the
// index and the rest is copied under overrides, while the MultiMC format copies files under
// .minecraft.
std::string version_answer(const std::string& sha1, const std::string& url) {
  return R"({"id":"v1","project_id":"p1","name":"M","version_type":"release","downloads":1,
    "date_published":"2024-03-01T10:00:00Z","game_versions":["1.20.1"],"loaders":["fabric"],"dependencies":[],
    "files":[{"url":")" + url + R"(","filename":"x.jar","primary":true,"hashes":{"sha1":")" + sha1 + R"("}}]})";
}

// Prints one entry's raw bytes through unzip. Both arguments go inside single quotes on a command
// line, so neither may contain a single quote.
std::string read_entry(const fs::path& archive, const std::string& name) {
  const std::string out = test::command_output("/usr/bin/unzip -p '" + archive.string() + "' '" + name + "'");
  return out;
}

class ModpackExportTest : public helpers::testing::PlatformFakesTest {
 protected:
  // The member initializers have run before this body starts, so version_ can already be used
  // here.
  ModpackExportTest() {
    // The map has to be in the managed state before the record can be inserted through its lock
    // below.
    handle().managed().emplace<instance::ManagedInstanceMap>();
    instance::Instance record;
    record.id = "inst";
    // The name equals the version folder's name and the stem of Pack-1.20.1.json, as in a real
    // instance.
    record.name = "Pack-1.20.1";
    record.version = "1.20.1";
    record.version_path = version_;
    record.mod_loader.loader_type = instance::ModLoaderType::Fabric;
    // The build suffix is there to be cut: both export formats are expected to write "0.16.9".
    record.mod_loader.version = "0.16.9+build.1";
    (*handle().state<instance::ManagedInstanceMap>().lock())->emplace(record.id, record);
    for (const char* folder : {"mods", "config", "resourcepacks", "saves/World"}) fs::create_directories(version_ / folder);
    put("mods/known.jar", "known jar");
    // A disabled mod is known to the fake under its own hash and should come out as an optional
    // download.
    put("mods/off.jar.disabled", "disabled jar");
    // No route is set for this content, so its lookup finds nothing and the file has to be copied.
    put("mods/unknown.jar", "unknown jar");
    // This one is found, but with an empty address, which must lead to a copy just like an unknown
    // file.
    put("mods/nourl.jar", "no url jar");
    put("config/a.toml", "a = 1\n");
    // The capital M matters: this folder is not "mods", so the file is copied without a lookup.
    put("Mods/upper.jar", "upper");
    put("saves/World/level.dat", "level");
    // This file and the version JSON below stand for files that an export leaves out even when
    // they are asked for.
    put("olvexcfg.json", "{}");
    put("Pack-1.20.1.json", "{}");
    // The route ends in the hash of the content, so the text here must stay identical to what put
    // wrote for the same jar, or the lookup misses.
    modrinth.route("/v2/version_file/" + test::sha1_hex("known jar"),
                   json_reply(version_answer(test::sha1_hex("known jar"), "https://cdn.modrinth.com/known.jar")));
    modrinth.route("/v2/version_file/" + test::sha1_hex("no url jar"),
                   json_reply(version_answer(test::sha1_hex("no url jar"), "")));
    modrinth.route("/v2/version_file/" + test::sha1_hex("disabled jar"),
                   json_reply(version_answer(test::sha1_hex("disabled jar"), "https://cdn.modrinth.com/off.jar")));
  }

  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before any export reads it.
  void put(const std::string& relative, const std::string& content) {
    fs::create_directories((version_ / relative).parent_path());
    std::ofstream(version_ / relative, std::ios::binary) << content;
  }

  static ExportModpackOptions options(instance::ModpackExportFormat format) {
    ExportModpackOptions out;
    out.format = format;
    // The surrounding spaces are deliberate: tests expect the name to be accepted and written out
    // untrimmed.
    out.name = " Pack ";
    out.version = "2.0";
    return out;
  }

  // Exports to save_ and hands back the result. The id defaults to the registered instance, so
  // only the unknown-id case has to pass one.
  utils::Result<void, utils::OlvexError> run_export(const ExportModpackOptions& opts, std::vector<std::string> files,
                                                    std::string id = "inst") {
    return run(export_modpack_body(handle(), std::move(id), save_, opts, std::move(files), modrinth_download_lookup(),
                                   2));
  }

  std::vector<std::string> lookups() const {
    std::vector<std::string> out;
    for (const auto& request : modrinth.requests()) out.push_back(request.target);
    return out;
  }

  // Declared first because the two paths below are built from it, and members are initialized in
  // declaration order.
  test::TempDir game_{"olvex-export-game"};
  fs::path version_ = game_.path() / "versions" / "Pack-1.20.1";
  fs::path save_ = game_.path() / "out.zip";
};

TEST_F(ModpackExportTest, ModrinthListsKnownModsAndCopiesTheRest) {
  auto opts = options(instance::ModpackExportFormat::Modrinth);
  // Of these eleven paths, two become index references, four are copied and five are dropped
  // without an error. The dropped ones are the launcher's own two files, the missing one, the
  // absolute one and the one with "..". That last one leads back to a real file inside the
  // instance, so it is its form that rules it out.
  auto done = run_export(opts, {"mods/known.jar", "config/a.toml", "mods/off.jar.disabled", "mods/unknown.jar",
                                "mods/nourl.jar", "Mods/upper.jar", "olvexcfg.json", "PACK-1.20.1.JSON", "missing.txt",
                                "../versions/Pack-1.20.1/config/a.toml", "/etc/passwd"});
  ASSERT_TRUE(done) << done.error().message;
  const test::InspectedZip zip = test::inspect_zip(save_);
  ASSERT_TRUE(zip.readable) << zip.raw;
  EXPECT_EQ(zip.bad_entry, std::nullopt);
  // One distinct date across all five entries: the files' own times are not carried over.
  EXPECT_EQ(zip.dates.size(), 1u);
  EXPECT_TRUE(zip.dirs.empty());
  // Method 8 is deflate, and no entry may use another, not even a tiny one.
  EXPECT_EQ(zip.methods, std::vector<std::uint64_t>{8});
  // The index comes first, then the copies in the order they were requested.
  EXPECT_EQ(zip.names(), (std::vector<std::string>{"modrinth.index.json", "overrides/config/a.toml",
                                                   "overrides/mods/unknown.jar", "overrides/mods/nourl.jar",
                                                   "overrides/Mods/upper.jar"}));
  EXPECT_EQ(test::unzip_test_failures(save_), "");
  const std::string index = read_entry(save_, "modrinth.index.json");
  auto parsed = json::parse(index);
  ASSERT_TRUE(parsed) << index;
  const json::Value& files = *parsed->find("files");
  ASSERT_EQ(files.as_array().size(), 2u) << index;
  const json::Value& known = files.as_array()[0];
  EXPECT_EQ(known.find("path")->as_string(), "mods/known.jar");
  EXPECT_EQ(known.find("hashes")->find("sha1")->as_string(), test::sha1_hex("known jar"));
  // A SHA-512 is 64 bytes, so 128 hex digits. The fake's answer carries only a SHA-1, so this one
  // must come from the local file.
  EXPECT_EQ(known.find("hashes")->find("sha512")->as_string().size(), 128u);
  EXPECT_TRUE(known.find("env")->is_null());
  EXPECT_EQ(known.find("downloads")->as_array().at(0).as_string(), "https://cdn.modrinth.com/known.jar");
  // "known jar" is 9 bytes long.
  EXPECT_EQ(known.find("fileSize")->as_u64(), 9u);
  const json::Value& off = files.as_array()[1];
  // The ".disabled" ending is dropped from the path, and the optional client setting below keeps
  // the information that the mod was off.
  EXPECT_EQ(off.find("path")->as_string(), "mods/off.jar");
  EXPECT_EQ(off.find("env")->find("client")->as_string(), "optional");
  EXPECT_EQ(off.find("env")->find("server")->as_string(), "unsupported");
  EXPECT_EQ(parsed->find("formatVersion")->as_u64(), 1u);
  EXPECT_EQ(parsed->find("game")->as_string(), "minecraft");
  EXPECT_EQ(parsed->find("versionId")->as_string(), "2.0");
  EXPECT_EQ(parsed->find("name")->as_string(), " Pack ");
  // Without a description the key is still present, holding null.
  EXPECT_TRUE(parsed->find("summary")->is_null());
  EXPECT_EQ(parsed->find("dependencies")->find("minecraft")->as_string(), "1.20.1");
  EXPECT_EQ(parsed->find("dependencies")->find("fabric-loader")->as_string(), "0.16.9");
  // Only files under the three resource folders are looked up.
  for (const std::string& target : lookups()) EXPECT_EQ(target.find("a.toml"), std::string::npos);
  // One lookup each for known, off, unknown and nourl. The toml file and Mods/upper.jar cause
  // none.
  EXPECT_EQ(lookups().size(), 4u);
}

TEST_F(ModpackExportTest, ModrinthWithoutRemoteFilesCopiesEverythingAndAsksNothing) {
  auto opts = options(instance::ModpackExportFormat::Modrinth);
  // With this set, even the jar that has a known address is copied.
  opts.no_create_remote_files = true;
  opts.description = "About";
  ASSERT_TRUE(run_export(opts, {"mods/known.jar", "mods/off.jar.disabled"}));
  // A copied disabled mod keeps its ".disabled" ending, unlike the index path of a referenced one.
  EXPECT_EQ(test::inspect_zip(save_).names(), (std::vector<std::string>{"modrinth.index.json",
                                                                        "overrides/mods/known.jar",
                                                                        "overrides/mods/off.jar.disabled"}));
  auto parsed = json::parse(read_entry(save_, "modrinth.index.json"));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->find("files")->as_array().empty());
  EXPECT_EQ(parsed->find("summary")->as_string(), "About");
  EXPECT_TRUE(lookups().empty());
}

TEST_F(ModpackExportTest, MultiMcOfAPlainInstance) {
  auto opts = options(instance::ModpackExportFormat::MultiMC);
  // Setting a minimum is what should yield both OverrideMemory and MinMemAlloc in instance.cfg.
  opts.min_memory = 2048;
  ASSERT_TRUE(run_export(opts, {"mods/known.jar", "saves/World/level.dat"}));
  EXPECT_EQ(test::inspect_zip(save_).names(),
            (std::vector<std::string>{"mmc-pack.json", "instance.cfg", ".packignore", ".minecraft/mods/known.jar",
                                      ".minecraft/saves/World/level.dat"}));
  EXPECT_EQ(read_entry(save_, "instance.cfg"),
            "# Auto generated by Corvi Launcher\nInstanceType=OneSix\nname= Pack \nOverrideMemory=true\nMinMemAlloc=2048\n");
  const std::string pack = read_entry(save_, "mmc-pack.json");
  // The search text includes the line break and indentation, so it also pins the pretty-printed
  // layout of the file.
  EXPECT_NE(pack.find("\"uid\": \"net.fabricmc.fabric-loader\",\n      \"version\": \"0.16.9\""), std::string::npos) << pack;
  EXPECT_TRUE(lookups().empty());
}

TEST_F(ModpackExportTest, MultiMcOfAComponentInstanceComesFromItsSnapshot) {
  instance::helpers::modpack::ComponentSnapshot snapshot;
  snapshot.mmc_pack.value = *json::parse(R"({"formatVersion": 1, "components": [{"uid": "net.minecraft", "version": "b1.7.3"}]})");
  // JavaPath belongs to one machine and must not appear in the exported instance.cfg, while notes
  // must survive.
  snapshot.instance_cfg = {{"JavaPath", "/usr/bin/java"}, {"notes", "x"}};
  snapshot.local_patches["org.example"].value = *json::parse(R"({"uid": "org.example"})");
  // Pairs the name in the archive with the path below the game's libraries folder:
  // libraries/olvex-local/aa/local.jar is exported as libraries/local.jar.
  snapshot.local_libraries = {{"local.jar", "olvex-local/aa/local.jar"}};
  fs::create_directories(game_.path() / "libraries/olvex-local/aa");
  std::ofstream(game_.path() / "libraries/olvex-local/aa/local.jar") << "local";
  // Writing the side files into the version folder is what turns the plain instance into a
  // component one, so this must precede the exports below.
  ASSERT_TRUE(instance::helpers::modpack::write_multimc_side_files(version_, *json::parse("[]"), snapshot));

  // An instance made of components cannot be expressed in the Modrinth format, so the export is
  // refused outright.
  auto refused = run_export(options(instance::ModpackExportFormat::Modrinth), {"mods/known.jar"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "MODPACK_EXPORT_COMPONENT_INSTANCE");

  // The snapshot's own file is requested as well and must be left out of the archive.
  ASSERT_TRUE(run_export(options(instance::ModpackExportFormat::MultiMC),
                         {"mods/known.jar", "olvex-multimc-profile.json"}));
  EXPECT_EQ(test::inspect_zip(save_).names(),
            (std::vector<std::string>{"mmc-pack.json", "instance.cfg", ".packignore", "patches/org.example.json",
                                      "libraries/local.jar", ".minecraft/mods/known.jar"}));
  EXPECT_EQ(read_entry(save_, "instance.cfg"),
            "# Auto generated by Corvi Launcher\nInstanceType=OneSix\nname= Pack \nnotes=x\n");
  EXPECT_EQ(read_entry(save_, "libraries/local.jar"), "local");

  // A snapshot of another format reads as none.
  std::ofstream(version_ / "olvex-multimc-profile.json") << R"({"schema": 1, "mmcPack": {}, "instanceCfg": {}})";
  // The instance still counts as a component one, so the export fails instead of falling back to
  // the plain MultiMC form.
  auto missing = run_export(options(instance::ModpackExportFormat::MultiMC), {"mods/known.jar"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "MODPACK_EXPORT_PROFILE_MISSING");
}

TEST_F(ModpackExportTest, RefusalsAndFailuresNeverTouchAnExistingArchive) {
  const auto modrinth_format = options(instance::ModpackExportFormat::Modrinth);
  const auto multimc_format = options(instance::ModpackExportFormat::MultiMC);
  auto blank_name = multimc_format;
  blank_name.name = "   ";
  auto blank_version = multimc_format;
  blank_version.version = "";
  struct Case {
    const char* label;
    ExportModpackOptions options;
    std::vector<std::string> files;
    std::string id;
    std::string error;
  };
  // The exact message shows which check stopped each export. A name of spaces alone is blank
  // although " Pack " passes, and a list whose files all get dropped is an error, unlike a list
  // that merely contains some. The duplicate and the folder are only found once entries are being
  // handled.
  for (const Case& c : std::vector<Case>{
           {"unknown id", multimc_format, {"mods/known.jar"}, "nope", "INSTANCE_NOT_FOUND_BY_ID"},
           {"blank name", blank_name, {"mods/known.jar"}, "inst", "INVALID_NAME_ERROR"},
           {"blank version", blank_version, {"mods/known.jar"}, "inst", "MODPACK_MANIFEST_PARSE_ERROR"},
           {"nothing left", multimc_format, {"olvexcfg.json", "gone.txt", "../x"}, "inst", "MODPACK_MANIFEST_PARSE_ERROR"},
           {"twice", multimc_format, {"config/a.toml", "config/a.toml"}, "inst",
            "Failed to create archive entry: duplicate entry name: .minecraft/config/a.toml"},
           {"folder", modrinth_format, {"config/a.toml", "saves"}, "inst",
            "Failed to open " + (version_ / "saves").string() + ": Is a directory (os error 21)"},
       }) {
    // Written anew for each case, so each one has its own earlier archive to preserve.
    std::ofstream(save_) << "previous export";
    auto done = run_export(c.options, c.files, c.id);
    ASSERT_FALSE(done) << c.label;
    EXPECT_EQ(done.error().message, c.error) << c.label;
    std::ifstream in(save_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous export") << c.label;
    // The partial file beside the target must be gone too, not just the target left alone.
    EXPECT_FALSE(fs::exists(game_.path() / "out.zip.part")) << c.label;
  }
  // A file that became a download reference is listed twice instead of failing.
  ASSERT_TRUE(run_export(modrinth_format, {"mods/known.jar", "mods/known.jar"}));
  // This export succeeded, so save_ now holds a readable archive in place of the old text.
  auto parsed = json::parse(read_entry(save_, "modrinth.index.json"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->find("files")->as_array().size(), 2u);
}

}  // namespace
}  // namespace olvex::resource::commands
