/*
 * Decides whether an instance counts as linked to a modpack and derives the facts the update
 * commands show. A lookup takes a copy of the record from instance_by_id, judges it by its origin
 * and by files in the instance folder, and packs it into a view that the status functions then
 * read. What is staged or can be rolled back is not stored in the view but read from disk at each
 * call, so two calls may answer differently when the files change in between.
 */
#include "instance/modpack_update/link/linked_instance.hpp"

#include <sys/stat.h>

#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_kind.hpp"

namespace olvex::instance::modpack_update {

OLVEX_ENUM_DEFINE(UpdateStatus, variant("notFollowing", UpdateStatus::NotFollowing),
                  variant("paused", UpdateStatus::Paused), variant("needsRepair", UpdateStatus::NeedsRepair),
                  variant("waitingLoader", UpdateStatus::WaitingLoader),
                  variant("installing", UpdateStatus::Installing), variant("upToDate", UpdateStatus::UpToDate),
                  variant("localChanges", UpdateStatus::LocalChanges), variant("available", UpdateStatus::Available),
                  variant("unknown", UpdateStatus::Unknown));

OLVEX_RECORD_DEFINE(UpdateCheckStatus, "UpdateCheckStatus", Lenient,
                    field("status", &UpdateCheckStatus::status, Required),
                    field("follow", &UpdateCheckStatus::follow, Required),
                    field("currentLabel", &UpdateCheckStatus::current_label, Optional),
                    field("latestVersionId", &UpdateCheckStatus::latest_version_id, Optional),
                    field("latestLabel", &UpdateCheckStatus::latest_label, Optional),
                    field("reason", &UpdateCheckStatus::reason, Optional),
                    field("canRollBack", &UpdateCheckStatus::can_roll_back, Required),
                    field("localChanges", &UpdateCheckStatus::local_changes, Optional),
                    field("unlinked", &UpdateCheckStatus::unlinked, Required));

namespace {

// A staged archive is ours only as a plain file: a link there is not followed.
bool is_plain_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The caller must have checked that the origin is set, since it is dereferenced here. Origin and
// directory are copied before the instance is moved into the view; after the move they could no
// longer be read from it.
LinkedInstance view_of(Instance instance) {
  LinkedInstance view;
  view.origin = *instance.origin;
  view.directory = instance.version_path;
  view.instance = std::move(instance);
  return view;
}

}  // namespace

bool has_campus_install_record(const std::filesystem::path& directory) {
  return read_campus_install_record(directory).has_value();
}

// Looks only at the kind of file, not its content, so an unreadable journal still counts.
bool can_roll_back(const std::filesystem::path& directory) {
  return utils::regular_file_at(update_folder(directory) / "last-backup" / "journal.json");
}

// For a local origin the version id is compared with the archive's sha1. With version id "aa", a
// staged "aa" is already installed and gives none, while a staged "bb" is pending if its archive
// file is there. An empty version id means nothing is installed yet, so no archive can count as
// newer.
std::optional<LocalTarget> pending_local_target(const std::filesystem::path& directory, const InstanceOrigin& origin) {
  if (origin.platform != OriginPlatform::Local || origin.version_id.empty()) return std::nullopt;
  std::optional<LocalTarget> staged = read_local_target(directory);
  if (!staged || staged->sha1 == origin.version_id) return std::nullopt;
  // The record alone is not enough: without the archive beside it there would be nothing to
  // install.
  const std::optional<std::filesystem::path> archive = remote_archive_path(directory, staged->sha1);
  if (!archive || !is_plain_file(*archive)) return std::nullopt;
  return staged;
}

boost::asio::awaitable<LinkedLookup> linked_instance(shell::AppHandle app, std::string instance_id, bool check_staged) {
  auto found = co_await instance_by_id(std::move(app), std::move(instance_id));
  if (!found) co_return utils::fail(std::move(found).error());
  if (!found->origin) co_return std::optional<LinkedInstance>();
  LinkedInstance view = view_of(std::move(*found));
  // The disk checks below concern only a local origin with an installed version. Any other
  // instance with an origin is linked without them, including a local one whose first install has
  // not finished and left the version id empty.
  const bool installed_local = view.origin.platform == OriginPlatform::Local && !view.origin.version_id.empty();
  if (installed_local && !has_campus_install_record(view.directory)) {
    // With check_staged false the staged record is not read at all, and a missing install record
    // alone makes the instance unlinked.
    if (!check_staged || !pending_local_target(view.directory, view.origin)) co_return std::optional<LinkedInstance>();
  }
  co_return std::optional<LinkedInstance>(std::move(view));
}

boost::asio::awaitable<LinkedLookup> instance_for_update_view(shell::AppHandle app, std::string instance_id) {
  auto linked = co_await linked_instance(app, instance_id, false);
  // An error or a linked view is passed on as it is; only the empty answer goes on to the second
  // lookup.
  if (!linked || *linked) co_return linked;
  // The empty answer carries no record, so the instance is looked up again. That is why the first
  // call was given copies of app and id, and only this one may move them.
  auto found = co_await instance_by_id(std::move(app), std::move(instance_id));
  if (!found) co_return utils::fail(std::move(found).error());
  if (!found->origin) co_return std::optional<LinkedInstance>();
  co_return std::optional<LinkedInstance>(view_of(std::move(*found)));
}

UpdateCheckStatus base_update_status(UpdateStatus status, const LinkedInstance& view) {
  UpdateCheckStatus answer;
  answer.status = status;
  answer.follow = view.origin.follow;
  answer.current_label = view.instance.modpack_version;
  answer.can_roll_back = can_roll_back(view.directory);
  return answer;
}

// The staged archive is read again here instead of being taken from the caller. If it has gone
// since the caller looked, the status stays "available" but id and label are left unset.
UpdateCheckStatus staged_local_update_status(const LinkedInstance& view) {
  std::optional<LocalTarget> staged = pending_local_target(view.directory, view.origin);
  UpdateCheckStatus answer = base_update_status(UpdateStatus::Available, view);
  if (staged) {
    answer.latest_version_id = std::move(staged->sha1);
    answer.latest_label = std::move(staged->label);
  }
  // Overrides the value base_update_status took from the journal.
  answer.can_roll_back = false;
  return answer;
}

// Versions are compared as text, not by meaning: "1.0" and "1.0.0" count as a change.
std::optional<LoaderChange> loader_change_between(const BaselineLoader& from, const BaselineLoader& to) {
  if (from.type == to.type && from.version == to.version) return std::nullopt;
  return LoaderChange{from, to};
}

utils::Result<std::optional<ModLoaderType>, utils::OlvexError> check_same_line(const InstanceOrigin& origin,
                                                                              std::string_view game_version,
                                                                              ModLoaderType loader) {
  if (game_version != origin.game_version) {
    return utils::fail(utils::OlvexError(olvex_message(InstanceError::ModpackUpdateLineMismatch)));
  }
  // Success with an empty optional means the origin's loader stays. Two Unknown loaders are equal
  // but still answer Unknown, so the caller can tell that no known loader was confirmed.
  if (loader == origin.loader_type && loader != ModLoaderType::Unknown) return std::optional<ModLoaderType>();
  return std::optional<ModLoaderType>(loader);
}

}  // namespace olvex::instance::modpack_update
