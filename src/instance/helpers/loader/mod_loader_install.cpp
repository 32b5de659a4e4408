#include "instance/helpers/loader/mod_loader_install.hpp"

#include <cstdio>
#include <system_error>

#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_lifecycle.hpp"
#include "instance/helpers/loader/loader_services.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/library_names.hpp"
#include "instance/version/version_files.hpp"
#include "platform/captured_process.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::loader {

namespace fs = std::filesystem;
using utils::OlvexError;

namespace {

// The processors of a resolved install profile; the rest of the profile plays no part here.
struct ResolvedProcessors {
  std::vector<version::ProcessorsValue> processors;
};

OLVEX_RECORD_DEFINE(ResolvedProcessors, "InstallProfile", Lenient,
                    field("processors", &ResolvedProcessors::processors, Required));

constexpr std::string_view kInstallProfileName = "install_profile.json";
constexpr std::string_view kManifestEntry = "META-INF/MANIFEST.MF";
constexpr std::string_view kPatcherEntry = "optifine/Patcher.class";

// `path` (resolved against the version folder) when it lies under the libraries folder, links
// followed; else none.
std::optional<fs::path> under_libraries(const fs::path& libraries, const fs::path& version_path, std::string_view entry) {
  const fs::path path = fs::path(entry).is_absolute() ? fs::path(entry) : version_path / fs::path(entry);
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(libraries, ec);
  if (ec) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  const fs::path relative = resolved.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return resolved;
}

utils::Result<int, OlvexError> run_java(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  platform::CaptureLimits limits;
  limits.timeout = limit;
  limits.max_output = std::size_t{64} << 10;
  limits.drop_beyond_cap = true;
  auto ran = platform::run_captured(argv, limits);
  if (!ran) {
    // Not started (the executable is missing) or cut off: past the time limit, or ended by a signal.
    if (ran.error().find("timed out") != std::string::npos || ran.error().find("ended by signal") != std::string::npos) {
      return utils::fail(OlvexError(InstanceError::ProcessorExecutionFailed));
    }
    return utils::fail(OlvexError(std::move(ran).error()));
  }
  return ran->exit_code;
}

// Only what phase A marked is looked at; every failure is the answer of the whole step.
struct InstallWork {
  shell::AppHandle app;
  InstallPlan plan;
  ProcessorRunOptions options;
};

boost::asio::awaitable<utils::Result<fs::path, OlvexError>> choose_java(const shell::AppHandle& app,
                                                                       const Instance& record, std::int32_t major) {
  const auto* choice = app.try_state<LoaderJavaChoice>();
  if (choice == nullptr || !choice->choose) co_return utils::fail(OlvexError(std::string("NO_SUITABLE_JAVA")));
  co_return co_await choice->choose(app, record, major);
}

std::int32_t java_major(const version::McClientInfo& client) {
  return client.java_version ? client.java_version->major_version : 0;
}

utils::Result<fs::path, OlvexError> libraries_of(const shell::AppHandle& app, const Instance& record) {
  const InstanceSubdirType kinds[] = {InstanceSubdirType::Libraries};
  auto paths = get_instance_subdir_paths(app, record, kinds);
  if (!paths || paths->empty()) return utils::fail(OlvexError(InstanceError::InstanceNotFoundById));
  return paths->front();
}

boost::asio::awaitable<utils::Result<void, OlvexError>> install_loader(const InstallWork& work,
                                                                      const version::McClientInfo& client) {
  const Instance& record = work.plan.record;
  const ModLoaderType type = record.mod_loader.loader_type;
  std::string_view patch_id;
  if (type == ModLoaderType::Forge || type == ModLoaderType::LegacyForge) patch_id = kForgePatchId;
  if (type == ModLoaderType::NeoForge) patch_id = kNeoForgePatchId;
  if (patch_id.empty() || find_patch(client, patch_id) == nullptr) {
    co_return utils::fail(OlvexError(InstanceError::ProcessorExecutionFailed));
  }
  const fs::path profile_path = record.version_path / kInstallProfileName;
  std::error_code ec;
  if (!fs::exists(profile_path, ec)) co_return utils::ok;
  auto text = utils::read_text_file(profile_path);
  if (!text) co_return utils::fail(OlvexError(text.error().to_string()));
  ResolvedProcessors profile;
  if (auto read = codec::decode_text(*text, profile); !read) co_return utils::fail(OlvexError(read.error().to_string()));
  auto java = co_await choose_java(work.app, record, java_major(client));
  if (!java) co_return utils::fail(std::move(java).error());
  auto libraries = libraries_of(work.app, record);
  if (!libraries) co_return utils::fail(std::move(libraries).error());
  auto job = [processors = std::move(profile.processors), java = std::move(*java), version_path = record.version_path,
              libraries = std::move(*libraries), name = record.name, options = work.options] {
    return run_processors(processors, java, version_path, libraries, name, options);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

utils::Result<void, OlvexError> place_optifine(const fs::path& java, const std::optional<std::string>& patcher_java,
                                               const fs::path& installer, const fs::path& target,
                                               const fs::path& client_jar, const LoaderInstallers* installers,
                                               std::chrono::milliseconds limit) {
  if (patcher_java) {
    auto exit = run_java({java.string(), "-cp", installer.string(), "optifine.Patcher", client_jar.string(),
                          installer.string(), target.string()},
                         limit);
    if (!exit) return utils::fail(std::move(exit).error());
    if (*exit != 0) return utils::fail(OlvexError(InstanceError::ProcessorExecutionFailed));
  } else {
    auto bytes = utils::read_file(installer);
    if (!bytes) return utils::fail(OlvexError(bytes.error().to_string()));
    auto written = utils::write_file_atomically(target, *bytes);
    if (!written) return utils::fail(OlvexError(written.error().to_string()));
  }
  if (installers != nullptr && installers->strip_jar_mods_toml) {
    auto stripped = installers->strip_jar_mods_toml(target);
    if (!stripped) return utils::fail(OlvexError(std::move(stripped).error()));
  }
  return utils::ok;
}

boost::asio::awaitable<utils::Result<void, OlvexError>> install_optifine(const InstallWork& work,
                                                                        const version::McClientInfo& client) {
  const Instance& record = work.plan.record;
  if (find_patch(client, kOptiFinePatchId) == nullptr) {
    co_return utils::fail(OlvexError(InstanceError::ProcessorExecutionFailed));
  }
  auto libraries = libraries_of(work.app, record);
  if (!libraries) co_return utils::fail(std::move(libraries).error());
  if (!record.optifine) co_return utils::fail(OlvexError(InstanceError::ModLoaderVersionParseError));
  const std::string base = "net.minecraftforge:optifine:" + record.optifine->filename;
  auto installer_relative = version::convert_library_name_to_path(base + "-installer");
  if (!installer_relative) co_return utils::fail(std::move(installer_relative).error());
  auto target_relative = version::convert_library_name_to_path(base);
  if (!target_relative) co_return utils::fail(std::move(target_relative).error());
  auto installer = version::library_path_under(*libraries, *installer_relative);
  if (!installer) co_return utils::fail(std::move(installer).error());
  auto target = version::library_path_under(*libraries, *target_relative);
  if (!target) co_return utils::fail(std::move(target).error());

  std::error_code ec;
  if (!fs::is_regular_file(*installer, ec)) co_return utils::fail(OlvexError(InstanceError::LoaderInstallerNotFound));
  auto has_patcher = zip_has_entry(*installer, kPatcherEntry);
  if (!has_patcher) co_return utils::fail(OlvexError(has_patcher.error().to_string()));
  if (auto made = utils::create_dir_all(target->parent_path()); !made) {
    co_return utils::fail(OlvexError(made.error().to_string()));
  }
  fs::path java;
  std::optional<std::string> patcher;
  if (*has_patcher) {
    // The patcher is Java code: without the Java the version asks for, it cannot run.
    if (!client.java_version) co_return utils::fail(OlvexError(InstanceError::ProcessorExecutionFailed));
    auto chosen = co_await choose_java(work.app, record, client.java_version->major_version);
    if (!chosen) co_return utils::fail(std::move(chosen).error());
    java = std::move(*chosen);
    patcher = "optifine.Patcher";
  }
  const LoaderInstallers* installers = work.app.try_state<LoaderInstallers>();
  auto job = [java, patcher, installer = *installer, target = *target, jar = instance_client_jar_path(record),
              installers, limit = work.options.time_limit] {
    return place_optifine(java, patcher, installer, target, jar, installers, limit);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<void, OlvexError>> install_work(const InstallWork& work) {
  const fs::path json_path = instance_version_json_path(work.plan.record);
  auto client = co_await version::load_version_json(json_path);
  if (!client) co_return utils::fail(OlvexError(client.error().to_string()));
  if (work.plan.mod_loader) {
    auto installed = co_await install_loader(work, *client);
    if (!installed) co_return installed;
  }
  if (work.plan.optifine) {
    auto installed = co_await install_optifine(work, *client);
    if (!installed) co_return installed;
  }
  co_return utils::ok;
}

}  // namespace

std::optional<std::string> manifest_main_class(std::string_view manifest) {
  constexpr std::string_view kKey = "Main-Class: ";
  while (!manifest.empty()) {
    const std::size_t end = manifest.find('\n');
    std::string_view line = manifest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kKey)) return std::string(utils::trim(line.substr(kKey.size())));
    if (end == std::string_view::npos) break;
    manifest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

utils::Result<void, OlvexError> run_processors(const std::vector<version::ProcessorsValue>& processors,
                                               const fs::path& java, const fs::path& version_path,
                                               const fs::path& libraries, const std::string& instance_name,
                                               const ProcessorRunOptions& options) {
  for (const version::ProcessorsValue& processor : processors) {
    auto jar = under_libraries(libraries, version_path, processor.jar);
    if (!jar) return utils::fail(OlvexError(InstanceError::InvalidSourcePath));
    std::string classpath;
    for (const std::string& entry : processor.classpath) {
      auto path = under_libraries(libraries, version_path, entry);
      if (!path) return utils::fail(OlvexError(InstanceError::InvalidSourcePath));
      classpath += path->string();
      classpath += options.classpath_separator;
    }
    classpath += jar->string();
    auto manifest = read_zip_entry(*jar, kManifestEntry);
    if (!manifest) return utils::fail(OlvexError(manifest.error().to_string()));
    auto main_class = manifest_main_class(*manifest);
    if (!main_class) return utils::fail(OlvexError(InstanceError::MainClassNotFound));
    std::vector<std::string> argv{java.string(), "-cp", classpath, *main_class};
    argv.insert(argv.end(), processor.args.begin(), processor.args.end());
    auto exit = run_java(argv, options.time_limit);
    if (!exit) return utils::fail(std::move(exit).error());
    if (*exit != 0) {
      std::fprintf(stderr, "[%s] Processor failed with exit code: %d\n", instance_name.c_str(), *exit);
      return utils::fail(OlvexError(InstanceError::ProcessorExecutionFailed));
    }
  }
  return utils::ok;
}

boost::asio::awaitable<utils::Result<bool, OlvexError>> mod_loader_install_body(shell::AppHandle app,
                                                                               std::string instance_id,
                                                                               ProcessorRunOptions options) {
  InstallPlan plan;
  {
    auto guard = co_await LOADER_LIFECYCLE_LOCK.lock();
    auto started = co_await begin_loader_install(app, instance_id);
    if (!started) co_return utils::fail(std::move(started).error());
    if (started->kind != InstallStart::Kind::Plan) co_return false;
    plan = std::move(started->plan);
  }
  // The processors may run for minutes: the lock is not held meanwhile, and phase C runs
  // whatever the work's outcome, so no component is left Installing by a failed run.
  const InstallWork work{app, plan, options};
  auto result = co_await install_work(work);
  auto guard = co_await LOADER_LIFECYCLE_LOCK.lock();
  co_return co_await record_loader_install_result(app, plan.record, plan, std::move(result));
}

}  // namespace olvex::instance::helpers::loader
