#pragma once
// What a modpack commit takes: the job that runs it (ApplyHost: progress, cancellation, the
// downloads and the client-side steps) and the fully resolved change (CommitInput). Two jobs
// run the commit: the modpack update task and the campus install job, each with a host of
// its own.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/job_progress.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::packs {
class PackLocator;
}

namespace olvex::instance::modpack_update::apply {

using Done = utils::Result<void, utils::OlvexError>;

class ApplyHost {
 public:
  virtual ~ApplyHost() = default;

  // Refuses while the instance's game runs (the callers ask before the commit).
  virtual Done ensure_not_running() = 0;
  // How many single files are fetched at once (0 counts as 1).
  virtual std::uint32_t download_concurrency() = 0;
  // Downloads one file; its destination and SHA-1 are set. The fetch calls it for several files
  // at once, each from a strand of its own.
  virtual boost::asio::awaitable<Done> download_blob(tasks::net::DownloadParam param) = 0;
  virtual boost::asio::awaitable<Done> apply_loader_change(BaselineLoader target) = 0;
  // The component set, and the folder its files were fetched into.
  virtual boost::asio::awaitable<Done> apply_components(const StoredComponentPack& components,
                                                        std::filesystem::path components_dir) = 0;
  // The last step before the journal is marked committed.
  virtual boost::asio::awaitable<Done> finish_client(std::string version_id) = 0;
  virtual void report_progress(const JobProgress& progress) = 0;
  virtual bool is_cancelled() = 0;
  // Completes once the job is asked to stop; never completes otherwise. Safe to abandon (the
  // waiting coroutine destroyed, or cancelled through its cancellation slot) at any point.
  virtual boost::asio::awaitable<void> cancelled() = 0;
  virtual boost::asio::awaitable<Done> before_apply();
  // "MODPACK_INSTALL_INTERRUPTED" when a stop was asked for already; otherwise the job is
  // marked committing and no longer stops.
  virtual Done begin_commit() = 0;
};

// The remote file a change expects.
struct ExpectedRemote {
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const ExpectedRemote&, const ExpectedRemote&) = default;
};

// One file change, in plan order. Neither `remote` nor `merged` nor `toggle`: a deletion.
struct CommitChange {
  std::string path;
  // Directories the moves may remove once they are empty.
  std::vector<std::string> prune_dirs;
  std::optional<ExpectedRemote> remote;
  // The file ends in its ".disabled" form.
  bool disabled = false;
  // Only the enabled/disabled form changes; no new content.
  bool toggle = false;
  // The new content is the merged text of `CommitInput::merged_texts`.
  bool merged = false;
  friend bool operator==(const CommitChange&, const CommitChange&) = default;
};

struct IgnoresExpectation {
  Ignores expected;  // "ignores.json" as the plan was made against it
  Ignores updated;   // what to store after the commit
};

struct OptionalChoices {
  std::vector<OptionalFile> known;
  std::vector<std::string> selected;
};

struct CommitInput {
  std::optional<IgnoresExpectation> ignores;
  std::filesystem::path instance_dir;
  // "{}.json" and "{}.jar" in the instance folder.
  std::string version_name;
  std::vector<CommitChange> changes;
  // Its version id is the target version id.
  Release release;
  BaselineLoader target_loader;
  // Every file of the target version.
  std::vector<StoredRemoteFile> remote_files;
  // The pack locators the pack-sourced files of `remote_files` and `components` are read
  // through, by the version id their source names.
  std::map<std::int64_t, std::shared_ptr<packs::PackLocator>> locators;
  std::optional<StoredComponentPack> components;
  BaselineOrigin origin;
  std::string from_version;
  BaselineLoader current_loader;
  std::vector<BaselineFile> baseline_files;
  std::string plan_hash;
  std::optional<std::vector<ComponentRef>> component_refs;
  std::optional<std::string> component_fingerprint;
  std::optional<OptionalChoices> optional_choices;
  std::map<std::string, std::string> merged_texts;
  std::map<std::string, std::string> text_baselines;
  bool uses_components = false;
};

}  // namespace olvex::instance::modpack_update::apply
