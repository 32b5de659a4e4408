/*
 * Turns a classified file fault into the instance error code for the pages, and pins the number of
 * codes at compile time.
 */
#include "instance/models/instance_error.hpp"

namespace olvex::instance {

// Adding or removing a code stops the build until this count is changed too.
static_assert(enum_values(InstanceError{}).size() == 66, "the pages know exactly 66 instance error codes");

InstanceError instance_error_from_file_fault(utils::FileFaultKind kind) noexcept {
  switch (kind) {
    case utils::FileFaultKind::Antivirus: return InstanceError::FileBlockedByAntivirus;
    case utils::FileFaultKind::Missing: return InstanceError::FileMissing;
    case utils::FileFaultKind::Inaccessible: return InstanceError::FileInaccessible;
    case utils::FileFaultKind::DiskFull: return InstanceError::DiskFull;
    case utils::FileFaultKind::Other: return InstanceError::FileIoFailed;
  }
  // Reached only by a value outside the listed kinds.
  return InstanceError::FileIoFailed;
}

}  // namespace olvex::instance
