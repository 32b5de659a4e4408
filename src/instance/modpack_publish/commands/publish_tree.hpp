#pragma once
// The tree the publish pages show before a publish: the instance's files as the default
// selection offers them, the previous release of the chosen line (its latest published
// version, asked of the channel anonymously) with what of it is gone, the rules to propose,
// and how each offered file differs from the instance's own baseline. Changes nothing, locally
// or on the service; needs no signed-in member.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/changes/change_scan.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::commands {

struct PublishTree {
  std::vector<modpack_update::PublishTreeFile> files;
  std::vector<modpack_update::PublishTreeGhost> ghosts;
  std::vector<modpack_update::RemoteRule> rules;
  std::vector<std::string> included;
  std::vector<std::string> once;
  std::vector<modpack_update::PublishTreeChange> changes;
  std::optional<modpack_update::PreviousRelease> previous;
  friend bool operator==(const PublishTree&, const PublishTree&) = default;
};
OLVEX_RECORD_DECLARE(PublishTree)

// A project slug the line request may name: non-empty ASCII letters, digits, "-" and "_".
bool is_project_slug(std::string_view project) noexcept;

// The previous release from the line's answer body: its "manifest" read as a release
// ("MODPACK_UPDATE_REMOTE_INVALID" when missing, not an object or mistyped), its version id the
// decimal text of the body's "id" when that is an integer of signed 64 bits, else none (the
// manifest's own "versionId" is never taken). A body that is not JSON carries `undecodable`.
utils::Result<modpack_update::PreviousRelease, utils::OlvexError> previous_release_from_line(
    std::string_view body, const utils::OlvexError& undecodable);

// The tree of the instance in `instance_dir` against the previous release (none for a new
// project): its files listed, each looked at once, the default selection and the change scan
// against the instance's baseline. "FILE_NOT_FOUND_ERROR", the background task's failure, the
// change scan's text.
boost::asio::awaitable<utils::Result<PublishTree, utils::OlvexError>> build_publish_tree(
    std::filesystem::path instance_dir, std::string instance_name,
    std::optional<modpack_update::PreviousRelease> previous, std::optional<std::string> project);

// "poisoned lock: another task failed inside", "INSTANCE_NOT_FOUND_BY_ID",
// "MODPACK_UPDATE_UNSUPPORTED" (a slug that is none, a loader without lines), the HTTP client's
// text, the service's message, "MODPACK_UPDATE_REMOTE_INVALID", "FILE_NOT_FOUND_ERROR", the
// background task's failure, the change scan's text.
boost::asio::awaitable<utils::Result<PublishTree, utils::OlvexError>> prepare_campus_modpack_publish_tree(
    shell::AppHandle app, std::string instance_id, std::optional<std::string> project);

}  // namespace olvex::instance::modpack_publish::commands
