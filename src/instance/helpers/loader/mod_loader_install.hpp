#pragma once
// The post-download install of finish_mod_loader_install, in three phases:
//   A (life-cycle lock held): the record read afresh; nothing while a library group of the
//     instance runs; the components that are Downloading become Installing.
//   B (no lock): the Forge or NeoForge processors of the resolved "install_profile.json", one
//     after another, and the OptiFine patcher (or a plain copy of its installer), whose result
//     loses "META-INF/mods.toml".
//   C (lock held again): Installed or DownloadFailed recorded, always, once A has marked.
// Processors are started from argument vectors with the instance's Java, stdin on /dev/null and
// their output drained; each may run 10 minutes before it is killed. Their "jar" and class path
// must lie under the libraries folder.

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_lifecycle_steps.hpp"
#include "instance/version/install_profile.hpp"
#include "platform/platform_profile.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::loader {

inline constexpr std::chrono::minutes kProcessorTimeLimit{10};

// What a processor run is given; tests shorten the time limit.
struct ProcessorRunOptions {
  std::chrono::milliseconds time_limit = kProcessorTimeLimit;
  std::string_view classpath_separator = platform::current_profile().classpath_separator;
};

// The text after "Main-Class: " on the first line that starts with it, trimmed; lines end at
// "\n" with a trailing "\r" dropped.
std::optional<std::string> manifest_main_class(std::string_view manifest);

// Runs the processors in order with `java`; the first failure is the answer:
// "INVALID_SOURCE_PATH" (a jar or class-path entry outside `libraries`), the archive error of a
// jar without a manifest, "MAIN_CLASS_NOT_FOUND", the start error's text, or
// "PROCESSOR_EXECUTION_FAILED" (a non-zero exit, written to standard error as
// "[<name>] Processor failed with exit code: <code>", or a run past its time limit).
utils::Result<void, utils::OlvexError> run_processors(const std::vector<version::ProcessorsValue>& processors,
                                                      const std::filesystem::path& java,
                                                      const std::filesystem::path& version_path,
                                                      const std::filesystem::path& libraries,
                                                      const std::string& instance_name,
                                                      const ProcessorRunOptions& options = {});

// Answers true (installed), false (not ready, nothing to install) or the error's text.
boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> mod_loader_install_body(
    shell::AppHandle app, std::string instance_id, ProcessorRunOptions options = {});

}  // namespace olvex::instance::helpers::loader
