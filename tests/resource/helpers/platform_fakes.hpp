/*
 * Three local TLS servers stand in for the platform hosts, with certificates from one test
 * authority, and the client's routing leads each real host name to its server's port. Building the
 * fixture empties the captured log, puts the configuration and the client into the app, then sets
 * the official strategy and an empty CurseForge key. A test registers replies on the servers,
 * drives a coroutine through run, and reads back requests and log lines. Log capture and key
 * replacement outlive a fixture, so both are reset around each test.
 */
#pragma once
// What the platform client tests share: loopback HTTPS fakes of the official CurseForge and
// Modrinth APIs and of the MCIM mirror, reached under their real host names through the API
// client's routing and a test CA; an application with the launcher configuration and that
// client; the log lines written; and a way to run a request to its end.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "launcher_config/launcher_config.hpp"
#include "resource/helpers/curseforge/api_key.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::resource::helpers::testing {

// Every log line of the process from the first use on (the logger is configured once).
class LogLines {
 public:
  static LogLines& get() {
    // Being a function-local static, the object configures the logger on the first call alone and
    // outlives the fixtures, which the this captured in its hook depends on.
    static LogLines lines;
    return lines;
  }
  std::vector<std::string> with(const std::string& part) const {
    // Held for the whole scan: a line logged on another thread could otherwise grow the vector and
    // move the strings being read.
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& line : lines_) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  LogLines() {
    static test::TempDir dir("olvex-platform-log");
    utils::logging::LoggerConfig config;
    config.log_file = dir.path() / "run.log";
    config.emit_page_event = [this](std::string_view, std::string payload) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(payload));
    };
    EXPECT_TRUE(utils::logging::Logger::global().configure(std::move(config)));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline test::http::TestServer::Options tls_for(const test::http::TestCertificateAuthority& ca, std::string host) {
  test::http::TestServer::Options options;
  options.ca = &ca;
  options.names = {std::move(host)};
  return options;
}

class PlatformFakesTest : public ::testing::Test {
 protected:
  PlatformFakesTest()
      : curseforge(tls_for(ca_, utils::addresses::endpoints().curseforge_api.substr(8))),
        modrinth(tls_for(ca_, utils::addresses::endpoints().modrinth_api.substr(8))),
        mirror(tls_for(ca_, utils::addresses::endpoints().mcim_host)),
        app_(shell_.build()) {
    LogLines::get().clear();
    handle().managed().emplace<launcher_config::ManagedLauncherConfig>();
    const auto ca_file = ca_.write_certificate(dir_.path() / "ca.pem");
    tasks::net::ClientOptions options;
    const utils::addresses::Endpoints& table = utils::addresses::endpoints();
    options.routing = tasks::net::Routing{{route(table.curseforge_api.substr(8), curseforge),
                                           route(table.modrinth_api.substr(8), modrinth), route(table.mcim_host, mirror)},
                                          ca_file};
    options.decompress = true;
    auto client = tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options));
    EXPECT_TRUE(client);
    handle().manage(tasks::net::ApiClient{std::move(client).value()});
    // Has to follow the emplace above, as it locks that managed configuration.
    set_strategy("official");
    curseforge::replace_curseforge_api_key_for_tests("");
  }
  ~PlatformFakesTest() override { curseforge::replace_curseforge_api_key_for_tests(std::nullopt); }

  shell::AppHandle handle() { return app_.handle(); }
  runtime::Runtime& shell_runtime() { return *shell_.runtime; }

  void set_strategy(const std::string& strategy, bool mainland = false) {
    auto locked = handle().state<launcher_config::ManagedLauncherConfig>().lock();
    // A failed lock leaves only this helper: the failure is recorded and the calling test runs on.
    ASSERT_TRUE(locked);
    (*locked)->download.resource.strategy = strategy;
    (*locked)->basic_info.is_china_mainland_ip = mainland;
  }
  void set_key(std::string key) { curseforge::replace_curseforge_api_key_for_tests(std::move(key)); }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = shell_.runtime->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }

  static std::vector<std::string> warnings(const std::string& part) { return LogLines::get().with(part); }
  static std::vector<std::string> logged() { return LogLines::get().all(); }

 private:
  // For a server on port 5000 the entry sends connections for the host's port 443 to loopback port
  // 5000, while requests keep the real host name, which is why tls_for puts that name in the
  // certificate.
  static std::string route(const std::string& host, const test::http::TestServer& server) {
    return host + ":443:127.0.0.1:" + std::to_string(server.port());
  }

  // Declaration order matters: the authority precedes the servers that keep a pointer to it, and
  // destruction in reverse ends the app and its runtime before the fakes they talk to.
  test::http::TestCertificateAuthority ca_;
  test::TempDir dir_{"olvex-platform-fakes"};

 protected:
  test::http::TestServer curseforge;
  test::http::TestServer modrinth;
  test::http::TestServer mirror;

 private:
  shell::test::TestShell shell_;
  shell::App app_;
};

}  // namespace olvex::resource::helpers::testing
