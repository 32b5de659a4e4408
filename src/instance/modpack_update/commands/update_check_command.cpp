/*
 * Works out one status answer for an instance by asking questions in a fixed order and stopping at
 * the first that settles it. check_modpack_update separates linked instances from the others;
 * check_linked goes through the local obstacles before ask_channel makes the remote query, so a
 * paused instance costs no request. The local scan comes last, and its count is added to the
 * answer the channel produced.
 */
#include "instance/modpack_update/commands/update_check_command.hpp"

#include <optional>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/changes/change_list.hpp"
#include "instance/modpack_update/commands/modpack_link_commands.hpp"
#include "instance/modpack_update/link/campus_update_check.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/plan/command_utils.hpp"
#include "shell/command_registry.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

namespace {

using utils::OlvexError;
using sources::RemoteStatus;
using CheckAnswer = utils::Result<UpdateCheckStatus, OlvexError>;

UpdateCheckStatus with_reason(UpdateStatus status, const LinkedInstance& link, std::string reason) {
  UpdateCheckStatus answer = base_update_status(status, link);
  answer.reason = std::move(reason);
  return answer;
}

// What the channel says of a linked instance that is ready for an update, before any scan:
// the answer, and whether the local changes are to be counted for it.
struct ChannelVerdict {
  UpdateCheckStatus answer;
  // Stays false for the Unknown and NotFollowing answers, which go out without a count of local
  // changes.
  bool scan = false;
};

boost::asio::awaitable<ChannelVerdict> ask_channel(shell::AppHandle app, LinkedInstance link, std::string instance_id,
                                                   const runtime::Clock& clock) {
  auto remote = co_await sources::check_remote_update(app, link.instance, clock);
  // A channel that cannot be asked gives the status Unknown with the error's text as its reason,
  // so the check itself still succeeds.
  if (!remote) co_return ChannelVerdict{with_reason(UpdateStatus::Unknown, link, std::move(remote).error().message)};
  switch (remote->kind) {
    case RemoteStatus::Kind::ProjectGone: {
      // Built from the link as it was loaded, before the link is removed. If the removal fails,
      // this answer is dropped in favour of Unknown, and unlinked is not reported.
      UpdateCheckStatus answer = base_update_status(UpdateStatus::NotFollowing, link);
      auto removed = co_await remove_modpack_link(app, link, instance_id);
      if (!removed) co_return ChannelVerdict{with_reason(UpdateStatus::Unknown, link, std::move(removed).error().message)};
      OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack project gone, link removed: instance={}", instance_id);
      co_await helpers::refresh_instances(app, false);
      answer.unlinked = true;
      co_return ChannelVerdict{std::move(answer)};
    }
    case RemoteStatus::Kind::NoLine:
      co_return ChannelVerdict{
          with_reason(UpdateStatus::Unknown, link, std::string(code_text(InstanceError::ModpackUpdateLineGone)))};
    case RemoteStatus::Kind::UpToDate: co_return ChannelVerdict{base_update_status(UpdateStatus::UpToDate, link), true};
    case RemoteStatus::Kind::Available: {
      UpdateCheckStatus answer = base_update_status(UpdateStatus::Available, link);
      answer.latest_version_id = std::move(remote->version_id);
      answer.latest_label = std::move(remote->label);
      co_return ChannelVerdict{std::move(answer), true};
    }
  }
  // Reached only when kind holds a value outside the four cases, since each of them returns.
  co_return ChannelVerdict{with_reason(UpdateStatus::Unknown, link, "unknown remote status")};
}

boost::asio::awaitable<CheckAnswer> check_linked(shell::AppHandle app, LinkedInstance link, std::string instance_id,
                                                 bool scan_local, const runtime::Clock& clock) {
  // Comes before the other questions, so an instance with an install record reads as Installing
  // even when its link is paused or it has no usable baseline yet.
  if (has_campus_install_record(link.directory)) co_return base_update_status(UpdateStatus::Installing, link);
  if (!link.origin.follow) co_return base_update_status(UpdateStatus::Paused, link);
  if (!effective_game_config(app, link.instance).version_isolation) {
    co_return with_reason(UpdateStatus::NeedsRepair, link,
                          std::string(code_text(InstanceError::ModpackUpdateNotIsolated)));
  }
  // Loaded even when no scan is wanted, because a baseline that cannot be had is itself an answer.
  // The loaded value is moved into the scan further down, so it must not be read after that.
  auto baseline = co_await require_modpack_baseline(link);
  if (!baseline) co_return with_reason(UpdateStatus::NeedsRepair, link, std::move(baseline).error().message);
  if (link.instance.mod_loader.status != ModLoaderStatus::Installed) {
    co_return base_update_status(UpdateStatus::WaitingLoader, link);
  }

  ChannelVerdict verdict = co_await ask_channel(app, link, instance_id, clock);
  // A scan needs both the caller's wish and a verdict that allows it; otherwise the channel's
  // answer goes out as it is, with no local count set here.
  if (!verdict.scan || !scan_local) co_return std::move(verdict.answer);
  auto counted = co_await build_change_list(link.directory, std::move(*baseline));
  // Unlike a failed channel query, a failed scan turns the whole check into an error, and the
  // channel's answer is lost with it.
  if (!counted) co_return utils::fail(OlvexError(std::move(counted).error()));
  UpdateCheckStatus answer = std::move(verdict.answer);
  answer.local_changes = counted->counted;
  // With 3 changed files UpToDate becomes LocalChanges, while Available stays Available and just
  // carries the count 3. With 0 changes UpToDate stands and the count is 0.
  if (answer.status == UpdateStatus::UpToDate && counted->counted > 0) answer.status = UpdateStatus::LocalChanges;
  co_return answer;
}

// The count of a local-archive instance that is not linked; nothing on any failure.
boost::asio::awaitable<std::optional<std::uint64_t>> unlinked_local_changes(shell::AppHandle app,
                                                                           std::string instance_id) {
  auto view = co_await instance_for_update_view(std::move(app), std::move(instance_id));
  if (!view || !*view) co_return std::nullopt;
  LinkedInstance link = std::move(**view);
  if (link.origin.platform != OriginPlatform::Local || has_campus_install_record(link.directory)) co_return std::nullopt;
  auto baseline = co_await require_modpack_baseline(link);
  if (!baseline) co_return std::nullopt;
  auto counted = co_await build_change_list(link.directory, std::move(*baseline));
  if (!counted) co_return std::nullopt;
  co_return counted->counted;
}

}  // namespace

