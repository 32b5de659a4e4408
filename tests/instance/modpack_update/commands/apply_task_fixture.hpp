#pragma once
// An application for the apply command and its update task: the fixture game folder with its
// Fabric instance following a Modrinth pack, the task monitor publishing through the shell (so
// that task events and the update's own events are recorded in one order), and apply work that
// the test writes itself in place of the apply job.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/instance_scan.hpp"
#include "instance/helpers/loader/loader_test_support.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/commands/apply_command.hpp"
#include "instance/modpack_update/jobs/update_task.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::testing {

namespace apply_fs = std::filesystem;

using ApplyWorkResult = utils::Result<modpack_update::UpdateOutcome, std::string>;

// What the substituted apply work saw, shared with the test.
struct ApplyWorkCalls {
  std::mutex mutex;
  std::vector<modpack_update::ApplyRequest> requests;
  std::vector<tasks::ModpackTaskHandles> handles;

  std::size_t count() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
};

class ApplyTaskAppTest : public helpers::testing::InstanceAppTest {
 protected:
  using Body =
      std::function<ApplyWorkResult(shell::AppHandle, const modpack_update::ApplyRequest&, const tasks::ModpackTaskHandles&)>;

  ApplyTaskAppTest() {
    const apply_fs::path games = test::make_fixture_game_dir(tmp_.path() / "fixture");
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    EXPECT_TRUE(follow_modrinth_pack(instance_, "p"));
    apply_fs::create_directories(tmp_.path() / "cache");
    config([&](launcher_config::LauncherConfig& c) {
      c.local_game_directories.push_back({"Fixture", games});
      c.download.cache.directory = tmp_.path() / "cache";
    });
    EXPECT_TRUE(tasks::manage_task_monitor(handle(), std::make_shared<helpers::loader::testing::IdleRunner>()));
    run(helpers::refresh_instances(handle(), false));
  }

  tasks::TaskMonitor& monitor() { return handle().state<tasks::TaskMonitor>(); }

  // Apply work that records its call and answers what `body` gives (a body that throws stands for
  // a crash of the work). `gate`, when given, holds the work until it is sent.
  modpack_update::ApplyWork work(Body body, std::optional<modpack_update::StartSignalReceiver> gate = std::nullopt) {
    return [calls = calls_, body = std::move(body), gate](shell::AppHandle app, modpack_update::ApplyRequest request,
                                                          tasks::ModpackTaskHandles handles)
               -> boost::asio::awaitable<ApplyWorkResult> {
      {
        std::lock_guard lock(calls->mutex);
        calls->requests.push_back(request);
        calls->handles.push_back(handles);
      }
      if (gate) {
        modpack_update::StartSignalReceiver waiting = *gate;
        const bool opened = co_await waiting.wait();
        (void)opened;
      }
      co_return body(app, request, handles);
    };
  }
  static ApplyWorkResult succeeded(const std::string& version_id, bool loader_pending = false) {
    return modpack_update::UpdateOutcome{version_id, loader_pending};
  }

  // The command's answer: the group name, or the error text.
  utils::Result<std::string, std::string> apply(modpack_update::ApplyWork apply_work, std::string id = std::string(test::kFixtureFabric.id),
                                                std::optional<std::vector<std::string>> optional_choice = std::nullopt,
                                                modpack_update::ResolutionMap choices = {}) {
    auto answered = run(commands::apply_modpack_update(handle(), std::move(id), "hash-1", std::move(choices),
                                             std::move(optional_choice), std::move(apply_work)));
    if (!answered) return utils::fail(answered.error().message);
    return answered->group;
  }

  // The payload of the group's finished event once it came; fails the test when it does not.
  json::Value finished(const std::string& group) {
    std::optional<json::Value> payload;
    EXPECT_TRUE(olvex::test::eventually([&] {
      for (const auto& event : shell_.recorder->events()) {
        const json::Value* named = event.payload.find("group");
        if (event.event == modpack_update::kUpdateFinishedEvent && named && named->is_string() && named->as_string() == group) {
          payload = event.payload;
        }
      }
      return payload.has_value();
    }));
    return payload.value_or(json::Value());
  }
  // "name payload" of every event sent so far, in order.
  std::vector<std::string> event_lines() const {
    std::vector<std::string> lines;
    for (const auto& event : shell_.recorder->events()) {
      lines.push_back(event.event + " " + json::to_compact_string(event.payload));
    }
    return lines;
  }

  apply_fs::path instance_;
  std::shared_ptr<ApplyWorkCalls> calls_ = std::make_shared<ApplyWorkCalls>();
};

}  // namespace olvex::instance::modpack_update::testing
