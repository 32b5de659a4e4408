#pragma once
// The error codes of the instance, mod loader, instance content, modpack import/export and
// modpack channel operations. A value is its code and nothing else: the pages receive the bare
// upper-snake text as the command's error, so every text here is part of their interface.
// code_text(e) / olvex_message(e) give that text; OlvexError converts from a value directly.

#include "utils/error_codes.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance {

// clang-format off
#define OLVEX_INSTANCE_ERRORS(X)                                                   \
  X(InstanceNotFoundById, "INSTANCE_NOT_FOUND_BY_ID")                              \
  X(ServerNbtReadError, "SERVER_NBT_READ_ERROR")                                   \
  X(DuplicateServer, "DUPLICATE_SERVER")                                           \
  X(FileNotFoundError, "FILE_NOT_FOUND_ERROR")                                     \
  X(InvalidSourcePath, "INVALID_SOURCE_PATH")                                      \
  X(FileCreationFailed, "FILE_CREATION_FAILED")                                    \
  X(FileCopyFailed, "FILE_COPY_FAILED")                                            \
  X(FileMoveFailed, "FILE_MOVE_FAILED")                                            \
  X(FileOperationError, "FILE_OPERATION_ERROR")                                    \
  X(FolderCreationFailed, "FOLDER_CREATION_FAILED")                                \
  X(ShortcutCreationFailed, "SHORTCUT_CREATION_FAILED")                            \
  X(ZipFileProcessFailed, "ZIP_FILE_PROCESS_FAILED")                               \
  X(WorldNotExistError, "WORLD_NOT_EXIST_ERROR")                                   \
  X(LevelParseError, "LEVEL_PARSE_ERROR")                                          \
  X(LevelNotExistError, "LEVEL_NOT_EXIST_ERROR")                                   \
  X(ConflictNameError, "CONFLICT_NAME_ERROR")                                      \
  X(InvalidNameError, "INVALID_NAME_ERROR")                                        \
  X(ClientJsonParseError, "CLIENT_JSON_PARSE_ERROR")                               \
  X(AssetIndexParseError, "ASSET_INDEX_PARSE_ERROR")                               \
  X(InstallProfileParseError, "INSTALL_PROFILE_PARSE_ERROR")                       \
  X(ModLoaderVersionParseError, "MOD_LOADER_VERSION_PARSE_ERROR")                  \
  X(ModpackManifestParseError, "MODPACK_MANIFEST_PARSE_ERROR")                     \
  X(NetworkError, "NETWORK_ERROR")                                                 \
  X(UnsupportedModLoader, "UNSUPPORTED_MOD_LOADER")                                \
  X(NotSupportChangeModLoader, "NOT_SUPPORT_CHANGE_MOD_LOADER")                    \
  X(MainClassNotFound, "MAIN_CLASS_NOT_FOUND")                                     \
  X(InstallationDuplicated, "INSTALLATION_DUPLICATED")                             \
  X(ProcessorExecutionFailed, "PROCESSOR_EXECUTION_FAILED")                        \
  X(SemaphoreAcquireFailed, "SEMAPHORE_ACQUIRE_FAILED")                            \
  X(LoaderInstallerNotFound, "LOADER_INSTALLER_NOT_FOUND")                         \
  X(ModpackExportComponentInstance, "MODPACK_EXPORT_COMPONENT_INSTANCE")           \
  X(ModpackExportProfileMissing, "MODPACK_EXPORT_PROFILE_MISSING")                 \
  X(ModpackUpdateBusy, "MODPACK_UPDATE_BUSY")                                      \
  X(ModpackUpdateVerifyFailed, "MODPACK_UPDATE_VERIFY_FAILED")                     \
  X(ModpackUpdateMergeInvalid, "MODPACK_UPDATE_MERGE_INVALID")                     \
  X(ModpackUpdateStale, "MODPACK_UPDATE_STALE")                                    \
  X(ModpackUpdatePrepareCancelled, "MODPACK_UPDATE_PREPARE_CANCELLED")             \
  X(ModpackUpdateRemoteInvalid, "MODPACK_UPDATE_REMOTE_INVALID")                   \
  X(ModpackUpdateLineMismatch, "MODPACK_UPDATE_LINE_MISMATCH")                     \
  X(ModpackUpdateLocalFormatMismatch, "MODPACK_UPDATE_LOCAL_FORMAT_MISMATCH")      \
  X(ModpackUpdateLocalGameVersionMismatch, "MODPACK_UPDATE_LOCAL_GAME_VERSION_MISMATCH") \
  X(ModpackUpdateUnsupported, "MODPACK_UPDATE_UNSUPPORTED")                        \
  X(ModpackUpdateRunning, "MODPACK_UPDATE_RUNNING")                                \
  X(ModpackUpdateReinstallRequired, "MODPACK_UPDATE_REINSTALL_REQUIRED")           \
  X(ModpackPublishStale, "MODPACK_PUBLISH_STALE")                                  \
  X(ModpackUpdateLineGone, "MODPACK_UPDATE_LINE_GONE")                             \
  X(ModpackUpdateNotIsolated, "MODPACK_UPDATE_NOT_ISOLATED")                       \
  X(ModpackUpdateBaselineMissing, "MODPACK_UPDATE_BASELINE_MISSING")               \
  X(ModpackUpdatePackUnavailable, "MODPACK_UPDATE_PACK_UNAVAILABLE")               \
  X(ModpackPublishPreviousUnavailable, "MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE")     \
  X(ModpackUpdateUnlinkPending, "MODPACK_UPDATE_UNLINK_PENDING")                   \
  X(ModpackUpdateBothVariants, "MODPACK_UPDATE_BOTH_VARIANTS")                     \
  X(ModpackUpdateLocateLocating, "MODPACK_UPDATE_LOCATE_LOCATING")                 \
  X(ModpackInstallStagingMismatch, "MODPACK_INSTALL_STAGING_MISMATCH")             \
  X(ModpackInstallInterrupted, "MODPACK_INSTALL_INTERRUPTED")                      \
  X(ModpackInstallTaskFailed, "MODPACK_INSTALL_TASK_FAILED")                       \
  X(ModpackUpdateTaskFailed, "MODPACK_UPDATE_TASK_FAILED")                         \
  X(ModpackUploadRestarted, "MODPACK_UPLOAD_RESTARTED")                            \
  X(ModpackUploadCloudUnavailable, "MODPACK_UPLOAD_CLOUD_UNAVAILABLE")             \
  X(ModpackUploadVerifyFailed, "MODPACK_UPLOAD_VERIFY_FAILED")                     \
  X(ModpackUploadSessionGone, "MODPACK_UPLOAD_SESSION_GONE")                       \
  X(FileBlockedByAntivirus, "FILE_BLOCKED_BY_ANTIVIRUS")                           \
  X(FileMissing, "FILE_MISSING")                                                   \
  X(FileInaccessible, "FILE_INACCESSIBLE")                                         \
  X(DiskFull, "DISK_FULL")                                                         \
  X(FileIoFailed, "FILE_IO_FAILED")
// clang-format on
OLVEX_CODE_ENUM(InstanceError, OLVEX_INSTANCE_ERRORS)

// The file fault kinds map one to one, in order, onto the last five codes.
InstanceError instance_error_from_file_fault(utils::FileFaultKind kind) noexcept;

}  // namespace olvex::instance
