// The steps every commit caller runs around the commit: the update lock, the game check, the
// recovery of an interrupted update, the checks of the remote modpack, and the clean-up after a
// commit that failed.
#include "instance/modpack_update/jobs/apply_job.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/update_commit.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/sources/remote_modpack_check.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/borrowing_blocking.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using utils::fail;

namespace {

// The checks of the commit's remote modpack: files, rules and component set as the input holds
// them. The file lists are lent to the checked record and given back, not copied: they hold
// every file of the target.
utils::Result<void, std::string> check_remote_of_input(apply::CommitInput& input) {
  StoredRemoteModpack remote;
  remote.version_id = input.release.version_id;
  remote.label = input.release.label;
  remote.loader = input.target_loader;
  remote.files = std::move(input.remote_files);
  remote.rules = input.release.rules;
  remote.rules_manifest = input.release.rules_manifest;
  remote.component_pack = std::move(input.components);
  auto checked = sources::check_remote_modpack(remote, input.version_name);
  const bool listed = checked && remote_has_listed_file(remote);
  input.remote_files = std::move(remote.files);
  input.components = std::move(remote.component_pack);
  if (!checked) return fail(checked.error().message);
  if (listed) return fail(std::string(code_text(InstanceError::ModpackUpdateRemoteInvalid)));
  return utils::ok;
}

bool any_listed(const std::vector<StoredRemoteFile>& files) {
  for (const StoredRemoteFile& file : files) {
    if (std::holds_alternative<StoredFileSource::Listed>(file.source.value)) return true;
  }
  return false;
}

bool cached_files_present(const std::vector<StoredRemoteFile>& files) {
  for (const StoredRemoteFile& file : files) {
    const auto* cached = std::get_if<StoredFileSource::Cached>(&file.source.value);
    if (cached == nullptr) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(cached->path, ec);
    if (ec || size != file.key.size) return false;
  }
  return true;
}

// Under the update lock: the game check, the recovery and the checks of the remote modpack.
// Blocking.
utils::Result<void, std::string> checks_before_commit(apply::ApplyHost& host, apply::CommitInput& input,
                                                      utils::FileOps& ops) {
  if (auto running = host.ensure_not_running(); !running) return fail(running.error().message);
  auto recovered = recover_interrupted_update(input.instance_dir, ops);
  if (!recovered) return fail(std::move(recovered).error());
  return check_remote_of_input(input);
}

// After a failed commit: a journal left behind is the next recovery's, and so is its backup,
// also while the journal cannot be read (the recovery keeps both then, and the backup may hold
// the only copy of the replaced files). Only with no journal at all does the backup hold
// nothing anyone will read. Blocking.
void clean_after_failed_commit(const fs::path& instance_dir) {
  auto journal = read_update_journal(instance_dir);
  if (!journal || *journal) return;
  std::error_code ignored;
  fs::remove_all(backup_dir(instance_dir), ignored);
}

}  // namespace

boost::asio::awaitable<utils::Result<void, std::string>> run_prepared_update(apply::ApplyHost& host,
                                                                            apply::CommitInput input,
                                                                            utils::FileOps& ops) {
  auto lock = lock_instance_for_update(input.instance_dir);
  if (!lock) co_return fail(std::move(lock).error());
  auto check = [&host, &input, &ops] { return checks_before_commit(host, input, ops); };
  auto checked = co_await runtime::run_blocking_borrowing(std::move(check));
  if (!checked) co_return fail(std::move(checked).error());

  auto committed = co_await apply::modpack_update_commit(host, input, ops);
  if (committed) co_return utils::ok;
  auto clean = [directory = input.instance_dir] { clean_after_failed_commit(directory); };
  (void)co_await runtime::spawn_blocking(std::move(clean));
  co_return fail(std::move(committed).error().message);
}

bool remote_has_listed_file(const StoredRemoteModpack& remote) {
  if (any_listed(remote.files)) return true;
  return remote.component_pack && any_listed(remote.component_pack->files);
}

bool cached_sources_present(const StoredRemoteModpack& remote) {
  if (!cached_files_present(remote.files)) return false;
  return !remote.component_pack || cached_files_present(remote.component_pack->files);
}

}  // namespace olvex::instance::modpack_update
