#pragma once

// The community platform for benchmarks: a loopback TLS server answering as the platform host
// with one body at every path, its CA written under a temporary root, and a launcher application
// whose client is routed to it and whose account store holds a signed-in member.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "account/account_state.hpp"
#include "account/platform_settings.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"

namespace olvex::bench {

struct PlatformFake {
  test::http::TestCertificateAuthority ca;
  test::http::TestServer server;
  std::filesystem::path root;

  static test::http::TestServer::Options options(const test::http::TestCertificateAuthority& ca) {
    test::http::TestServer::Options o;
    o.ca = &ca;
    o.names = {account::platform_host()};
    return o;
  }
  // `tag` names the temporary root; `body` is the JSON answered at every path.
  PlatformFake(const std::string& tag, const std::string& body)
      : server(options(ca)),
        root(std::filesystem::temp_directory_path() / ("olvex-" + tag + "-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(root);
    ca.write_certificate(ca_file());
    server.route("*", test::http::json_reply(body));
  }
  ~PlatformFake() {
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  PlatformFake(const PlatformFake&) = delete;
  PlatformFake& operator=(const PlatformFake&) = delete;

  std::filesystem::path ca_file() const { return root / "ca.pem"; }
  std::string connect_to() const {
    return account::platform_host() + ":443:127.0.0.1:" + std::to_string(server.port());
  }

  // The application's shared client goes to this server; member 7 is signed in.
  void sign_in_member(shell::App& app, runtime::Runtime& rt) const {
    tasks::net::ClientOptions options;
    tasks::net::Routing routing;
    routing.connect_to.push_back(connect_to());
    routing.extra_ca_file = ca_file();
    options.routing = routing;
    app.handle().manage(tasks::net::HttpClient::build(rt.executor(), std::move(options)).value());
    account::AccountInfo store = account::AccountInfo::default_store();
    account::VkelmAccount member;
    member.subject = "7";
    store.vkelm_account = member;
    store.vkelm_session = account::VkelmSession{"bench", std::string("refresh")};
    app.handle().managed().emplace<account::ManagedAccountInfo>(std::move(store));
  }
};

}  // namespace olvex::bench
