/*
 * Prepares the application a creation test runs in and reads back what a creation queued. The
 * constructor first points the endpoint table at the two loopback servers, then registers an HTTP
 * client and the fakes with the application handle, where the creation code looks them up. The
 * fakes note each request in the fixture's vectors, and the loader version lookup answers from a
 * list the test fills. A test then calls create() and inspects the queued downloads through
 * groups() and sources_of().
 */
#include "creation_test_support.hpp"

#include <utility>

namespace olvex::instance::commands::testing {

// Members are initialised in the order of their declaration. scoped_ is declared after both
// servers, so their origins are known when this lambda asks for them.
CreationAppTest::CreationAppTest()
    : scoped_([this](utils::addresses::Endpoints& table) {
        // All seven official hosts share one server, so routes are told apart by path only. The
        // mirror has an origin of its own, which lets a test see which source comes first.
        for (std::string* entry : {&table.mojang_launcher_meta, &table.mojang_launcher, &table.mojang_assets,
                                   &table.mojang_libraries, &table.mojang_objects, &table.fabric_meta,
                                   &table.fabric_maven}) {
          *entry = official.origin();
        }
        table.bmclapi = mirror.origin();
      }) {
  // EXPECT and not ASSERT, because a gtest ASSERT returns from the function and cannot be used in
  // a constructor.
  auto client = tasks::net::HttpClient::build(shell_.runtime->executor(), {});
  EXPECT_TRUE(client);
  handle().manage(std::move(client).value());
  config([](launcher_config::LauncherConfig& c) {
    c.download.source.strategy = "official";
    c.general.general.language = "en";
  });
  official.route("/versions/1.20.1.json", test::http::json_reply(version_json()));
  official.route("/v2/versions/loader/1.20.1/0.15.11", test::http::json_reply(kFabricProfile));
  // The asset index is in place already: only its objects are downloads.
  write_text(game_dir_ / "assets" / "indexes" / "t5.json",
             R"({"objects":{"icons/a.png":{"hash":"1111111111111111111111111111111111111111","size":5}}})");
  // One download is planned per library, named after it in the URL: the served version JSON yields
  // a single "/lib/com.mojang:brigadier:1.0.18". The destination is the same for all of them,
  // which does no harm while nothing is run.
  handle().manage(LibraryDownloadPlanner{[this](tasks::net::SourcePriority, fs::path libraries, version::McClientInfo client)
                                             -> boost::asio::awaitable<utils::Result<std::vector<tasks::net::DownloadParam>,
                                                                                     std::string>> {
    std::vector<tasks::net::DownloadParam> out;
    for (const auto& library : client.libraries) {
      tasks::net::DownloadParam param;
      param.src = utils::url::Url::parse(official.url("/lib/" + library.name)).value();
      param.dest = libraries / "planned.jar";
      out.push_back(std::move(param));
    }
    co_return out;
  }});
  // The empty answer means that no Fabric API version is found; the test sees only which project
  // was asked for.
  handle().manage(helpers::loader::ModrinthVersionLookup{
      [this](shell::AppHandle, std::string project, std::string, std::vector<std::string>)
          -> boost::asio::awaitable<utils::Result<std::vector<helpers::loader::ProjectVersionPack>, utils::OlvexError>> {
        fabric_api_lookups.push_back(project);
        co_return std::vector<helpers::loader::ProjectVersionPack>{};
      }});
  // The list is copied at the time of the call, so a test may fill loader_versions after the
  // fixture is built. A request is noted as the game version, a space and the loader kind.
  handle().manage(helpers::loader_lifecycle::LoaderVersionLookup{
      [this](shell::AppHandle, std::string game, ModLoaderType kind)
          -> boost::asio::awaitable<utils::Result<std::vector<helpers::loader::ModLoaderResourceInfo>, utils::OlvexError>> {
        version_lookups.push_back(game + " " + std::string(mod_loader_type_fmt(kind)));
        co_return loader_versions;
      }});
  auto& installers = handle().state<helpers::loader::LoaderInstallers>();
  // The kind is captured by value because the parameter of queue is gone by the time the installer
  // fake is called. A call for Forge 47.3.0 on 1.20.1 is noted as "forge 1.20.1 47.3.0" and adds
  // one task to the caller's list.
  auto queue = [this](std::string kind) {
    return [this, kind](shell::AppHandle, fs::path libraries, tasks::net::SourcePriority, std::string game,
                        ModLoader loader, std::vector<tasks::PTaskParam>& downloads)
               -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
      queued_installers.push_back(kind + " " + game + " " + loader.version);
      tasks::net::DownloadParam param;
      param.src = utils::url::Url::parse(official.url("/installer/" + kind)).value();
      param.dest = libraries / (kind + "-installer.jar");
      downloads.push_back(version::to_task_param(param).value());
      co_return utils::ok;
    };
  };
  installers.forge_installer_download = queue("forge");
  installers.neoforge_installer_download = queue("neoforge");
}

// The asset index id "t5" has to match the index file the constructor writes; with another id the
// index would no longer be in place.
std::string CreationAppTest::version_json(const std::string& client_url) const {
  return R"({"id":"1.20.1","type":"release","mainClass":"net.minecraft.client.main.Main",
    "assetIndex":{"id":"t5","sha1":"2222222222222222222222222222222222222222","size":1,"totalSize":5,
                  "url":"https://piston-meta.mojang.com/v1/packages/2222222222222222222222222222222222222222/t5.json"},
    "assets":"t5",
    "downloads":{"client":{"sha1":")" + std::string(kClientSha1) + R"(","size":3,"url":")" + client_url + R"("}},
    "libraries":[{"name":"com.mojang:brigadier:1.0.18"}],
    "javaVersion":{"component":"java-runtime-gamma","majorVersion":17}})";
}

// Passing the name up to and including its "@", as in "game-client?Campus Two@", keeps an instance
// with a longer name from matching too.
std::vector<tasks::PGroupDesc> CreationAppTest::groups(const std::string& prefix) {
  std::vector<tasks::PGroupDesc> out;
  for (auto& group : tasks::list_task_groups(handle().state<tasks::TaskMonitor>())) {
    if (group.task_group.rfind(prefix, 0) == 0) out.push_back(std::move(group));
  }
  return out;
}

// Each task of the group must be a download, since the payload is dereferenced unchecked. The
// fallbacks keep their order, so a line shows the order in which sources are listed.
std::vector<std::string> CreationAppTest::sources_of(const tasks::PGroupDesc& group) {
  std::vector<std::string> out;
  for (const tasks::PDesc& desc : group.task_descs) {
    const auto& p = desc.payload.download()->engine();
    std::string line = p.src.text();
    for (const auto& f : p.transfer_options.fallback_sources) line += " | " + f.text();
    out.push_back(line);
  }
  return out;
}

// run returns only with the finished result, so the local options and the clock and file steps
// they point to outlive the creation.
utils::Result<std::string, utils::OlvexError> CreationAppTest::create(CreateInstanceArgs a, utils::FileOps* ops) {
  CreationOptions options;
  options.sleeper = &time;
  options.file_ops = ops;
  return run(create_instance(handle(), std::move(a), options));
}

}  // namespace olvex::instance::commands::testing
