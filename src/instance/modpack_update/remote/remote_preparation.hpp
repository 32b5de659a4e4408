#pragma once
// Turning the resolved target of an update into the one checked remote modpack that planning,
// applying, campus installs and publishing work from: a channel version validated with its pack
// locator, or a modpack archive (staged from the user's disk, or downloaded from its platform
// into the update workspace under its SHA-1 and verified) read and listed. The result is kept
// in the remote cache, so a second preparation of the same version sends no request and reads
// no archive; a cached or fresh result alike must then belong to the instance's line and pass
// the structural checks.
//
// Callers hold the instance's modpack operation lock: two preparations of one instance would
// write the same cache file.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::remote {

// The remote cache's write of a fresh preparation, left to the blocking pool while its caller
// goes on: the record of a large pack takes milliseconds to encode and a flush to write, which
// the plan built meanwhile need not wait for. The caller waits for it (settled) before it lets
// go of the instance's lock or starts a commit, since a resume after a kill takes the version
// from that cache; so it keeps this object outside any step a cancel can stop. A failed write
// is logged and costs only that, as an inline one.
class RemoteCacheWriteBehind {
 public:
  // The write goes through `ops`, which must outlive it.
  explicit RemoteCacheWriteBehind(utils::FileOps& ops = utils::system_file_ops()) : ops_(ops) {}

  // Until the write under way, if any, has ended; at once when there was none (the answer came
  // from the cache, or the preparation failed before a record was made).
  boost::asio::awaitable<void> settled();
  // Starts the write `spawn` makes unless settled() has begun: a step that was cancelled and
  // still runs on another thread while its caller goes on would write after the caller let go
  // of the instance, so its write is dropped (the record is then missing, as after a kill at
  // that point).
  void start(const std::function<runtime::JoinHandle<void>()>& spawn);
  utils::FileOps& ops() const noexcept { return ops_; }

 private:
  utils::FileOps& ops_;
  std::mutex mutex_;
  bool closed_ = false;
  std::optional<runtime::JoinHandle<void>> write_;
};

// Errors: a file fault text when the remote folder cannot be made; "MODPACK_UPDATE_REMOTE_INVALID"
// for a target of no kind, an archive SHA-1 that is not 40 hexadecimal digits, a refused channel
// manifest, or a staged archive that cannot be read or hashes to another SHA-1;
// "MODPACK_UPDATE_LINE_MISMATCH" for another game version (or loader, once the instance holds
// a version of its origin); otherwise the text of the failing download, reader or check.
// With `behind`, the fresh record is written through it instead of before this answers.
boost::asio::awaitable<utils::Result<sources::RemoteModpack, utils::OlvexError>> prepare_remote_archive(
    shell::AppHandle app, InstanceOrigin origin, std::filesystem::path instance_dir, std::string instance_name,
    sources::UpdateSource target, RemoteCacheWriteBehind* behind = nullptr);

}  // namespace olvex::instance::modpack_update::remote