// clock is held by reference across the suspensions, so it must outlive the returned awaitable.
boost::asio::awaitable<CheckAnswer> check_modpack_update(shell::AppHandle app, std::string instance_id,
                                                         bool scan_local, const runtime::Clock& clock) {
  auto linked = co_await linked_instance(app, instance_id, false);
  if (!linked) co_return utils::fail(std::move(linked).error());
  if (*linked) {
    CheckAnswer checked = co_await check_linked(app, std::move(**linked), instance_id, scan_local, clock);
    co_return checked;
  }

  // Differs from the first lookup only in its last argument. An instance found this way takes its
  // status from staged_local_update_status; otherwise the answer stays NotFollowing.
  auto staged = co_await linked_instance(app, instance_id, true);
  if (!staged) co_return utils::fail(std::move(staged).error());
  UpdateCheckStatus answer;
  answer.status = UpdateStatus::NotFollowing;
  if (*staged) answer = staged_local_update_status(**staged);
  // Fills in the count without touching the status: 3 changes leave NotFollowing as it is. A
  // failed scan leaves the count empty, which differs from a count of 0.
  if (scan_local) answer.local_changes = co_await unlinked_local_changes(app, instance_id);
  co_return answer;
}

void register_update_check_command(shell::CommandRegistry& commands) {
  commands.add("check_modpack_update",
               [](shell::CommandContext& ctx, std::string instance_id, std::optional<bool> scan_local) {
                 return check_modpack_update(ctx.app, std::move(instance_id), scan_local.value_or(false));
               });
}

}  // namespace olvex::instance::modpack_update::commands
