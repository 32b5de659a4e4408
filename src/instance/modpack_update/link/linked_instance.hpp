#pragma once
// The linked view: an instance installed from a modpack, as the channel commands and the
// campus install work on it (a copy of its record, of its origin and of its directory), when
// it counts as linked, and the small facts derived from it: a staged local archive, the base of
// the update-check status, a change of loader, and the check that a release stays on the line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// The view owns its copies: later changes to the instance map do not reach it.
struct LinkedInstance {
  Instance instance;
  InstanceOrigin origin;
  std::filesystem::path directory;
};

using LinkedLookup = utils::Result<std::optional<LinkedInstance>, utils::OlvexError>;

// The instance's view, or none when it is not linked: it has no origin, or it is a local-archive
// instance with an installed version, no readable campus install record and (with
// `check_staged`) no newer archive staged. Errors: those of instance_by_id.
boost::asio::awaitable<LinkedLookup> linked_instance(shell::AppHandle app, std::string instance_id, bool check_staged);

// The view of every instance that has an origin, linked or not.
boost::asio::awaitable<LinkedLookup> instance_for_update_view(shell::AppHandle app, std::string instance_id);

// The staged archive of a local-archive origin with an installed version: its record, when it
// names another archive than the installed one and that archive's file ("remote/<sha1>.zip") is
// a regular file.
std::optional<LocalTarget> pending_local_target(const std::filesystem::path& directory, const InstanceOrigin& origin);

// Whether "campus-install.json" reads as a record.
bool has_campus_install_record(const std::filesystem::path& directory);

// "last-backup/journal.json" of the update work directory is a regular file.
bool can_roll_back(const std::filesystem::path& directory);

enum class UpdateStatus : std::uint8_t {
  NotFollowing,
  Paused,
  NeedsRepair,
  WaitingLoader,
  Installing,
  UpToDate,
  LocalChanges,
  Available,
  Unknown,
};
OLVEX_ENUM_DECLARE(UpdateStatus)

// The answer of the update check, written with the keys in declaration order.
struct UpdateCheckStatus {
  UpdateStatus status = UpdateStatus::Unknown;
  bool follow = false;
  std::optional<std::string> current_label;
  std::optional<std::string> latest_version_id;
  std::optional<std::string> latest_label;
  std::optional<std::string> reason;
  bool can_roll_back = false;
  std::optional<std::uint64_t> local_changes;
  bool unlinked = false;
  friend bool operator==(const UpdateCheckStatus&, const UpdateCheckStatus&) = default;
};
OLVEX_RECORD_DECLARE(UpdateCheckStatus)

// The status with `follow` from the origin, the installed label, the rollback sign, and nothing
// else filled in.
UpdateCheckStatus base_update_status(UpdateStatus status, const LinkedInstance& view);

// "available" with the staged archive's identity (null when nothing is staged); never a
// rollback, whatever the journal says: the staged archive replaces what a rollback would undo.
UpdateCheckStatus staged_local_update_status(const LinkedInstance& view);

// None when both have the same type and version text.
std::optional<LoaderChange> loader_change_between(const BaselineLoader& from, const BaselineLoader& to);

// "MODPACK_UPDATE_LINE_MISMATCH" for another game version; none when the loader is the origin's
// known one; otherwise the located loader, Unknown included, to use in its place.
utils::Result<std::optional<ModLoaderType>, utils::OlvexError> check_same_line(const InstanceOrigin& origin,
                                                                              std::string_view game_version,
                                                                              ModLoaderType loader);

}  // namespace olvex::instance::modpack_update
