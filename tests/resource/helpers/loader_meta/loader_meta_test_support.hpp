#pragma once
// What the loader list tests share: the Fabric metadata service, the NeoForge Maven and the
// BMCLAPI mirror on loopback servers, a runtime with a plain HTTP client, and a launcher
// configuration with a chosen download strategy.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher_config/launcher_config.hpp"
#include "runtime/runtime.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "tasks/net/client.hpp"

namespace olvex::resource::helpers::loader_meta::testing {

class LoaderMetaTest : public ::testing::Test {
 protected:
  LoaderMetaTest()
      : scoped_([this](utils::addresses::Endpoints& table) {
          table.bmclapi = mirror.origin();
          table.fabric_meta = fabric.origin();
          table.fabric_maven = fabric.origin();
          table.neoforge_maven = neoforge.origin();
          table.modrinth_api = modrinth.origin();
        }) {
    auto built = runtime::Runtime::create({.workers = 2});
    EXPECT_TRUE(built);
    runtime_ = std::move(built).value();
    auto client = tasks::net::HttpClient::build(runtime_->executor(), {});
    EXPECT_TRUE(client);
    client_ = std::make_unique<tasks::net::HttpClient>(std::move(client).value());
    set_strategy("official");
  }
  ~LoaderMetaTest() override {
    client_.reset();
    runtime_.reset();
  }

  // "official", "mirror" or "auto", for both the game files and the resource platforms.
  void set_strategy(const std::string& strategy) {
    auto locked = config.lock();
    ASSERT_TRUE(locked);
    (*locked)->download.source.strategy = strategy;
    (*locked)->download.resource.strategy = strategy;
  }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = runtime_->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }

  tasks::net::HttpClient& client() { return *client_; }

  test::http::TestServer mirror;
  test::http::TestServer fabric;
  test::http::TestServer neoforge;
  test::http::TestServer modrinth;
  launcher_config::ManagedLauncherConfig config;

 private:
  test::ScopedEndpoints scoped_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<tasks::net::HttpClient> client_;
};

}  // namespace olvex::resource::helpers::loader_meta::testing
