// The meta information of a modpack archive through the running launcher (`olvex invoke`): the
// answer of each pack kind, written with every key, and the refusals of paths that are no
// archive or of packs the inspection turns away. Every host is routed to a closed loopback
// port: a MultiMC export's loader is taken as it names it, offline, while a platform pack's
// loader needs its version list.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_driver.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

namespace fs = std::filesystem;

// Serialising through json::Value escapes whatever the path holds, so a case name with spaces or a
// temporary folder with odd characters still arrives as one valid JSON argument.
std::string payload(const fs::path& path) {
  return json::to_compact_string(json::Value::object({{"path", json::Value(path.string())}}));
}

TEST(ModpackMetaInvokeTest, AnswersEachPackKindOrItsRefusal) {
  test::TempHome home;
  const fs::path dir = home.root() / "packs";
  // The three names made here and just below (folder.zip, notes.zip, pipe.zip) must match the
  // names of the cases with empty items, because those names are joined to dir and used as the
  // path. missing.zip is left uncreated on purpose.
  fs::create_directories(dir / "folder.zip");
  std::ofstream(dir / "notes.zip") << "plain text";
  // Never read: a FIFO without a writer would hold the command for good.
  ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
  // The head stops right after the "id" key and the tail starts by closing that loader object, so
  // a case supplies the id and whatever members follow it. With "forge-47.2.0", "primary": false
  // between them, the result is one complete manifest with a single loader that is not primary.
  const std::string curseforge_head =
      R"({"minecraft": {"version": "1.20.1", "modLoaders": [{"id": )";
  const std::string curseforge_tail =
      R"(}]}, "manifestType": "minecraftModpack", "manifestVersion": 1, "name": "CF Pack", "author": "me", "files": [], "overrides": "overrides"})";

  const std::string small_pack = R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}], "formatVersion": 1})";
  // Trailing spaces are legal JSON whitespace, so the text still parses and only its length, 4 *
  // 1024 * 1024 + 1 = 4194305 bytes, can cause the refusal. The same text without padding, beside
  // the same instance.cfg, is accepted in the case "multimc without a name".
  const std::string oversized_pack = small_pack + std::string(4 * 1024 * 1024 + 1 - small_pack.size(), ' ');

  // One pack or path with the outcome expected for it. The name serves three ends: the trace
  // label, the archive's file name, and the path itself when items is empty.
  struct Case {
    const char* name;
    std::vector<test::ZipItem> items;  // empty: the path is used as it is
    int exit_code;
    // The whole of standard output without its final newline, which the loop adds. A refusal is a
    // JSON string, hence the quotes inside the raw literals.
    std::string out;
  };
  // Absent values are expected as null rather than left out, except the MultiMC name, which
  // becomes an empty string. In the last case the length 17 keeps the NUL inside the entry name,
  // where a plain C string would end after "overrides/a". The answer shows that NUL as a backslash
  // and a 0, and the backslash is doubled by JSON.
  const std::vector<Case> cases = {
      {"curseforge without a primary loader",
       {{"manifest.json", curseforge_head + R"("forge-47.2.0", "primary": false)" + curseforge_tail}},
       0,
       R"({"name":"CF Pack","version":null,"description":null,"author":"me","modpackSource":"CurseForge","clientVersion":"1.20.1","modLoader":null})"},
      {"modrinth with only minecraft",
       {{"modrinth.index.json",
         R"({"formatVersion": 1, "game": "minecraft", "versionId": "2.0", "name": "MR Pack", "summary": "Small", "files": [], "dependencies": {"minecraft": "1.20.1"}})"}},
       0,
       R"({"name":"MR Pack","version":"2.0","description":"Small","author":null,"modpackSource":"Modrinth","clientVersion":"1.20.1","modLoader":null})"},
      {"multimc without a name",
       {{"Pack/mmc-pack.json", R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}], "formatVersion": 1})"},
        {"Pack/instance.cfg", "InstanceType=OneSix\n"}},
       0,
       R"({"name":"","version":null,"description":null,"author":null,"modpackSource":"MultiMc","clientVersion":"1.20.1","modLoader":null})"},
      {"multimc fabric with no service reachable",
       {{"mmc-pack.json", R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"},
                             {"uid": "net.fabricmc.fabric-loader", "version": "0.15.11"}], "formatVersion": 1})"},
        {"instance.cfg", "name=Fabric Pack\n"}},
       0,
       R"({"name":"Fabric Pack","version":null,"description":null,"author":null,"modpackSource":"MultiMc","clientVersion":"1.20.1",)"
       R"("modLoader":{"status":"Installed","loaderType":"Fabric","version":"0.15.11","branch":null}})"},
      {"multimc quilt",
       {{"mmc-pack.json", R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"},
                             {"uid": "org.quiltmc.quilt-loader", "version": "0.26.4"}], "formatVersion": 1})"},
        {"instance.cfg", "name=Q\n"}},
       0,
       R"({"name":"Q","version":null,"description":null,"author":null,"modpackSource":"MultiMc","clientVersion":"1.20.1",)"
       R"("modLoader":{"status":"Installed","loaderType":"Quilt","version":"0.26.4","branch":null}})"},
      {"modrinth fabric with no service reachable",
       {{"modrinth.index.json",
         R"({"formatVersion": 1, "game": "minecraft", "versionId": "2.0", "name": "MR", "files": [], "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.11"}})"}},
       1, R"("NETWORK_ERROR")"},
      {"multimc pack file one byte past 4 MiB",
       {{"Pack/mmc-pack.json", oversized_pack}, {"Pack/instance.cfg", "InstanceType=OneSix\n"}},
       1,
       R"("MultiMC: invalid archive entry: Pack/mmc-pack.json")"},
      {"curseforge quilt", {{"manifest.json", curseforge_head + R"("quilt-0.23.1", "primary": true)" + curseforge_tail}},
       1, R"("UNSUPPORTED_MOD_LOADER")"},
      {"modrinth without minecraft",
       {{"modrinth.index.json",
         R"({"formatVersion": 1, "game": "minecraft", "versionId": "2.0", "name": "MR", "files": [], "dependencies": {"fabric-loader": "0.15.3"}})"}},
       1, R"("MODPACK_MANIFEST_PARSE_ERROR")"},
      {"no manifest", {{"readme.txt", "x"}}, 1, R"("MODPACK_MANIFEST_PARSE_ERROR")"},
      {"notes.zip", {}, 1, R"("Not a zip archive")"},
      {"folder.zip", {}, 1, R"("FILE_NOT_FOUND_ERROR")"},
      {"missing.zip", {}, 1, R"("FILE_NOT_FOUND_ERROR")"},
      {"pipe.zip", {}, 1, R"("FILE_NOT_FOUND_ERROR")"},
      {"nul in an entry name",
       {{"manifest.json", curseforge_head + R"("forge-47.2.0", "primary": false)" + curseforge_tail},
        {std::string("overrides/a\0b.txt", 17), "x"}},
       1,
       R"("unsafe archive entry: overrides/a\\0b.txt")"},
  };
  // Each case starts its own launcher process on the shared home, and the checks are EXPECTs, so
  // one wrong answer does not hide the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with items is packed on the spot, for example into "curseforge quilt.zip", while one
    // without items points at what was prepared above or at nothing.
    const fs::path path =
        c.items.empty() ? dir / c.name : test::write_zip(dir / (std::string(c.name) + ".zip"), c.items);
    const auto result = test::run_launcher({"invoke", "retrieve_modpack_meta_info", payload(path)}, home,
                                           {{"OLVEX_CONNECT_TO", "::127.0.0.1:1"}});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    // The text is compared byte for byte, so the order of the keys is part of what is checked, and
    // anything extra printed to standard output fails the case.
    EXPECT_EQ(result.out, c.out + "\n") << result.err;
  }
}

}  // namespace
}  // namespace olvex::lib
