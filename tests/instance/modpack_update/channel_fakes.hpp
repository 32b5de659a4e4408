#pragma once
// What the channel source tests share: a loopback HTTPS fake of the community web service
// reached under its own host name through the campus client, a second one standing for the
// object storage that blobs and packs are read from (through the plain client), an
// application holding both clients, and a way to run a request to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "launcher_config/launcher_config.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/temp_dir.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/shared_clients.hpp"

namespace olvex::instance::modpack_update::testing {

inline constexpr const char* kCommunityHost = "community.kelm.test";
inline constexpr const char* kStorageHost = "objects.kelm.test";

inline test::http::TestServer::Options tls_server(const test::http::TestCertificateAuthority& ca, std::string host) {
  test::http::TestServer::Options options;
  options.ca = &ca;
  options.names = {std::move(host)};
  return options;
}

class ChannelFakesTest : public ::testing::Test {
 protected:
  ChannelFakesTest()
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

  shell::AppHandle handle() { return app_.handle(); }
  runtime::Runtime& shell_runtime() { return *shell_.runtime; }
  static std::string storage_url(const std::string& path) { return std::string("https://") + kStorageHost + path; }
  static std::string community_url(const std::string& path) {
    return std::string("https://") + kCommunityHost + path;
  }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }

  // A client routed to the two fakes; the campus one decompresses, the plain one does not. A
  // read limit other than none stands in for the client's own, so a stall ends quickly.
  tasks::net::HttpClient client(bool decompress, std::chrono::milliseconds read_timeout = {}) {
    tasks::net::ClientOptions options;
    options.read_timeout = read_timeout;
    options.routing = tasks::net::Routing{{route(kCommunityHost, community), route(kStorageHost, storage)}, ca_file_};
    options.decompress = decompress;
    auto built = tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options));
    EXPECT_TRUE(built);
    return std::move(built).value();
  }

 private:
  static std::string route(const std::string& host, const test::http::TestServer& server) {
    return host + ":443:127.0.0.1:" + std::to_string(server.port());
  }

  test::http::TestCertificateAuthority ca_;
  test::TempDir dir_{"olvex-channel-fakes"};
  std::filesystem::path ca_file_;

 protected:
  test::http::TestServer community;
  test::http::TestServer storage;

 private:
  test::ScopedEndpoints endpoints_;
  shell::test::TestShell shell_;
  shell::App app_;
};

}  // namespace olvex::instance::modpack_update::testing
