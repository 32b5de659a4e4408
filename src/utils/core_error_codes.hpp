#pragma once
// The code enumerations of the launcher configuration commands, of the resource and
// version-file downloads, and of key-path access to record fields. Each variant converts to
// its code text as the OlvexError message, nothing added.

#include "utils/error_codes.hpp"

namespace olvex::utils {

#define OLVEX_LAUNCHER_CONFIG_ERRORS(X)                    \
  X(FetchError, "FETCH_ERROR")                             \
  X(InvalidCode, "INVALID_CODE")                           \
  X(CodeExpired, "CODE_EXPIRED")                           \
  X(VersionMismatch, "VERSION_MISMATCH")                   \
  X(GameDirAlreadyAdded, "GAME_DIR_ALREADY_ADDED")         \
  X(GameDirNotExist, "GAME_DIR_NOT_EXIST")                 \
  X(JavaExecInvalid, "JAVA_EXEC_INVALID")                  \
  X(HasActiveDownloadTasks, "HAS_ACTIVE_DOWNLOAD_TASKS")   \
  X(FileDeletionFailed, "FILE_DELETION_FAILED")
OLVEX_CODE_ENUM(LauncherConfigError, OLVEX_LAUNCHER_CONFIG_ERRORS)

#define OLVEX_RESOURCE_ERRORS(X)                 \
  X(ParseError, "PARSE_ERROR")                   \
  X(NoDownloadApi, "NO_DOWNLOAD_API")            \
  X(NetworkError, "NETWORK_ERROR")               \
  X(FileOperationError, "FILE_OPERATION_ERROR")
OLVEX_CODE_ENUM(ResourceError, OLVEX_RESOURCE_ERRORS)

// NotFound: the key path names no field; InvalidType: the value does not fit the field.
#define OLVEX_PARTIAL_ERRORS(X)  \
  X(NotFound, "NOT_FOUND")       \
  X(InvalidType, "INVALID_TYPE")
OLVEX_CODE_ENUM(PartialError, OLVEX_PARTIAL_ERRORS)

}  // namespace olvex::utils
