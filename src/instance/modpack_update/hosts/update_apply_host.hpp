#pragma once
// The host a channel update's commit runs with: the update job's progress reporter (and its
// stage tasks), downloads through the task monitor with the channel's blob locations, the
// loader change or the component set of the target, and the instance record written with the
// target's version and label last. Stop requests come only through an install's cancel cell,
// which an update does not register, so an update is never asked to stop half-way.

#include <atomic>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"

namespace olvex::instance::modpack_update {

class UpdateApplyHost : public apply::ApplyHost, public helpers::loader_lifecycle::LoaderInstallHost {
 public:
  // `target_label` and `target_loader` are the remote modpack's; `instance_dir` roots the
  // paths of download failures.
  UpdateApplyHost(ModpackJobContext context, std::filesystem::path instance_dir, std::string target_label,
                  BaselineLoader target_loader);

  apply::Done ensure_not_running() override;
  std::uint32_t download_concurrency() override;
  boost::asio::awaitable<apply::Done> download_blob(tasks::net::DownloadParam param) override;
  // Holds the loader life-cycle guard; the pending flag tells afterwards whether the
  // life-cycle still installs the loader.
  boost::asio::awaitable<apply::Done> apply_loader_change(BaselineLoader target) override;
  // Resolves the components into the instance's version, then records the target's loader as
  // installed.
  boost::asio::awaitable<apply::Done> apply_components(const StoredComponentPack& components,
                                                       std::filesystem::path components_dir) override;
  // The instance record takes the version id (and, when it had none, the loader type) into
  // its origin, a staged archive's kind as its pack format, and the target's label.
  boost::asio::awaitable<apply::Done> finish_client(std::string version_id) override;
  void report_progress(const JobProgress& progress) override;
  bool is_cancelled() override;
  boost::asio::awaitable<void> cancelled() override;
  apply::Done begin_commit() override;

  shell::AppHandle app() const override { return context_.app; }
  std::string instance_id() const override { return context_.instance_id; }
  std::atomic<bool>& loader_install_pending() override { return loader_install_pending_; }

  const ModpackJobContext& context() const noexcept { return context_; }

 private:
  ModpackJobContext context_;
  std::filesystem::path instance_dir_;
  std::string target_label_;
  BaselineLoader target_loader_;
  std::atomic<bool> loader_install_pending_{false};
};

}  // namespace olvex::instance::modpack_update
