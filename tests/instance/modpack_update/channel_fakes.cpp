#include "instance/modpack_update/channel_fakes.hpp"

namespace olvex::instance::modpack_update::testing {

ChannelFakesTest::ChannelFakesTest()
    : community(tls_server(ca_, kCommunityHost)),
      storage(tls_server(ca_, kStorageHost)),
      endpoints_(
          [](utils::addresses::Endpoints& table) { table.community_web = std::string("https://") + kCommunityHost; }),
      app_(shell_.build()) {
  handle().managed().emplace<launcher_config::ManagedLauncherConfig>();
  ca_file_ = ca_.write_certificate(dir_.path() / "ca.pem");
  handle().manage(tasks::net::CampusClient{client(true)});
  handle().manage(client(false));
}

ChannelFakesTest::~ChannelFakesTest() = default;

void ChannelFakesTest::run_to_end(boost::asio::awaitable<void> work) {
  auto joined = shell_.runtime->spawn(std::move(work)).wait();
  EXPECT_TRUE(joined);
}

tasks::net::HttpClient ChannelFakesTest::client(bool decompress, std::chrono::milliseconds read_timeout) {
  tasks::net::ClientOptions options;
  options.read_timeout = read_timeout;
  options.routing = tasks::net::Routing{{route(kCommunityHost, community), route(kStorageHost, storage)}, ca_file_};
  options.decompress = decompress;
  auto built = tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options));
  EXPECT_TRUE(built);
  return std::move(built).value();
}

}  // namespace olvex::instance::modpack_update::testing
