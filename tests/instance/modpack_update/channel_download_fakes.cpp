#include "instance/modpack_update/channel_download_fakes.hpp"

namespace olvex::instance::modpack_update::testing {

void ChannelDownloadFakesTest::start_task_monitor(const std::filesystem::path& cache, utils::logging::Logger* logger) {
  std::filesystem::create_directories(cache);
  host_ = std::make_shared<tasks::test::FakeHost>(cache, &time_, &time_);
  tasks::download::EngineOptions options(
      tasks::download::DownloadClients{client(false), client(false)},
      [] { return tasks::net::SourcePriority{tasks::net::SourceType::Official}; }, time_);
  options.logger = logger;
  auto runner = std::make_shared<tasks::download::EngineDownloadRunner>(std::move(options));
  handle().managed().emplace<tasks::TaskMonitor>(host_, runner, shell_runtime());
}

}  // namespace olvex::instance::modpack_update::testing
