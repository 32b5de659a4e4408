// The instance error codes are what the pages receive, letter for letter.

#include <array>
#include <string_view>

#include <gtest/gtest.h>

#include "instance/models/instance_error.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::instance {
namespace {

// The pages' side of the interface, in declaration order.
constexpr std::array<std::string_view, 66> kPageCodes = {
    "INSTANCE_NOT_FOUND_BY_ID",
    "SERVER_NBT_READ_ERROR",
    "DUPLICATE_SERVER",
    "FILE_NOT_FOUND_ERROR",
    "INVALID_SOURCE_PATH",
    "FILE_CREATION_FAILED",
    "FILE_COPY_FAILED",
    "FILE_MOVE_FAILED",
    "FILE_OPERATION_ERROR",
    "FOLDER_CREATION_FAILED",
    "SHORTCUT_CREATION_FAILED",
    "ZIP_FILE_PROCESS_FAILED",
    "WORLD_NOT_EXIST_ERROR",
    "LEVEL_PARSE_ERROR",
    "LEVEL_NOT_EXIST_ERROR",
    "CONFLICT_NAME_ERROR",
    "INVALID_NAME_ERROR",
    "CLIENT_JSON_PARSE_ERROR",
    "ASSET_INDEX_PARSE_ERROR",
    "INSTALL_PROFILE_PARSE_ERROR",
    "MOD_LOADER_VERSION_PARSE_ERROR",
    "MODPACK_MANIFEST_PARSE_ERROR",
    "NETWORK_ERROR",
    "UNSUPPORTED_MOD_LOADER",
    "NOT_SUPPORT_CHANGE_MOD_LOADER",
    "MAIN_CLASS_NOT_FOUND",
    "INSTALLATION_DUPLICATED",
    "PROCESSOR_EXECUTION_FAILED",
    "SEMAPHORE_ACQUIRE_FAILED",
    "LOADER_INSTALLER_NOT_FOUND",
    "MODPACK_EXPORT_COMPONENT_INSTANCE",
    "MODPACK_EXPORT_PROFILE_MISSING",
    "MODPACK_UPDATE_BUSY",
    "MODPACK_UPDATE_VERIFY_FAILED",
    "MODPACK_UPDATE_MERGE_INVALID",
    "MODPACK_UPDATE_STALE",
    "MODPACK_UPDATE_PREPARE_CANCELLED",
    "MODPACK_UPDATE_REMOTE_INVALID",
    "MODPACK_UPDATE_LINE_MISMATCH",
    "MODPACK_UPDATE_LOCAL_FORMAT_MISMATCH",
    "MODPACK_UPDATE_LOCAL_GAME_VERSION_MISMATCH",
    "MODPACK_UPDATE_UNSUPPORTED",
    "MODPACK_UPDATE_RUNNING",
    "MODPACK_UPDATE_REINSTALL_REQUIRED",
    "MODPACK_PUBLISH_STALE",
    "MODPACK_UPDATE_LINE_GONE",
    "MODPACK_UPDATE_NOT_ISOLATED",
    "MODPACK_UPDATE_BASELINE_MISSING",
    "MODPACK_UPDATE_PACK_UNAVAILABLE",
    "MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE",
    "MODPACK_UPDATE_UNLINK_PENDING",
    "MODPACK_UPDATE_BOTH_VARIANTS",
    "MODPACK_UPDATE_LOCATE_LOCATING",
    "MODPACK_INSTALL_STAGING_MISMATCH",
    "MODPACK_INSTALL_INTERRUPTED",
    "MODPACK_INSTALL_TASK_FAILED",
    "MODPACK_UPDATE_TASK_FAILED",
    "MODPACK_UPLOAD_RESTARTED",
    "MODPACK_UPLOAD_CLOUD_UNAVAILABLE",
    "MODPACK_UPLOAD_VERIFY_FAILED",
    "MODPACK_UPLOAD_SESSION_GONE",
    "FILE_BLOCKED_BY_ANTIVIRUS",
    "FILE_MISSING",
    "FILE_INACCESSIBLE",
    "DISK_FULL",
    "FILE_IO_FAILED",
};

// Compares the enumerators with the page codes one by one, so a code that is added, dropped, moved
// or respelt on one side alone fails here. A new variant needs its text in kPageCodes at the same
// position.
TEST(InstanceErrorTest, EveryVariantIsItsCodeInDeclarationOrder) {
  const auto values = enum_values(InstanceError{});
  // The argument just selects the enum; its value does not matter. The sizes must match before the
  // loop, since it uses one index for both lists.
  ASSERT_EQ(values.size(), kPageCodes.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Values run from 0 without gaps: DUPLICATE_SERVER is third in the list, so its enumerator
    // must be 2. An enumerator inserted in the middle shifts those after it.
    EXPECT_EQ(static_cast<std::size_t>(values[i]), i);
    EXPECT_EQ(code_text(values[i]), kPageCodes[i]) << "position " << i;
    // An error built from the enumerator must carry the bare code as its message, with nothing
    // added around it, because the pages compare the text.
    EXPECT_EQ(utils::OlvexError(values[i]).message, kPageCodes[i]) << "position " << i;
  }
  // The loop ties positions to texts and does not look at enumerator names. These two lines pin a
  // name to its text.
  EXPECT_EQ(code_text(InstanceError::ModpackUpdateLocateLocating), "MODPACK_UPDATE_LOCATE_LOCATING");
  EXPECT_EQ(code_text(InstanceError::NotSupportChangeModLoader), "NOT_SUPPORT_CHANGE_MOD_LOADER");
}

// The five fault kinds take positions 61 to 65 of the 66 codes, each with a code of its own. A
// kind sent to the wrong code would still compile, so the pairs are spelled out.
TEST(InstanceErrorTest, FileFaultKindsMapOntoTheLastFiveCodes) {
  EXPECT_EQ(instance_error_from_file_fault(utils::FileFaultKind::Antivirus), InstanceError::FileBlockedByAntivirus);
  EXPECT_EQ(instance_error_from_file_fault(utils::FileFaultKind::Missing), InstanceError::FileMissing);
  EXPECT_EQ(instance_error_from_file_fault(utils::FileFaultKind::Inaccessible), InstanceError::FileInaccessible);
  // The last two go through to the text, which checks the mapping and the spelling in one step.
  EXPECT_EQ(code_text(instance_error_from_file_fault(utils::FileFaultKind::DiskFull)), "DISK_FULL");
  EXPECT_EQ(code_text(instance_error_from_file_fault(utils::FileFaultKind::Other)), "FILE_IO_FAILED");
}

}  // namespace
}  // namespace olvex::instance
