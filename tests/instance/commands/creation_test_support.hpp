#pragma once
// A running application for instance creation and the loader change: one game directory, a task
// monitor that runs nothing, every official host and the mirror on two loopback servers, a
// shared HTTP client, virtual time for the retries, and fakes for the services of the modules
// above (the library check, the Modrinth and loader version lookups).

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "instance/commands/instance_creation.hpp"
#include "instance/commands/library_download_planner.hpp"
#include "instance/helpers/loader/loader_test_support.hpp"
#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "instance/version/download_plan.hpp"
#include "runtime/virtual_time.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "tasks/net/client.hpp"
#include "tasks/task_groups.hpp"

namespace olvex::instance::commands::testing {

namespace fs = std::filesystem;
using helpers::testing::read_text;
using helpers::testing::write_text;

// The Fabric metadata profile the official server answers for 1.20.1 and 0.15.11.
inline constexpr const char* kFabricProfile = R"({
  "loader":{"maven":"net.fabricmc:fabric-loader:0.15.11"},
  "intermediary":{"maven":"net.fabricmc:intermediary:1.20.1"},
  "launcherMeta":{"mainClass":{"client":"net.fabricmc.loader.impl.launch.knot.KnotClient"},
    "libraries":{"common":[{"name":"org.ow2.asm:asm:9.6"}]}}})";

inline constexpr const char* kClientSha1 = "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838";
inline constexpr const char* kClientUrl =
    "https://piston-data.mojang.com/v1/objects/0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838/client.jar";

// The loader installation's view of one instance, with the pending mark a test reads back.
class TestLoaderHost final : public helpers::loader_lifecycle::LoaderInstallHost {
 public:
  TestLoaderHost(shell::AppHandle app, std::string id) : app_(std::move(app)), id_(std::move(id)) {}
  shell::AppHandle app() const override { return app_; }
  std::string instance_id() const override { return id_; }
  std::atomic<bool>& loader_install_pending() override { return pending; }
  std::atomic<bool> pending{false};

 private:
  shell::AppHandle app_;
  std::string id_;
};

class CreationAppTest : public helpers::loader::testing::LoaderAppTest {
 protected:
  // The bodies are in creation_test_support.cpp: the fakes' coroutines compile once there rather
  // than in every test file of the fixture.
  CreationAppTest();

  // A small version JSON of 1.20.1 whose client jar the object store serves.
  std::string version_json(const std::string& client_url = kClientUrl) const;

  // The groups whose name starts with `prefix`.
  std::vector<tasks::PGroupDesc> groups(const std::string& prefix);

  // "src | fallback | ..." of every download of the group.
  static std::vector<std::string> sources_of(const tasks::PGroupDesc& group);

  // A creation on the virtual clock, failing the N-th file step when `ops` says so.
  utils::Result<std::string, utils::OlvexError> create(CreateInstanceArgs a, utils::FileOps* ops = nullptr);

  test::http::TestServer official;
  test::http::TestServer mirror;
  std::vector<std::string> fabric_api_lookups;
  std::vector<std::string> version_lookups;
  std::vector<std::string> queued_installers;
  std::vector<helpers::loader::ModLoaderResourceInfo> loader_versions;
  runtime::VirtualTime time{*shell_.runtime};

 private:
  test::ScopedEndpoints scoped_;
};

}  // namespace olvex::instance::commands::testing
