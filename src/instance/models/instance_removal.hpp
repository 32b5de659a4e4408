#pragma once
// Removing an instance for good: its folder is deleted from the disk (links are removed as
// links, never followed), it leaves the instance map, and when it was the selected instance the
// selection moves to a remaining one and the configuration is saved.
//
// remove_instance_with_progress is the body of the page's instance deletion and reports its
// progress; remove_instance (the discarding of an unfinished campus modpack install) does the
// same silently. Both block: run them on the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "instance/models/instance_map.hpp"
#include "launcher_config/config_events.hpp"
#include "launcher_config/launcher_config.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance {

inline constexpr std::string_view kStageScanning = "scanning";
inline constexpr std::string_view kStageDeleting = "deleting";
inline constexpr std::string_view kStageFinalizing = "finalizing";

// One progress message: entries that are not plain directories found so far (scanning) or in
// all, and how many of them are deleted.
struct InstanceDeleteProgress {
  std::string stage;
  std::uint64_t total_files = 0;
  std::uint64_t deleted_files = 0;
  friend bool operator==(const InstanceDeleteProgress&, const InstanceDeleteProgress&) = default;
};
OLVEX_RECORD_DECLARE(InstanceDeleteProgress)

// Hands one compact JSON text to the page's channel; a page that has gone is not an error of
// the removal, so the outcome is ignored.
using ProgressChannel = std::function<void(const std::string& message)>;

// {"stage":...,"totalFiles":...,"deletedFiles":...}
void send_instance_delete_progress(const ProgressChannel& channel, std::string_view stage, std::uint64_t total_files,
                                   std::uint64_t deleted_files);

// What removal reaches besides the disk.
struct RemovalContext {
  ManagedInstanceMap& instances;
  launcher_config::ManagedLauncherConfig& config;
  launcher_config::ConfigEventSink& events;
  std::filesystem::path config_path;
  // Stops the instance's local-mod enrichment, when that subsystem runs one.
  std::function<void(std::string_view instance_id)> cancel_mod_enrichment;
  // Drops the folder from the modpack channel's file index, when that subsystem keeps one.
  std::function<void(const std::filesystem::path& dir)> forget_file_index;
  // The progress throttle's clock.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  utils::FileOps* file_ops = nullptr;  // for the configuration's save; null is the system's
};

inline constexpr std::chrono::milliseconds kProgressInterval{50};

utils::Result<void, utils::OlvexError> remove_instance_with_progress(RemovalContext& context,
                                                                     std::string_view instance_id,
                                                                     const std::filesystem::path& instance_dir,
                                                                     const ProgressChannel& progress);

utils::Result<void, utils::OlvexError> remove_instance(RemovalContext& context, std::string_view instance_id,
                                                       const std::filesystem::path& instance_dir);

}  // namespace olvex::instance
