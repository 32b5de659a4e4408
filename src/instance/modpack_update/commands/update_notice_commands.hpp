#pragma once
// The version id the pages keep per instance for their update notice, in "update-notice.json"
// of the instance's ".olvex-update". The launcher gives the value no meaning: nothing else reads,
// changes or deletes the file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

inline constexpr std::string_view kUpdateNoticeFileName = "update-notice.json";

// The stored version id; none when the file is missing, unreadable or not exactly one record
// ({"versionId": "<text>"} with other keys ignored, or ["<text>"]).
std::optional<std::string> read_update_notice(const std::filesystem::path& instance_dir);

// Replaces the file whole with {"versionId": ...} (two-space indent, no final line break),
// creating ".olvex-update" when missing. A failure leaves the old file as it was and answers
// "FILE_OPERATION_ERROR".
utils::Result<void, utils::OlvexError> write_update_notice(const std::filesystem::path& instance_dir,
                                                           const std::string& version_id,
                                                           utils::FileOps& ops = utils::system_file_ops());

// Errors: "INSTANCE_NOT_FOUND_BY_ID", "FILE_OPERATION_ERROR", the instance map's poisoned-lock text.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> set_modpack_update_notice(shell::AppHandle app,
                                                                                         std::string instance_id,
                                                                                         std::string version_id);
// The stored version id or none. Errors: "INSTANCE_NOT_FOUND_BY_ID", the poisoned-lock text.
boost::asio::awaitable<utils::Result<std::optional<std::string>, utils::OlvexError>> get_modpack_update_notice(
    shell::AppHandle app, std::string instance_id);

void register_update_notice_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
