#pragma once
// How one text file of the instance differs from the copy the previous release published, as
// the publish pages show it while a maintainer reviews a new release. The published text is the
// instance's base copy of its SHA-1; without one it is fetched once from the previous version
// (that one file, through a temporary folder ".olvex-update/publish-diff-<uuid>" that is gone
// before the answer) and kept as a base copy for later calls. Nothing else is written; the
// instance's files are only read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/changes/text_changes.hpp"
#include "instance/modpack_update/ignore_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// "notTextType", "tooLarge", "binary", "notUtf8", "localMissing", "baseMissing".
OLVEX_ENUM_DECLARE(PublishDiffCode)

}  // namespace olvex::instance::modpack_update

namespace olvex::instance::modpack_publish::commands {

inline constexpr std::string_view kPublishDiffFolderPrefix = "publish-diff-";

// Written with both keys, in this order; exactly one of them is null.
struct PublishFileDiff {
  std::optional<std::vector<modpack_update::DiffHunk>> hunks;
  std::optional<modpack_update::PublishDiffCode> unavailable;
  friend bool operator==(const PublishFileDiff&, const PublishFileDiff&) = default;
};
OLVEX_RECORD_DECLARE(PublishFileDiff)

struct PublishDiffRequest {
  std::string instance_id;
  std::string path;
  std::string previous_sha1;
  std::string previous_version_id;
  std::string previous_project_id;
};

// The argument checks, in order: a safe relative path, a SHA-1 of 40 hexadecimal digits (either
// case), a version id of ASCII digits, a project id of letters, digits, "-" and "_".
bool publish_diff_arguments_valid(const PublishDiffRequest& request);

// "MODPACK_UPDATE_UNSUPPORTED" for an argument that fails its check, before the instance is
// looked up; the lookup's errors; a base copy that exists but cannot be read answers its file
// error; "MODPACK_PUBLISH_PREVIOUS_UNAVAILABLE" when the previous version cannot be fetched,
// located, downloaded or stored. A previous version without the file is "baseMissing".
// `ops` carries the base copy's store.
boost::asio::awaitable<utils::Result<PublishFileDiff, utils::OlvexError>> diff_campus_modpack_publish_file(
    shell::AppHandle app, PublishDiffRequest request, utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_publish::commands
