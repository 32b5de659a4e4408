#pragma once
// What the channel source tests share: a loopback HTTPS fake of the community web service
// reached under its own host name through the campus client, a second one standing for the
// object storage that blobs and packs are read from (through the plain client), an
// application holding both clients, and a way to run a request to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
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
  // The bodies are in channel_fakes.cpp, compiled once rather than in every test file.
  ChannelFakesTest();
  ~ChannelFakesTest() override;

  shell::AppHandle handle() { return app_.handle(); }
  runtime::Runtime& shell_runtime() { return *shell_.runtime; }
  static std::string storage_url(const std::string& path) { return std::string("https://") + kStorageHost + path; }
  static std::string community_url(const std::string& path) {
    return std::string("https://") + kCommunityHost + path;
  }

  // Each type a task is spawned for costs seconds of compiling (the runtime's task machinery);
  // the tests' many result types pass through a small coroutine to the one spawn of run_to_end.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    if constexpr (std::is_void_v<T>) {
      run_to_end(std::move(work));
    } else {
      std::optional<T> out;
      auto keep = [](boost::asio::awaitable<T> body, std::optional<T>* into) -> boost::asio::awaitable<void> {
        into->emplace(co_await std::move(body));
      };
      run_to_end(keep(std::move(work), &out));
      return std::move(out).value();
    }
  }
  void run_to_end(boost::asio::awaitable<void> work);

  // A client routed to the two fakes; the campus one decompresses, the plain one does not. A
  // read limit other than none stands in for the client's own, so a stall ends quickly.
  tasks::net::HttpClient client(bool decompress, std::chrono::milliseconds read_timeout = {});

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
