// The mod metadata readers beside a second implementation, @xmcl/mod-parser (tests/peers/
// mod-parser, installed by scripts/peers.sh): the real descriptors packed into jars, and the
// name, version and description both read from them. Where the two follow different rules the
// row says so and compares only what they agree on. The peer reads mcmod.info only in its list
// form, so the object form ({"modList": [...]}) has no row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "instance/helpers/mods/mod_file.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "support/zip_builder.hpp"

namespace olvex::instance::helpers::mods {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct PeerRow {
  std::string fixture;  // under tests/data/mods
  std::string entry;    // its name inside the jar
  std::string kind;     // the peer's reader
  std::set<std::string> differ = {};  // fields read by different rules
};

TEST(ModParserPeer, NameVersionAndDescriptionAgreeWithTheSecondReader) {
  if (!test::peer_installed_in("mod-parser", "@xmcl/mod-parser")) {
    GTEST_SKIP() << "@xmcl/mod-parser is not installed (scripts/peers.sh)";
  }
  const PeerRow rows[] = {
      {"fabric.mod.json/appleskin-1.0.8.fabric.mod.json", "fabric.mod.json", "fabric"},
      {"fabric.mod.json/modmenu-1.14.13.fabric.mod.json", "fabric.mod.json", "fabric"},
      {"fabric.mod.json/terralith_extra_recipes-1.0.fabric.mod.json", "fabric.mod.json", "fabric"},
      {"quilt.mod.json/terralith_extra_recipes-1.0.quilt.mod.json", "quilt.mod.json", "quilt"},
      {"mods.toml/appleskin-forge-1.20.1-2.5.1.mods.toml", "META-INF/mods.toml", "forge"},
      {"mods.toml/createaddoncompatibility-0.2.2b.mods.toml", "META-INF/mods.toml", "forge"},
      {"mods.toml/jei-1.14.mods.toml", "META-INF/mods.toml", "forge"},
      {"mods.toml/jei-1.20.1-15.20.0.104.mods.toml", "META-INF/mods.toml", "forge"},
      {"neoforge.mods.toml/omniwheel-1.0r.neoforge.mods.toml", "META-INF/neoforge.mods.toml", "neoforge"},
      {"mcmod.info/railcraft-8.4.0.0-list.mcmod.info", "mcmod.info", "legacyforge"},
      {"mcmod.info/soundfilters-0.8-list.mcmod.info", "mcmod.info", "legacyforge"},
      {"litemod.json/armorshudrevived-1.2.0.litemod.json", "litemod.json", "liteloader"},
  };
  test::TempDir tmp;
  for (const PeerRow& row : rows) {
    SCOPED_TRACE(row.fixture);
    const fs::path jar = tmp.path() / "mod.jar";
    fs::remove(jar);
    test::write_zip(jar, {{row.entry, test::read_data_file("mods/" + row.fixture)}});
    const auto ours = local_mod_info_from_bytes(file_bytes(jar), jar, std::nullopt);
    ASSERT_TRUE(ours);
    const auto theirs =
        test::run_node_json(test::peers_folder() / "mod-parser" / "mod_parser_peer.js", {row.kind, jar.string()});
    ASSERT_TRUE(theirs) << "the peer did not answer (scripts/peers.sh installs it)";
    ASSERT_FALSE(theirs->find("error")) << theirs->find("error")->as_string();
    const std::pair<std::string, const std::string*> fields[] = {
        {"name", &ours->name}, {"version", &ours->version}, {"description", &ours->description}};
    for (const auto& [field, mine] : fields) {
      if (row.differ.contains(field)) continue;
      const json::Value* value = theirs->find(field);
      ASSERT_TRUE(value != nullptr && value->is_string()) << field;
      EXPECT_EQ(*mine, value->as_string()) << field;
    }
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::mods
