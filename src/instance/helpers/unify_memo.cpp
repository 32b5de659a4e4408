/*
 * Keeps the records of unified folders in entries_, keyed by the folder's path text, and hands
 * them out while the file stamps still match. Between begin_walk and end_walk a scan asks
 * unchanged for a folder and, after a full unification, calls remember. Both mark the entry with
 * walk_, and end_walk uses that mark to drop folders the walk did not meet.
 */
#include "instance/helpers/unify_memo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "instance/models/instance_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;

bool nothing_pending(const Instance& record) {
  return record.mod_loader.status == ModLoaderStatus::Installed &&
         (!record.optifine || record.optifine->status == ModLoaderStatus::Installed);
}

// The stamp of the record file, when it holds exactly `expected` and did not change while it
// was read.
std::optional<utils::FileStamp> stamp_of_bytes(const fs::path& file, const std::string& expected) {
  // Both stamps and the bytes come from one descriptor, so they describe the same file even if
  // another is renamed over the path meanwhile.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::optional<utils::FileStamp> before = utils::file_stamp(fd);
  bool same = before && before->size == static_cast<std::int64_t>(expected.size());
  // The spare byte exposes a file that grew after the first stamp: with 100 bytes expected, up to
  // 101 are read and the comparison fails.
  std::string bytes(expected.size() + 1, '\0');
  std::size_t got = 0;
  while (same && got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  const std::optional<utils::FileStamp> after = utils::file_stamp(fd);
  ::close(fd);
  bytes.resize(got);
  if (!same || bytes != expected || after != before) return std::nullopt;
  return before;
}

}  // namespace

const Instance* UnifyMemo::unchanged(const std::string& folder, const VersionFileStamps& stamps,
                                     const std::optional<utils::FileStamp>& record_file) {
  if (!record_file) return nullptr;
  const auto it = entries_.find(folder);
  if (it == entries_.end() || it->second.versions != stamps || *record_file != it->second.record_file) return nullptr;
  // The pointer returned below stays good until the entry is replaced or erased by remember,
  // forget or end_walk.
  it->second.walk = walk_;
  return &it->second.record;
}

boost::asio::awaitable<void> UnifyMemo::remember(fs::path folder, VersionFileStamps before, Instance record) {
  // Comes first so that every early return below leaves the folder forgotten instead of holding an
  // outdated entry.
  forget(folder);
  if (record.version_path != folder || !nothing_pending(record)) co_return;
  auto encoded = codec::encode_pretty(record);
  if (!encoded) co_return;
  const std::string name = folder.filename().native();
  // The job owns copies of all it needs and does not capture `this`; entries_ is only touched
  // after the co_await.
  auto job = [folder, name, before, bytes = std::move(*encoded)]() -> std::optional<utils::FileStamp> {
    const auto json = utils::file_stamp(folder / (name + ".json"));
    const auto jar = utils::file_stamp(folder / (name + ".jar"));
    if (!json || !jar || VersionFileStamps{*json, *jar} != before) return std::nullopt;
    auto record_file = stamp_of_bytes(instance_config_path(folder), bytes);
    const std::int64_t now = utils::wall_clock_ns();
    if (!record_file || !utils::is_settled(*record_file, now) || !utils::is_settled(before.version_json, now) ||
        !utils::is_settled(before.client_jar, now)) {
      return std::nullopt;
    }
    return record_file;
  };
  // The fallback is empty, so when run_blocking_or answers it the folder is not remembered.
  std::optional<utils::FileStamp> unchecked;
  auto checked = co_await runtime::run_blocking_or(std::move(job), std::move(unchecked));
  if (!checked) co_return;
  record.game_dir.clear();
  entries_.insert_or_assign(folder.native(),
                            Entry{folder.parent_path().native(), walk_, before, *checked, std::move(record)});
}

void UnifyMemo::forget(const fs::path& folder) { entries_.erase(folder.native()); }

void UnifyMemo::begin_walk(const fs::path&) { ++walk_; }

void UnifyMemo::end_walk(const fs::path& versions) {
  // In walk 7 a folder met is marked 7, while one deleted since still carries 6 and goes. Entries
  // under another parent stay, as this walk says nothing of them. The parent is compared as text,
  // so `versions` must be spelled as in the folders' own paths, without a trailing slash.
  std::erase_if(entries_, [&](const auto& item) {
    return item.second.walk != walk_ && item.second.parent == versions.native();
  });
}

UnifyMemo& unify_memo(const shell::AppHandle& app) {
  if (UnifyMemo* memo = app.try_state<UnifyMemo>()) return *memo;
  app.managed().emplace<UnifyMemo>();
  return app.state<UnifyMemo>();
}

}  // namespace olvex::instance::helpers
