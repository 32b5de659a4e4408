// Differential writing: every servers.dat we write parses in prismarine-nbt with the tag names,
// types, values and order we meant, kept unknown tags included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "instance/helpers/server/servers_dat.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"
#include "utils/nbt/writer.hpp"

namespace olvex::instance::helpers::server {
namespace {

namespace fs = std::filesystem;

TEST(ServersDatPeer, PrismarineParsesWhatWeWrite) {
  // Without the Node package there is nothing to compare with, so the test is skipped and not
  // failed.
  if (!fs::exists(test::peers_folder() / "nbt" / "node_modules" / "prismarine-nbt")) {
    GTEST_SKIP() << "prismarine-nbt is not installed (scripts/peers.sh)";
  }
  test::TempDir tmp;
  ServerList seven = *decode_servers_dat(test::read_data_file("nbt/servers-7-entries.dat"));
  GameServerInfo extra;
  extra.ip = "[::1]:25566";
  extra.name = "Caf\xC3\xA9 \xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8";
  extra.hidden = true;
  // The writer is used without a root, so its bytes are bare tag entries that can be placed inside
  // the server's compound as they are.
  nbt::Writer kept;
  kept.byte_entry("acceptTextures", 1);
  kept.long_entry("lastSeen", -2);
  extra.kept_tags = kept.bytes();
  seven.push_back(extra);
  // The empty list is a case of its own because its element type is written as "end" and not
  // "compound".
  const std::vector<ServerList> lists = {{}, seven};
  for (const ServerList& servers : lists) {
    const fs::path file = tmp.path() / "servers.dat";
    // Truncates the file left by the previous round, and closes it at the end of the statement,
    // before the Node process reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << *encode_servers_dat(servers);
    auto parsed = test::run_node_json(test::peers_folder() / "nbt" / "nbt_peer.js", {"parse", file.string()});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->find("name")->as_string(), "");
    const json::Value& root = *parsed->find("root");
    ASSERT_EQ(root.find("value")->as_array().size(), 1u);
    // The peer reports a compound as an array of name and tag pairs instead of an object, which is
    // what makes the order of the tags checkable.
    const json::Value& entry = root.find("value")->as_array()[0];
    EXPECT_EQ(entry.as_array()[0].as_string(), "servers");
    const json::Value& list = entry.as_array()[1];
    EXPECT_EQ(list.find("type")->as_string(), "list");
    EXPECT_EQ(list.find("elementType")->as_string(), servers.empty() ? "end" : "compound");
    const auto& items = list.find("value")->as_array();
    ASSERT_EQ(items.size(), servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
      // The expected text is built in the order ip, icon, name, hidden, then the kept tags, and is
      // compared as one string, so a swapped or extra tag fails too.
      std::string expected = "[[\"ip\",{\"type\":\"string\",\"value\":" + json::to_compact_string(json::Value(servers[i].ip)) + "}],";
      // An empty icon is not written at all, so no pair is expected for it.
      if (!servers[i].icon_src.empty()) {
        expected += "[\"icon\",{\"type\":\"string\",\"value\":" + json::to_compact_string(json::Value(servers[i].icon_src)) + "}],";
      }
      expected += "[\"name\",{\"type\":\"string\",\"value\":" + json::to_compact_string(json::Value(servers[i].name)) + "}],";
      expected += std::string("[\"hidden\",{\"type\":\"byte\",\"value\":") + (servers[i].hidden ? "1" : "0") + "}]";
      if (!servers[i].kept_tags.empty()) {
        // These are the two tags given to the extra entry above; the peer reports a long as a
        // string, hence "-2" in quotes.
        expected += R"(,["acceptTextures",{"type":"byte","value":1}],["lastSeen",{"type":"long","value":"-2"}])";
      }
      expected += "]";
      EXPECT_EQ(json::to_compact_string(*items[i].find("value")), expected) << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::server
