#include "instance/modpack_publish/finish/local_finish.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/modpack_publish/finish/published_files.hpp"
#include "instance/modpack_publish/manifest/publish_manifest.hpp"
#include "instance/modpack_update/apply/commit_records.hpp"
#include "instance/modpack_update/baseline_computation.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/link/instance_record_update.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/command_utils.hpp"
#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "instance/modpack_update/plan/optional_record.hpp"
#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/remote/update_target.hpp"
#include "instance/modpack_update/sources/campus_project.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/borrowing_blocking.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/path_segment.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_publish::finish {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace mu = modpack_update;
namespace net = tasks::net;

std::string_view adoption_text(PublishAdoption adoption) noexcept {
  switch (adoption) {
    case PublishAdoption::Followed: return "followed";
    case PublishAdoption::KeptOther: return "keptOther";
    case PublishAdoption::NotIsolated: return "notIsolated";
    case PublishAdoption::LocalChanged: return "localChanged";
    case PublishAdoption::RecordFailed: return "recordFailed";
    case PublishAdoption::DeleteFailed: return "deleteFailed";
  }
  return "recordFailed";
}

void set_published_identity(Instance& instance, InstanceOrigin origin, std::string version_number) {
  instance.origin = std::move(origin);
  instance.modpack_version = std::move(version_number);
  instance.isolation_locked = true;
}

namespace {

PublishFinish stop(PublishAdoption adoption, std::uint64_t deleted = 0) { return PublishFinish{adoption, deleted}; }

std::string published_slug(const record::JobRecord& job, const json::Value& published) {
  if (published.is_object()) {
    if (const json::Value* slug = published.find("project_slug"); slug != nullptr && slug->is_string()) {
      return slug->as_string();
    }
  }
  return job.project_slug;
}

// Whether the channel says the linked project is no more. Anything but its 404 with the
// "does not exist" detail (an answer of the project, an id that is no path segment, no answer,
// a body that does not read) leaves the link standing.
asio::awaitable<bool> linked_project_gone(shell::AppHandle app, const std::string& project_id) {
  const std::optional<std::string> segment = utils::url::encode_path_segment(project_id);
  if (!segment) co_return false;
  auto client = mu::sources::campus_http_client(app);
  if (!client) co_return false;
  auto url = utils::url::Url::parse(mu::sources::modpack_api_base() + "/projects/" + *segment);
  if (!url) co_return false;
  auto response = co_await client->send(net::Request::get(*url));
  if (!response || response->status() != 404) co_return false;
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return false;
  std::optional<json::Value> parsed;
  if (auto read = json::parse(*body)) parsed = std::move(read).value();
  co_return mu::sources::is_missing_project_response(404, mu::sources::response_detail(parsed));
}

bool same_line(const InstanceOrigin& origin, const std::string& slug, const Instance& instance) {
  return origin.project_id == slug && origin.game_version == instance.version &&
         origin.loader_type == instance.mod_loader.loader_type;
}

// The new baseline of the published files, with the release's component list and pack
// fingerprint when it has components.
mu::ModpackBaseline published_baseline(const mu::BaselineOrigin& origin, const mu::BaselineLoader& loader,
                                       const mu::ProvisionalPlan& plan, const mu::StoredRemoteModpack& remote) {
  mu::ModpackBaseline baseline = mu::refresh_baseline_files(origin, loader, plan.baseline_files);
  if (remote.components) {
    baseline = mu::compute_modpack_baseline(std::move(baseline), *remote.components);
    std::optional<std::string> fingerprint;
    if (remote.component_pack) fingerprint = mu::component_pack_fingerprint(*remote.component_pack);
    baseline = mu::apply::refresh_baseline_after_apply(std::move(baseline), std::move(fingerprint));
  }
  return baseline;
}

PublishFinish record_failed(std::string_view error) {
  OLVEX_LOG_WARN(kFinishLogTarget, "Could not record the published version: {}", error);
  return stop(PublishAdoption::RecordFailed);
}

// What keeps the instance's files to the finish alone: the job registration an update, an
// install or a recovery holds for its whole run (a preparation in the way is asked to stop, its
// plan would be stale anyway), and the operation lock the shorter modpack commands and a launch
// look at.
struct InstanceHeld {
  mu::InstanceJobRegistration job;
  mu::UpdateLockGuard lock;
};

// Refused at once, as an update's start is, while an update, an install or another modpack
// command holds the instance ("MODPACK_UPDATE_BUSY"); then the game checked as the update checks
// it, under both guards ("MODPACK_UPDATE_RUNNING"); or the poisoned-lock text.
asio::awaitable<utils::Result<InstanceHeld, std::string>> hold_instance(shell::AppHandle app,
                                                                        const Instance& instance) {
  auto job = co_await mu::acquire_instance_job(instance.version_path, mu::InstanceJobKind::Exclusive, instance.id);
  if (!job) co_return utils::fail(std::move(job).error());
  auto lock = mu::lock_instance_for_update(instance.version_path);
  if (!lock) co_return utils::fail(std::move(lock).error());
  if (auto running = mu::ensure_instance_not_running(app, instance.id); !running) {
    co_return utils::fail(std::move(running).error().message);
  }
  co_return InstanceHeld{std::move(job).value(), std::move(lock).value()};
}

}  // namespace

