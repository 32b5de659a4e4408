#pragma once
// The host a few files of a version are fetched through into a scratch folder, the way an
// update's application fetches them (the conflict texts of planning, the new text of a file
// diff): it downloads only; the client-side steps of a commit never run here, and nothing asks
// it to stop (a caller that is cancelled is dropped at its next suspension point).

#include <filesystem>
#include <string>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_update {

class FetchOnlyHost final : public apply::ApplyHost {
 public:
  // Download failures name their files relative to `root` (the instance directory); `purpose`
  // ends the refusal of every step that is not a download ("not part of {purpose}").
  FetchOnlyHost(shell::AppHandle app, std::filesystem::path root, std::string purpose);

  apply::Done ensure_not_running() override;
  std::uint32_t download_concurrency() override { return 1; }
  boost::asio::awaitable<apply::Done> download_blob(tasks::net::DownloadParam param) override;
  boost::asio::awaitable<apply::Done> apply_loader_change(BaselineLoader target) override;
  boost::asio::awaitable<apply::Done> apply_components(const StoredComponentPack& components,
                                                       std::filesystem::path components_dir) override;
  boost::asio::awaitable<apply::Done> finish_client(std::string version_id) override;
  void report_progress(const JobProgress& progress) override;
  bool is_cancelled() override { return false; }
  boost::asio::awaitable<void> cancelled() override;
  apply::Done begin_commit() override;

 private:
  shell::AppHandle app_;
  std::filesystem::path root_;
  std::string purpose_;

  apply::Done not_here() const;
};

}  // namespace olvex::instance::modpack_update
