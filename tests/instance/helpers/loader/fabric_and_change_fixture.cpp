/*
 * Builds an app for the loader tests that talks to two local HTTP servers, then runs the Fabric
 * install and flattens its queue into text. One server stands for the Fabric metadata, the Fabric
 * Maven and the Mojang libraries, the other for the mirror, and both serve the same profile. A
 * test therefore learns which source was asked from the recorded requests or the URLs' origins.
 * The Modrinth lookup is steered through packs, and its calls are read back from lookups.
 */
#include "instance/helpers/loader/fabric_and_change_fixture.hpp"

#include "tasks/net/client.hpp"

namespace olvex::instance::helpers::loader {

namespace fs = std::filesystem;
using test::http::json_reply;

namespace {

// The profile mixes shapes the installer has to cope with: an entry with its own repository, one
// with none, a url that is a number, and a string where the client list belongs. The number and
// the string are passed over, so server-only is still queued from the usual bases.
constexpr const char* kProfile = R"({
  "loader":{"maven":"net.fabricmc:fabric-loader:0.15.11"},
  "intermediary":{"maven":"net.fabricmc:intermediary:1.20.1"},
  "launcherMeta":{"mainClass":{"client":"net.fabricmc.loader.impl.launch.knot.KnotClient"},
    "libraries":{"common":[{"name":"org.ow2.asm:asm:9.6","url":"REPO"},{"name":"net.fabricmc:sponge-mixin:0.13.3"}],
                 "server":[{"name":"a.b:server-only:1.0","url":7}],
                 "client":"not an array"}}})";

}  // namespace

// server and mirror are declared before scoped_, so both exist when this lambda reads their
// origins.
FabricAndChangeTest::FabricAndChangeTest()
    : scoped_([this](utils::addresses::Endpoints& table) {
        table.fabric_meta = server.origin();
        table.fabric_maven = server.origin();
        table.mojang_libraries = server.origin();
        table.bmclapi = mirror.origin();
      }) {
  auto client = tasks::net::HttpClient::build(shell_.runtime->executor(), {});
  EXPECT_TRUE(client);
  handle().manage(std::move(client).value());
  std::string profile = kProfile;
  profile.replace(profile.find("REPO"), 4, "https://repo.example.org/maven/");
  server.route("/v2/versions/loader/1.20.1/0.15.11", json_reply(profile));
  mirror.route("/fabric-meta/v2/versions/loader/1.20.1/0.15.11", json_reply(profile));
  handle().manage(ModrinthVersionLookup{[this](shell::AppHandle, std::string project, std::string loader,
                                               std::vector<std::string> games)
                                            -> boost::asio::awaitable<
                                                utils::Result<std::vector<ProjectVersionPack>, utils::OlvexError>> {
    lookups.push_back(project + " " + loader + " " + games.at(0));
    // An empty optional makes the lookup fail, while an empty vector is a good answer that holds
    // no versions.
    if (!packs) co_return utils::fail(utils::OlvexError(std::string("NETWORK_ERROR")));
    co_return *packs;
  }});
  config([](launcher_config::LauncherConfig& c) { c.download.source.strategy = "official"; });
}

utils::Result<void, utils::OlvexError> FabricAndChangeTest::install(version::McClientInfo& client, std::vector<tasks::PTaskParam>& list,
                                               ModLoaderType type, std::vector<SourceType> sources,
                                               bool fabric_api,
                                               std::optional<fs::path> version_json) {
  // Both versions are fixed here because the constructor's routes are registered for exactly
  // 1.20.1 and 0.15.11.
  LoaderSetUp setup{std::move(sources), "1.20.1", ModLoader{ModLoaderStatus::Installed, type, "0.15.11", std::nullopt},
                    game_dir_ / "libraries", tmp_ / "mods", fabric_api, std::move(version_json)};
  return run(install_mod_loader(handle(), std::move(setup), client, list));
}

std::vector<std::string> FabricAndChangeTest::download_lines(const std::vector<tasks::PTaskParam>& list) {
  std::vector<std::string> out;
  for (const auto& task : list) {
    const auto& p = task.download()->engine();
    std::string line = p.src.text();
    for (const auto& f : p.transfer_options.fallback_sources) line += " | " + f.text();
    out.push_back(line);
  }
  return out;
}

}  // namespace olvex::instance::helpers::loader
