#pragma once
// What the networked tests of the version files share: a runtime with an HTTP client on it,
// the official hosts and the mirror pointed at loopback servers, a sleeper that does not wait,
// and a temporary folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "tasks/net/client.hpp"
#include "support/temp_dir.hpp"
#include "utils/addresses/endpoints.hpp"

namespace olvex::instance::version::testing {

struct TempDir : olvex::test::TempDir {
  TempDir() : olvex::test::TempDir("olvex-versions") {}
};

// Records every wait and returns at once.
class NoWaitSleeper final : public runtime::Sleeper {
 public:
  boost::asio::awaitable<void> sleep(runtime::Duration duration) override {
    {
      std::lock_guard lock(mutex_);
      waits_.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    }
    co_return;
  }
  std::vector<long> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<long> waits_;
};

// The official hosts and the mirror on two loopback servers for the test's duration.
class LoopbackSources {
 public:
  LoopbackSources()
      : scoped_([this](utils::addresses::Endpoints& table) {
          table.mojang_launcher_meta = official.origin();
          table.mojang_launcher = official.origin();
          table.mojang_assets = official.origin();
          table.bmclapi = mirror.origin();
        }) {}

  // A port nothing listens on, for an unreachable official host.
  void official_unreachable() {
    utils::addresses::Endpoints table = utils::addresses::endpoints();
    table.mojang_launcher_meta = "http://127.0.0.1:1";
    utils::addresses::override_endpoints(table);
  }

  test::http::TestServer official;
  test::http::TestServer mirror;

 private:
  // After the servers, so their origins are known when the table is pointed at them.
  test::ScopedEndpoints scoped_;
};

// A private runtime with a plain HTTP client on it; the client goes before the runtime.
class RuntimeWithClient {
 public:
  RuntimeWithClient() {
    auto built = runtime::Runtime::create({.workers = 4});
    EXPECT_TRUE(built);
    runtime_ = std::move(built).value();
    auto client = tasks::net::HttpClient::build(runtime_->executor(), {});
    EXPECT_TRUE(client);
    client_ = std::make_unique<tasks::net::HttpClient>(std::move(client).value());
  }
  ~RuntimeWithClient() {
    client_.reset();
    runtime_.reset();
  }

  tasks::net::HttpClient& client() { return *client_; }
  runtime::Runtime& runtime() { return *runtime_; }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto joined = runtime_->spawn(std::move(work)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }

 private:
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<tasks::net::HttpClient> client_;
};

}  // namespace olvex::instance::version::testing
