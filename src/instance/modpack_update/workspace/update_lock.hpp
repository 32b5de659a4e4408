#pragma once
// The process-wide set of instance folders under a modpack operation (update, recovery,
// rollback, campus install steps). A folder is in the set for as long as its guard lives; a
// second operation on the same folder is refused at once rather than queued. Folders are
// compared by their components (instance_dir_key.hpp): "a\\b" and "a/b" are one folder.
//
// The lock is a mark in the set, not a held mutex: it may be kept across asynchronous waits and
// blocking work, and a guard destroyed on any path (an error, an exception, a cancelled
// coroutine's frame) takes its mark out.

#include <filesystem>
#include <string>

#include "instance/modpack_update/workspace/instance_dir_key.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kModpackUpdateBusy = "MODPACK_UPDATE_BUSY";

class UpdateLockGuard {
 public:
  UpdateLockGuard() = default;
  UpdateLockGuard(UpdateLockGuard&& other) noexcept;
  UpdateLockGuard& operator=(UpdateLockGuard&& other) noexcept;
  UpdateLockGuard(const UpdateLockGuard&) = delete;
  UpdateLockGuard& operator=(const UpdateLockGuard&) = delete;
  ~UpdateLockGuard() { unlock_instance_for_update(); }

  // Takes the folder out of the set now; later calls (and the destructor) do nothing.
  void unlock_instance_for_update() noexcept;

 private:
  friend utils::Result<UpdateLockGuard, std::string> lock_instance_for_update(const std::filesystem::path& folder);
  explicit UpdateLockGuard(modpack_update::InstanceDirKey folder) : folder_(std::move(folder)), held_(true) {}

  modpack_update::InstanceDirKey folder_;
  bool held_ = false;
};

// Adds the folder (callers pass the instance's version folder path) to the set, or fails with
// "MODPACK_UPDATE_BUSY" when it is there already, or with the poisoned-lock text.
utils::Result<UpdateLockGuard, std::string> lock_instance_for_update(const std::filesystem::path& folder);

// Whether the folder is in the set now.
bool is_instance_locked_for_update(const std::filesystem::path& folder);

}  // namespace olvex::instance::modpack_update