asio::awaitable<PublishFinish> finish_published_version(shell::AppHandle app, const record::JobRecord& job,
                                                        const json::Value& published) {
  // Taken before the first wait: the caller's record and answer need not outlive it.
  const std::string slug = published_slug(job, published);
  const std::string instance_id = job.instance_id;
  const std::int64_t version_id = job.version_id;
  const std::string version_number = job.version_number;
  auto found = mu::cloned_instance_by_id(app, instance_id);
  if (!found) co_return stop(PublishAdoption::RecordFailed);
  const Instance instance = std::move(found).value();
  const fs::path dir = instance.version_path;

  // The link check: a link to this very line is followed on; a link to anything else only when
  // the channel says that project is gone.
  bool continues_line = false;
  const std::optional<InstanceOrigin>& current = instance.origin;
  if (current && current->platform == OriginPlatform::Campus) {
    continues_line = same_line(*current, slug, instance);
    if (!continues_line && !co_await linked_project_gone(app, current->project_id)) {
      co_return stop(PublishAdoption::KeptOther);
    }
  } else if (current && current->platform != OriginPlatform::Local) {
    co_return stop(PublishAdoption::KeptOther);
  }

  if (!mu::effective_game_config(app, instance).version_isolation) {
    co_return stop(PublishAdoption::NotIsolated);
  }

  InstanceOrigin origin;
  origin.platform = OriginPlatform::Campus;
  origin.project_id = slug;
  origin.version_id = std::to_string(version_id);
  origin.game_version = instance.version;
  origin.loader_type = instance.mod_loader.loader_type;
  origin.follow = current && current->platform == OriginPlatform::Campus ? current->follow : true;
  const mu::BaselineOrigin baseline_origin{OriginPlatform::Campus, origin.project_id, origin.version_id};
  const mu::BaselineLoader loader{instance.mod_loader.loader_type,
                                  manifest::normalize_loader_version(instance.mod_loader.loader_type,
                                                                     instance.mod_loader.version)};

  // Held until the identity is saved: nothing below may interleave with an update's files or
  // start under a running game.
  auto held = co_await hold_instance(app, instance);
  if (!held) co_return record_failed(held.error());

  auto fetched = co_await mu::sources::fetch_remote_version(app, origin, dir, instance.name);
  if (!fetched) co_return record_failed(fetched.error().message);
  const mu::StoredRemoteModpack& remote = fetched->record;

  std::optional<mu::ModpackBaseline> stored;
  if (continues_line) {
    if (auto loaded = co_await mu::load_modpack_baseline(dir)) stored = std::move(loaded).value();
  }
  const mu::ModpackBaseline start = stored ? std::move(*stored) : mu::refresh_baseline_files(baseline_origin, loader, {});

  auto planned = co_await mu::build_update_plan(dir, start, remote);
  if (!planned) co_return record_failed(planned.error());
  const mu::ProvisionalPlan& plan = *planned;

  auto collect = [&dir, &plan, &remote] { return collect_published_delete_targets(dir, plan.changes, remote); };
  auto targets = co_await runtime::run_blocking_borrowing(std::move(collect));
  if (!targets) co_return record_failed(targets.error());

  // The optional record is a file of the instance: read on the blocking pool like the rest.
  auto read_optional = [&dir, &start, &remote] {
    return mu::read_optional_record(dir, start.files, {}, remote.optional).new_optional;
  };
  auto new_optional = co_await runtime::spawn_blocking_borrowing(std::move(read_optional));
  if (!new_optional) co_return record_failed(runtime::olvex_message(new_optional.error()));
  mu::UpdatePlan view;
  view.changes = plan.changes;
  view.conflicts = plan.conflicts;
  view.auto_merged = plan.auto_merged;
  view.new_optional = std::move(new_optional).value();
  if (!plan_is_rule_deletion_only(view, remote)) co_return stop(PublishAdoption::LocalChanged);

  auto deletion = [&dir, &targets] { return apply_published_delete_targets(dir, *targets); };
  auto deleted = co_await runtime::run_blocking_borrowing(std::move(deletion));
  if (!deleted) {
    OLVEX_LOG_WARN(kFinishLogTarget, "Could not apply published delete rules locally: {}", deleted.error());
    co_return stop(PublishAdoption::DeleteFailed);
  }
  const std::uint64_t count = *deleted;

  const mu::ModpackBaseline baseline = published_baseline(baseline_origin, loader, plan, remote);
  if (auto saved = co_await mu::save_modpack_baseline_async(dir, baseline); !saved) {
    OLVEX_LOG_WARN(kFinishLogTarget, "Could not save published baseline: {}", saved.error().to_string());
    co_return stop(PublishAdoption::RecordFailed, count);
  }

  auto cache = [&dir, &baseline] { return cache_published_text_baselines(dir, baseline.files); };
  if (auto cached = co_await runtime::run_blocking_borrowing(std::move(cache)); !cached) {
    OLVEX_LOG_WARN(kFinishLogTarget, "Could not cache published text baselines: {}", cached.error().to_string());
  }

  auto save_release = [&dir, record = mu::release_from_remote(remote)] { return mu::save_release_record(record, dir); };
  if (auto saved = co_await runtime::run_blocking_borrowing(std::move(save_release)); !saved) {
    OLVEX_LOG_WARN(kFinishLogTarget, "Could not save published release record: {}", saved.error().to_string());
    co_return stop(PublishAdoption::RecordFailed, count);
  }

  mu::InstanceRecordChange identity = [origin, version = version_number](Instance& record) {
    set_published_identity(record, origin, version);
  };
  auto changed = co_await mu::update_instance_record(app, instance.id, std::move(identity));
  if (!changed) {
    OLVEX_LOG_WARN(kFinishLogTarget, "Could not save published instance identity: {}", changed.error().message);
    co_return stop(PublishAdoption::RecordFailed, count);
  }
  co_return stop(PublishAdoption::Followed, count);
}

}  // namespace olvex::instance::modpack_publish::finish
