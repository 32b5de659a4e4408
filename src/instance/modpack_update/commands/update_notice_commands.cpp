/*
 * Stores and reads one version id per instance as a small JSON record in the instance's work
 * folder. The two commands look the instance up by id and pass its version_path to the plain read
 * and write functions, which need no app handle. Reading treats trouble with the file as no
 * notice, whereas writing reports it as an error.
 */
#include "instance/modpack_update/commands/update_notice_commands.hpp"

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "shell/command_registry.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

// The file's one record; the positional form ["<id>"] reads as well.
struct UpdateNotice {
  std::string version_id;
};
OLVEX_RECORD_DECLARE(UpdateNotice)
OLVEX_RECORD_DEFINE(UpdateNotice, "UpdateNotice", Lenient, field("versionId", &UpdateNotice::version_id, Required));

namespace {

namespace fs = std::filesystem;
using utils::OlvexError;

// Used for failures that carry an I/O cause: it logs the cause at debug level and returns the
// general message.
OlvexError file_operation_error(const utils::IoError& cause) {
  // The pages get the code only; the cause stays in the log for whoever looks into it.
  OLVEX_LOG_DEBUG(kModpackCommandsLogTarget, "update notice not stored: {}", cause.to_string());
  return OlvexError(olvex_message(InstanceError::FileOperationError));
}

}  // namespace

std::optional<std::string> read_update_notice(const fs::path& instance_dir) {
  // A file that cannot be read and one that does not exist end the same way, so a caller cannot
  // tell them apart.
  auto bytes = utils::read_file(work_file_path(instance_dir, kUpdateNoticeFileName));
  if (!bytes) return std::nullopt;
  UpdateNotice notice;
  // Text that does not decode counts as no notice and is left on disk; the next successful write
  // replaces it.
  if (!codec::decode_text(*bytes, notice)) return std::nullopt;
  return std::move(notice.version_id);
}

utils::Result<void, OlvexError> write_update_notice(const fs::path& instance_dir, const std::string& version_id,
                                                    utils::FileOps& ops) {
  const fs::path file = work_file_path(instance_dir, kUpdateNoticeFileName);
  // The pages' setting is replaced whole: a crash mid-write leaves the old notice, not a torn one.
  auto saved = storage::save_json_file(UpdateNotice{version_id}, file, ops);
  // An encoding failure is answered here, before the I/O cause is looked at, so nothing is logged
  // for it. The message is the same one that file_operation_error gives.
  if (!saved && saved.error().step == storage::SaveStep::encode) {
    return utils::fail(OlvexError(olvex_message(InstanceError::FileOperationError)));
  }
  if (!saved) return utils::fail(file_operation_error(saved.error().error));
  return utils::ok;
}

boost::asio::awaitable<utils::Result<void, OlvexError>> set_modpack_update_notice(shell::AppHandle app,
                                                                                  std::string instance_id,
                                                                                  std::string version_id) {
  auto instance = co_await instance_by_id(app, std::move(instance_id));
  if (!instance) co_return utils::fail(std::move(instance).error());
  // The write result is the command's answer, so a failed lookup and a failed write both reach the
  // page as errors.
  co_return write_update_notice(instance->version_path, version_id);
}

boost::asio::awaitable<utils::Result<std::optional<std::string>, OlvexError>> get_modpack_update_notice(
    shell::AppHandle app, std::string instance_id) {
  auto instance = co_await instance_by_id(app, std::move(instance_id));
  if (!instance) co_return utils::fail(std::move(instance).error());
  // Only the instance lookup can make this command fail; an unreadable notice arrives as a
  // successful answer with no value.
  co_return read_update_notice(instance->version_path);
}

void register_update_notice_commands(shell::CommandRegistry& commands) {
  commands.add("set_modpack_update_notice", [](shell::CommandContext& ctx, std::string instance_id,
                                               std::string version_id) {
    return set_modpack_update_notice(ctx.app, std::move(instance_id), std::move(version_id));
  });
  commands.add("get_modpack_update_notice", [](shell::CommandContext& ctx, std::string instance_id) {
    return get_modpack_update_notice(ctx.app, std::move(instance_id));
  });
}

}  // namespace olvex::instance::modpack_update::commands
