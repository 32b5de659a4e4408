// The resolved processors against a second implementation: @xmcl/installer (installed by
// `npm ci` in tests/peers from its lock file) resolves the client processors of the same Forge
// and NeoForge profiles for the same folder. Known differences are taken out before comparing:
// the peer keeps "jar" and "classpath" as coordinates (ours are their library paths), keeps the
// mappings processor with its arguments (ours becomes a download and leaves the file), fills
// "{BINPATCH}" from the profile's data ("/data/client.lzma") where ours names the unpacked patch
// file, turns placeholders it does not know into empty text (ours stay as written) and rewrites
// "outputs" (ours travel unresolved).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forge_test_support.hpp"
#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/version/safe_names.hpp"
#include "support/command_output.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::loader {
namespace {

using namespace testing;

fs::path peers_folder() { return test::data_path("").parent_path().parent_path() / "peers"; }

// What the peer printed; its error output is dropped, so a failure shows as text that is no JSON.
std::string run_peer(const fs::path& folder, const fs::path& profile) {
  return test::command_output("node '" + (peers_folder() / "xmcl_processors.js").string() + "' '" + folder.string() +
                              "' '" + profile.string() + "' 2>/dev/null");
}

std::vector<std::string> texts(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& item : array.as_array()) out.push_back(item.as_string());
  return out;
}

bool has_placeholder(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& arg : args) {
    if (arg.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(XmclInstallerPeer, SameClientProcessorsFromTheSameProfiles) {
  if (!fs::exists(peers_folder() / "node_modules" / "@xmcl" / "installer")) {
    GTEST_SKIP() << "run `npm ci` in tests/peers to compare with @xmcl/installer";
  }
  for (const std::string fixture : {"loaders/forge/1.20.1-47.3.0", "loaders/neoforge/21.1.200"}) {
    SCOPED_TRACE(fixture);
    GameFolder game;
    // The instance is named after its game version, where the peer looks for the client jar.
    const fs::path profile_file = test::data_path(fixture + "/install_profile.json");
    auto original = version::install_profile_from_slice(test::read_data_file(fixture + "/install_profile.json")).value();
    Instance instance = game.instance(ModLoaderType::Forge, "x", original.minecraft);
    instance.name = original.minecraft;
    instance.version_path = game.root() / "versions" / original.minecraft;
    fs::create_directories(instance.version_path);
    const ProfilePaths paths{game.libraries(), game.root(), game.libraries() / "installer.jar",
                             game.libraries() / "client.lzma"};
    auto ours = original;
    ASSERT_TRUE(resolve_install_profile(ours, instance, paths, version::McClientInfo{}));

    const std::string peer_text = run_peer(game.root(), profile_file);
    auto peer = json::parse(peer_text);
    ASSERT_TRUE(peer && peer->is_array()) << "the peer failed: " << peer_text;

    // Pair the client processors that run in both: the peer's without the mappings one and
    // without those whose arguments are empty.
    std::vector<const json::Value*> theirs;
    for (const json::Value& p : peer->as_array()) {
      const auto args = texts(*p.find("args"));
      if (args.empty() || std::find(args.begin(), args.end(), "DOWNLOAD_MOJMAPS") != args.end()) continue;
      theirs.push_back(&p);
    }
    std::vector<const version::ProcessorsValue*> mine;
    for (const auto& p : ours.processors) {
      if (!p.args.empty()) mine.push_back(&p);
    }
    ASSERT_EQ(mine.size(), theirs.size());
    ASSERT_FALSE(mine.empty());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& p = *theirs[i];
      EXPECT_EQ(mine[i]->jar,
                (game.libraries() / version::maven_relative_path(p.find("jar")->as_string()).value()).string());
      const auto classpath = texts(*p.find("classpath"));
      ASSERT_EQ(mine[i]->classpath.size(), classpath.size());
      for (std::size_t c = 0; c < classpath.size(); ++c) {
        EXPECT_EQ(mine[i]->classpath[c], (game.libraries() / version::maven_relative_path(classpath[c]).value()).string());
      }
      const auto args = texts(*p.find("args"));
      ASSERT_EQ(mine[i]->args.size(), args.size());
      // Where the original named the patch file, the two differ by design.
      const auto& raw = std::find_if(original.processors.begin(), original.processors.end(), [&](const auto& o) {
                          return o.jar == p.find("jar")->as_string() && o.args.size() == args.size();
                        })->args;
      for (std::size_t a = 0; a < args.size(); ++a) {
        if (raw[a].find("{BINPATCH}") != std::string::npos) continue;
        EXPECT_EQ(mine[i]->args[a], args[a]) << raw[a];
      }
    }
    EXPECT_FALSE(has_placeholder(mine.front()->args, "{SIDE}"));
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
