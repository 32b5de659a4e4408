/*
 * Runs two coroutines side by side and folds them into one result: one completes the plan in
 * place, the other asks for pack locations group by group. plan_campus_install builds both pieces,
 * and neither starts until both_or_first_failure spawns it on the current executor. settle reduces
 * a piece to a failed flag and a text in a shared slot; CancelOnFailure reads the flag. Plan,
 * request and progress are passed by reference, so they must outlive the await.
 */
#include "instance/modpack_update/jobs/install_planning.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/packs/pack_locator.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace asio = boost::asio;
using utils::fail;

namespace {

using Clock = std::chrono::steady_clock;
using FailureSlot = std::shared_ptr<std::optional<std::string>>;

constexpr std::string_view kServiceCodePrefix = "MODPACK_UPDATE_";

// Ends with true when the piece failed, its text left in `slot`.
asio::awaitable<bool> settle(PlanningPiece piece, FailureSlot slot) {
  // An exception is not caught here: it leaves through co_spawn and reaches the group as the
  // piece's exception_ptr, with `slot` still empty.
  auto done = co_await std::move(piece);
  if (done) co_return false;
  *slot = std::move(done).error();
  co_return true;
}

// The group stops waiting (and cancels what still runs) as soon as a piece fails or throws.
struct CancelOnFailure {
  asio::cancellation_type_t operator()(const std::exception_ptr& error, bool failed) const noexcept {
    // Groups as (error || failed) before the choice, so a piece that ended well lets the other run
    // on.
    return error || failed ? asio::cancellation_type::all : asio::cancellation_type::none;
  }
};

PlanningPiece compare_and_plan(shell::AppHandle app, const RemotePlanRequest& request, RemotePlan& plan,
                               const ModpackJobContext& progress) {
  const Clock::time_point start = Clock::now();
  if (auto finished = co_await finish_remote_plan(std::move(app), request, plan, progress); !finished) {
    co_return fail(std::move(finished).error());
  }
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack install compare: instance={} elapsed_ms={}",
                 request.link.instance.id,
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  report_job_progress(progress, JobProgress{0, 1, 0, 0, ProgressStage::Locating});
  co_return utils::ok;
}

}  // namespace

PlanningPiece both_or_first_failure(PlanningPiece first, PlanningPiece second) {
  auto executor = co_await asio::this_coro::executor;
  // Each slot is shared by this frame and its settle coroutine, so neither depends on the other's
  // lifetime.
  const FailureSlot failures[2] = {std::make_shared<std::optional<std::string>>(),
                                   std::make_shared<std::optional<std::string>>()};
  // The group completes only once both pieces have ended, the cancelled one included, so neither
  // still uses the borrowed plan or request when this resumes.
  auto [order, first_error, first_failed, second_error, second_failed] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, settle(std::move(first), failures[0]), asio::deferred),
          asio::co_spawn(executor, settle(std::move(second), failures[1]), asio::deferred))
          .async_wait(CancelOnFailure{}, asio::use_awaitable);
  const std::exception_ptr errors[2] = {first_error, second_error};
  (void)first_failed;
  (void)second_failed;
  // In the order the pieces ended: the first that threw or failed decides; once one has
  // failed, what the cancelled other did is of no interest.
  for (const std::size_t index : order) {
    // If the second piece fails while the first still runs, order is {1, 0}: index 1 has a text,
    // which is returned before index 0 is looked at. If the first succeeds and the second then
    // throws, order is {0, 1}: index 0 passes both tests and index 1 rethrows.
    if (errors[index]) std::rethrow_exception(errors[index]);
    if (*failures[index]) co_return fail(std::move(**failures[index]));
  }
  co_return utils::ok;
}

PlanningPiece locate_install_packs(std::vector<apply::PackGroup> groups) {
  for (apply::PackGroup& group : groups) {
    // Groups are asked one after another and the first failure ends the loop. A group must have a
    // locator, since it is dereferenced unchecked.
    auto located = co_await packs::pack_locate_request(*group.locator, std::move(group.sha1s));
    if (located) continue;
    std::string text = std::move(located).error().message;
    OLVEX_LOG_WARN(kApplyLogTarget, "modpack pack locate failed: {}", text);
    if (text.starts_with(kServiceCodePrefix)) co_return fail(std::move(text));
    // The original words stay in the log line above; the caller gets only the code.
    co_return fail(std::string(code_text(InstanceError::ModpackUpdateLocateLocating)));
  }
  co_return utils::ok;
}

PlanningPiece plan_campus_install(shell::AppHandle app, const RemotePlanRequest& request, RemotePlan& plan,
                                  const ModpackJobContext& progress, std::vector<apply::PackGroup> pack_requests) {
  co_return co_await both_or_first_failure(compare_and_plan(std::move(app), request, plan, progress),
                                           locate_install_packs(std::move(pack_requests)));
}

}  // namespace olvex::instance::modpack_update
