#pragma once
// A running application for the loader life-cycle tests: one game directory with instances put
// straight into the instance map and their files, a task monitor whose groups a test sets, fake
// installers that record their calls, and a stand-in "java" (a shell script) that records its
// arguments and exits as the processor's first argument says.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instance/helpers/loader/loader_installers.hpp"
#include "instance/helpers/loader/loader_services.hpp"
#include "instance/helpers/refresh_test_support.hpp"
#include "tasks/task_test_support.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/download_runner.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::loader::testing {

namespace fs = std::filesystem;
using helpers::testing::read_text;
using helpers::testing::write_text;
using helpers::testing::write_zip;

inline std::string status_name(ModLoaderStatus status) {
  constexpr const char* names[] = {"NotDownloaded", "DownloadFailed", "Downloading", "Installing", "Installed"};
  return names[static_cast<int>(status)];
}

using IdleRunner = tasks::test::IdleRunner;

class LoaderAppTest : public helpers::testing::InstanceAppTest {
 protected:
  // The bodies with coroutines are in loader_test_support.cpp, compiled once rather than in every
  // test file of the fixture.
  LoaderAppTest();

  // An instance folder with its version JSON and record, entered into the map.
  Instance add_instance(const std::string& name, const std::string& version_json, ModLoader loader,
                        std::optional<OptiFine> optifine = std::nullopt) {
    Instance record;
    record.id = "id-" + name;
    record.name = name;
    record.version = "1.20.1";
    record.version_path = game_dir_ / "versions" / name;
    record.mod_loader = std::move(loader);
    record.optifine = std::move(optifine);
    helpers::testing::write_instance_folder(game_dir_, name, version_json);
    write_text(record.version_path / "olvexcfg.json", *codec::encode_pretty(record));
    auto map = handle().state<ManagedInstanceMap>().lock();
    (*map)->insert_or_assign(record.id, record);
    return record;
  }

  Instance on_disk(const Instance& instance) { return stored_record(instance.version_path); }
  Instance in_map(const Instance& instance) { return map().at(instance.id); }

  void set_group(const std::string& name, tasks::PGroupStatus status) {
    auto& monitor = handle().state<tasks::TaskMonitor>();
    std::unique_lock lock(monitor.groups->mutex);
    monitor.groups->groups[name].status = status;
  }

  std::vector<std::string> java_log() {
    std::error_code ec;
    if (!fs::exists(tmp_ / "java.log", ec)) return {};
    std::vector<std::string> lines;
    std::string text = read_text(tmp_ / "java.log");
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
      lines.push_back(text.substr(from, at - from));
    }
    return lines;
  }

  struct Call {
    std::string installer;
    std::string instance_id;
  };
  std::vector<Call> calls;
  std::optional<std::string> installer_fails;
  std::vector<std::int32_t> java_majors;
  fs::path game_dir_;
  fs::path java_;

 private:
  LoaderInstaller recording(std::string name);
};

}  // namespace olvex::instance::helpers::loader::testing
