#pragma once

// A launcher application for benchmarks: the shell built over a temporary home, as the start-up
// builds it, without the set-up steps. Benchmarks add the managed state they measure.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/models/instance_map.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "platform/monitors.hpp"
#include "platform/user_registry.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/app_context.hpp"

namespace olvex::bench {

inline std::unique_ptr<runtime::Runtime> bench_runtime() {
  auto built = runtime::Runtime::create(runtime::Runtime::Options{.workers = 4});
  if (!built) std::abort();
  return std::move(built).value();
}

// The launcher's context, built once for the benchmark program.
inline std::shared_ptr<const shell::AppContext> bench_context() {
  static const std::shared_ptr<const shell::AppContext> built = [] {
    shell::bridge::PageTable pages = shell::bridge::PageTable::embedded();
    auto context = shell::generated_context(pages);
    if (!context) std::abort();
    return std::make_shared<const shell::AppContext>(std::move(context).value());
  }();
  return built;
}

// The application's home, data and configuration folders all lie under `root`.
inline shell::App bench_app(const std::filesystem::path& root, runtime::Runtime& rt) {
  platform::MapEnvironment env;
  env.set("HOME", root.string());
  shell::ShellEnvironment shell_env;
  shell_env.paths = std::make_shared<const platform::AppPaths>(env, root / "bin" / "olvex");
  shell_env.monitors =
      std::make_shared<platform::MonitorList>(std::vector<platform::MonitorInfo>{{0, 0, 1920, 1040, 1.0}});
  auto registry = platform::FileUserRegistry::open(root / "user-registry.txt");
  if (!registry) std::abort();
  shell_env.user_registry = std::shared_ptr<platform::UserRegistry>(std::move(registry).value());
  shell_env.runtime = &rt;
  shell_env.window_state_dir = root / "config";
  shell::Builder builder;
  auto made = builder.build(bench_context(), std::move(shell_env));
  if (!made) std::abort();
  return std::move(made).value();
}

// One local game directory "Bench" at `root`/games, the configuration file beside it and an
// empty instance map, as the instance commands expect after set-up.
inline void manage_bench_game_directory(shell::App& app, const std::filesystem::path& root) {
  launcher_config::LauncherConfig config;
  config.local_game_directories.push_back({"Bench", root / "games"});
  app.handle().managed().emplace<launcher_config::ManagedLauncherConfig>(std::move(config));
  app.handle().manage(launcher_config::LauncherConfigSite{root / "olvex.conf.json", {}});
  app.handle().managed().emplace<instance::ManagedInstanceMap>();
}

// A temporary home holding the game directory "Bench" with `count` instance folders in its
// "versions": `fill(versions, i)` lays the i-th one (its name and files are the benchmark's).
// The application is built over it once every folder is there; all of it goes with the object.
struct BenchGameHome {
  std::filesystem::path root;
  std::filesystem::path versions;
  std::unique_ptr<runtime::Runtime> rt;
  std::optional<shell::App> app;

  BenchGameHome(const std::string& tag, int count,
                const std::function<void(const std::filesystem::path& versions, int index)>& fill) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("olvex-" + tag + "-bench-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    versions = root / "games" / "versions";
    std::filesystem::create_directories(versions);
    for (int i = 0; i < count; ++i) fill(versions, i);
    rt = bench_runtime();
    app.emplace(bench_app(root, *rt));
    manage_bench_game_directory(*app, root);
  }
  ~BenchGameHome() {
    app.reset();
    rt.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  BenchGameHome(const BenchGameHome&) = delete;
  BenchGameHome& operator=(const BenchGameHome&) = delete;
};

}  // namespace olvex::bench
