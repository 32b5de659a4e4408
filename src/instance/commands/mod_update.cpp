/*
 * Turns update queries into one group of downloads and renames the files they replace. update_mods
 * works in two passes: the first validates every query and builds the parameters, the second,
 * after the group is scheduled, calls move_aside where the new file has a different path. The
 * downloads are not awaited, so an old file can be moved before its successor has arrived.
 */
#include "instance/commands/mod_update.hpp"

#include <cerrno>

#include "instance/helpers/mods/no_replace_rename.hpp"
#include "launcher_config/update_helpers.hpp"
#include "utils/core_error_codes.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/task_records.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/codec/record.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::commands {

OLVEX_RECORD_DEFINE(ModUpdateQuery, "ModUpdateQuery", Lenient, field("url", &ModUpdateQuery::url, Required),
                    field("sha1", &ModUpdateQuery::sha1, Required),
                    field("fileName", &ModUpdateQuery::file_name, Required),
                    field("oldFilePath", &ModUpdateQuery::old_file_path, Required));

namespace {

using utils::ResourceError;
constexpr std::string_view kLogTarget = "app_lib::resource::commands";

}  // namespace

utils::Result<std::filesystem::path, utils::IoError> move_aside(const std::filesystem::path& old_path) {
  // The system would read such a path only up to the NUL, and every name tried would then be
  // the old file itself, taken for good.
  if (old_path.native().find('\0') != std::string::npos) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput, "a path may not hold the character U+0000"));
  }
  const std::string base = old_path.string() + ".old";
  // For "a.jar" the names tried are "a.jar.old", "a.jar.old.1" and so on up to "a.jar.old.9999".
  // The rename itself is the test for a free name; a separate existence check would leave a gap in
  // which another process could take it.
  for (unsigned n = 0; n < kMaxAsideNames; ++n) {
    std::filesystem::path target = n == 0 ? std::filesystem::path(base) : std::filesystem::path(base + "." + std::to_string(n));
    auto moved = helpers::mods::rename_no_replace(old_path, target);
    if (moved) return target;
    // A taken name is the one error worth another try. Others, such as a missing source or a
    // denied folder, are reported at once instead of being repeated for thousands of names.
    if (moved.error().raw_os_error() != EEXIST) return utils::fail(moved.error());
  }
  return utils::fail(utils::IoError::custom(utils::IoErrorKind::AlreadyExists,
                                            "no free name to move " + old_path.string() + " aside"));
}

utils::Result<void, utils::OlvexError> update_mods(tasks::TaskMonitor& monitor, const std::filesystem::path& mods_dir,
                                                   const std::vector<ModUpdateQuery>& queries) {
  if (queries.empty()) return utils::ok;
  std::vector<tasks::PTaskParam> params;
  std::vector<std::filesystem::path> destinations;
  for (const ModUpdateQuery& query : queries) {
    // The name comes from outside: it must stay one entry of the mods folder.
    if (!launcher_config::is_plain_file_name(query.file_name)) return utils::fail(utils::OlvexError(ResourceError::ParseError));
    auto source = utils::url::Url::parse(query.url);
    if (!source || (source->scheme() != "http" && source->scheme() != "https")) {
      return utils::fail(utils::OlvexError(ResourceError::ParseError));
    }
    tasks::net::DownloadParam param;
    param.src = std::move(source).value();
    param.dest = mods_dir / query.file_name;
    param.sha1 = query.sha1;
    param.transfer_options.retry_policy = tasks::net::DownloadRetryPolicy::standard();
    // Kept before `param` is moved away. Both vectors grow once per query, so index i names the
    // same update in `queries` and `destinations` below.
    destinations.push_back(param.dest);
    params.push_back(tasks::PTaskParam::of(tasks::DownloadParam(std::move(param))));
  }
  auto scheduled = tasks::schedule_task_group(monitor, kModUpdateGroup, std::move(params), true);
  if (!scheduled) return utils::fail(utils::OlvexError(scheduled.error()));
  for (std::size_t i = 0; i < queries.size(); ++i) {
    // Compared as text: the paths count as the same only when spelled alike, and then the download
    // replaces the file in place.
    if (destinations[i].string() == queries[i].old_file_path) continue;
    if (auto moved = move_aside(queries[i].old_file_path); !moved) {
      OLVEX_LOG_ERROR(kLogTarget, "Failed to rename old mod file: {}", moved.error().to_string());
      // The group is already scheduled at this point; returning does not cancel it, and files
      // moved for earlier queries are not moved back.
      return utils::fail(utils::OlvexError(ResourceError::FileOperationError));
    }
  }
  return utils::ok;
}

}  // namespace olvex::instance::commands
