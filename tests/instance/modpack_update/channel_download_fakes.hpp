#pragma once
// The channel fakes with a task monitor over the download engine, for code that fetches through
// the monitor (blob downloads, archive fetches): the engine goes through the plain client, so
// every transfer reaches the fakes, and its waits run in virtual time.

#include <filesystem>
#include <memory>
#include <utility>

#include "instance/modpack_update/channel_fakes.hpp"
#include "runtime/virtual_time.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_test_support.hpp"

namespace olvex::instance::modpack_update::testing {

class ChannelDownloadFakesTest : public ChannelFakesTest {
 protected:
  // Task descriptors go to `cache`, which is made if missing.
  // The engine's warnings go to `logger`, or to the process-wide logger when it is null.
  void start_task_monitor(const std::filesystem::path& cache, utils::logging::Logger* logger = nullptr);

  runtime::VirtualTime time_{shell_runtime()};
  std::shared_ptr<tasks::test::FakeHost> host_;
};

}  // namespace olvex::instance::modpack_update::testing
