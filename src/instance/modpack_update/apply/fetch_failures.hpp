#pragma once
// The failure texts of the staging fetch: instance error codes and the display text of a file
// fault for the path a failed step concerned.

#include <filesystem>

#include "instance/models/instance_error.hpp"
#include "utils/file_fault.hpp"
#include "utils/io_error.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::instance::modpack_update::apply {

inline utils::OlvexError file_failure(const utils::IoError& error, const std::filesystem::path& path) {
  const utils::IoError wrapped = utils::wrap_file_fault(error, path);
  if (const utils::FileFault* fault = wrapped.file_fault()) return utils::OlvexError(utils::file_fault_text(*fault));
  return utils::OlvexError(wrapped.to_string());
}

inline utils::OlvexError verify_failed() { return utils::OlvexError(InstanceError::ModpackUpdateVerifyFailed); }
inline utils::OlvexError remote_invalid() { return utils::OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }
inline utils::OlvexError interrupted() { return utils::OlvexError(InstanceError::ModpackInstallInterrupted); }

}  // namespace olvex::instance::modpack_update::apply
