/*
 * Tells instance folders left by a cut-off creation from those still being made, and removes the
 * former. Two things decide it: a mark file on disk, which outlives the process, and a
 * process-wide set of held names, which does not. A CreationClaim enters its name in that set and
 * takes it out on destruction; both sweeps look at folders only while such a claim is held. They
 * share one routine that checks the mark and the finished files before it deletes.
 */
#include "instance/helpers/creation_mark.hpp"

#include <sys/stat.h>

#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "instance/helpers/client_profile_unify.hpp"
#include "instance/helpers/versions_scan.hpp"
#include "utils/debug_quote.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/logging/logger.hpp"
#include "utils/no_follow_tree.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers {

namespace fs = std::filesystem;

namespace {

// The names held by this process. A process of its own owns the data folder, so whatever else
// holds a mark was cut off.
struct HeldNames {
  // Guards `keys`; held only for the insert or the erase, not during disk work.
  std::mutex mutex;
  std::set<std::string> keys;
};

HeldNames& held_names() {
  static HeldNames names;
  return names;
}

// A path cannot contain a NUL byte, so folder and name cannot run together into another pair's
// key. The folder is normalised as text only: "data/./versions" and "data/versions" give the same
// key.
std::string key_of(const fs::path& versions, std::string_view lower_name) {
  std::string key = versions.lexically_normal().native();
  key.push_back('\0');
  key.append(lower_name);
  return key;
}

// A failed stat counts as "not that kind", so a missing entry and an unreadable one both answer
// false.
bool entry_is(const fs::path& path, bool (*kind)(mode_t), bool follow) {
  struct stat info {};
  const int status = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return status == 0 && kind(info.st_mode);
}
bool is_dir(mode_t mode) { return S_ISDIR(mode); }
bool is_regular(mode_t mode) { return S_ISREG(mode); }

std::string quoted(const fs::path& path) { return utils::debug_quoted(utils::utf8_lossy(path.native())); }

// The sweep of one folder whose name the caller holds.
bool remove_if_interrupted(const fs::path& folder) {
  // Not followed: a link to a folder is left alone, even when the folder behind it holds a mark.
  if (!entry_is(folder, is_dir, false)) return false;
  const fs::path mark = folder / kCreationMarkName;
  if (!entry_is(mark, is_regular, false)) return false;
  const std::string name = folder.filename().native();
  // The files the scan takes an instance in by: a creation cut off after its last step left an
  // instance that is listed, which keeps its folder; only the stale mark goes.
  if (entry_is(folder / (name + ".json"), is_regular, true) && entry_is(folder / (name + ".jar"), is_regular, true)) {
    // The error is dropped; a mark that stays is met again by the next sweep.
    std::error_code ec;
    fs::remove(mark, ec);
    return false;
  }
  std::optional<std::string> failure;
  // The tree is listed before anything is deleted, so a failed listing leaves the folder as it
  // was.
  auto listed = utils::list_tree_no_follow(folder);
  if (!listed) {
    failure = listed.error().to_string();
  } else if (*listed) {
    if (auto removed = utils::remove_listed_tree(**listed); !removed) failure = removed.error().to_string();
  }
  if (failure) {
    OLVEX_LOG_WARN(kMiscLogTarget, "Could not remove the folder of an interrupted instance creation {}: {}",
                   quoted(folder), *failure);
    return false;
  }
  OLVEX_LOG_WARN(kMiscLogTarget, "Removed the folder of an interrupted instance creation: {}", quoted(folder));
  return true;
}

}  // namespace

std::optional<CreationClaim> CreationClaim::take(const fs::path& versions, std::string_view name) {
  std::string lower = utils::full_lowercase(name);
  std::string key = key_of(versions, lower);
  HeldNames& names = held_names();
  std::lock_guard lock(names.mutex);
  // Check and entry are one step under the lock, so of two simultaneous calls for "Pack" and
  // "pack" only one gets a claim.
  if (!names.keys.insert(key).second) return std::nullopt;
  return CreationClaim(versions, std::move(lower), std::move(key));
}

CreationClaim::~CreationClaim() {
  // This test must come before the lock: `take` destroys its moved-from temporary while it still
  // holds the same mutex, which would otherwise be locked twice.
  if (key_.empty()) return;
  HeldNames& names = held_names();
  std::lock_guard lock(names.mutex);
  names.keys.erase(key_);
}

CreationClaim::CreationClaim(CreationClaim&& other) noexcept
    : versions_(std::move(other.versions_)), lower_name_(std::move(other.lower_name_)), key_(std::move(other.key_)) {
  // A moved-from string has no guaranteed content. Without the clear, the old object could release
  // a name the new one still holds.
  other.key_.clear();
}

void CreationClaim::sweep_interrupted() const {
  std::vector<fs::path> matching;
  const auto names = version_entry_names(versions_);
  if (!names) return;
  for (const std::string& entry : *names) {
    // On a file system that tells case apart, several folders can match: a claim on "Pack" covers
    // "PACK" and "pack". Names that are not valid UTF-8 are passed over.
    if (utils::is_valid_utf8(entry) && utils::full_lowercase(entry) == lower_name_) {
      matching.push_back(versions_ / entry);
    }
  }
  for (const fs::path& folder : matching) (void)remove_if_interrupted(folder);
}

utils::Result<void, utils::IoError> write_creation_mark(const fs::path& version_dir, utils::FileOps& ops) {
  OLVEX_TRY(const int fd, ops.create_new(version_dir / kCreationMarkName, 0644));
  auto written = utils::write_all(ops, fd, "creation under way\n");
  // Closed even after a failed write, so the descriptor does not leak. The write's error takes
  // precedence, and a close error alone still fails the call. The text is for people: the sweep
  // only checks that the mark is a regular file.
  auto closed = ops.close(fd);
  if (!written) return written;
  return closed;
}

utils::Result<void, utils::IoError> remove_creation_mark(const fs::path& version_dir, utils::FileOps& ops) {
  return ops.remove(version_dir / kCreationMarkName);
}

bool sweep_interrupted_creation(const fs::path& versions, const std::string& name) {
  // Held until the function returns, so no creation in this process can claim the name during the
  // removal. Only the exact spelling of `name` is swept here.
  const auto claim = CreationClaim::take(versions, name);
  if (!claim) return false;
  return remove_if_interrupted(versions / name);
}

}  // namespace olvex::instance::helpers
