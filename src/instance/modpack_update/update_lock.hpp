#pragma once
// The process-wide set of instance folders under a modpack operation (update, recovery,
// rollback, campus install steps). A folder is in the set for as long as its guard lives; a
// second operation on the same folder is refused at once rather than queued.

#include <filesystem>
#include <string>

#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kModpackUpdateBusy = "MODPACK_UPDATE_BUSY";

class UpdateLockGuard {
 public:
  UpdateLockGuard() = default;
  explicit UpdateLockGuard(std::filesystem::path folder) : folder_(std::move(folder)), held_(true) {}
  UpdateLockGuard(UpdateLockGuard&& other) noexcept;
  UpdateLockGuard& operator=(UpdateLockGuard&& other) noexcept;
  UpdateLockGuard(const UpdateLockGuard&) = delete;
  UpdateLockGuard& operator=(const UpdateLockGuard&) = delete;
  ~UpdateLockGuard() { unlock_instance_for_update(); }

  // Takes the folder out of the set now; later calls (and the destructor) do nothing.
  void unlock_instance_for_update() noexcept;

 private:
  std::filesystem::path folder_;
  bool held_ = false;
};

// Adds the folder (as given: callers pass the instance's version folder path) to the set, or
// fails with "MODPACK_UPDATE_BUSY" when it is there already, or with the poisoned-lock text.
utils::Result<UpdateLockGuard, std::string> lock_instance_for_update(const std::filesystem::path& folder);

// Whether the folder is in the set now.
bool is_instance_locked_for_update(const std::filesystem::path& folder);

}  // namespace olvex::instance::modpack_update
