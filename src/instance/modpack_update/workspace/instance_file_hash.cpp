#include "instance/modpack_update/workspace/instance_file_hash.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/parallel_blocking.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_kind.hpp"
#include "utils/full_lowercase.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDisabledSuffix = ".disabled";

enum class Standing { Missing, Regular, Other };

// Links count as no regular file: a link is never followed out of the instance.
Standing standing(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Standing::Missing;
  return S_ISREG(st.st_mode) ? Standing::Regular : Standing::Other;
}

// False only when no path below `folder` can resolve: a lookup of one fails as the folder's
// own does.
bool reachable(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 || !utils::names_unreachable_folder(errno);
}

utils::IoError not_regular(const std::string& relative) {
  return utils::IoError::custom(utils::IoErrorKind::InvalidInput, relative + " is not a regular file");
}

utils::Result<FileKey, utils::IoError> hash(const fs::path& path, const fs::path& instance_dir) {
  auto digest = helpers::modpack::sha1_file_hex(path);
  if (!digest) return utils::fail(utils::wrap_file_fault(std::move(digest).error(), path, instance_dir));
  return FileKey{std::move(digest->hex), digest->size};
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The names of a folder in byte order; none when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& dir) {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_real_dir(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What one scan learnt of the instance's folders, by their path relative to the instance:
// the candidates of a release mostly share a few folders, and without this every missing
// file had each folder above it listed again (a 2,000-file update listed the instance folder
// and its "config" some 4,000 times).
class FolderMemo {
 public:
  explicit FolderMemo(const fs::path& instance_dir) : instance_dir_(instance_dir) {}

  const std::optional<std::vector<std::string>>& names(const std::string& folder) {
    auto found = names_.find(folder);
    if (found == names_.end()) found = names_.emplace(folder, list_names(path_of(folder))).first;
    return found->second;
  }
  bool real_dir(const std::string& folder) {
    auto found = real_dirs_.find(folder);
    if (found == real_dirs_.end()) found = real_dirs_.emplace(folder, is_real_dir(path_of(folder))).first;
    return found->second;
  }
  const fs::path& instance_dir() const { return instance_dir_; }

 private:
  fs::path path_of(const std::string& folder) const { return folder.empty() ? instance_dir_ : instance_dir_ / folder; }

  const fs::path& instance_dir_;
  std::map<std::string, std::optional<std::vector<std::string>>> names_;
  std::map<std::string, bool> real_dirs_;
};

// The folders on disk whose components equal `folder`'s once lower-cased, the exact spelling
// first and the others in byte order. Links are not entered.
std::vector<std::string> folders_on_disk(FolderMemo& memo, std::string_view folder) {
  std::vector<std::string> level{""};
  std::size_t from = 0;
  while (from < folder.size() && !level.empty()) {
    std::size_t sep = folder.find('/', from);
    if (sep == std::string_view::npos) sep = folder.size();
    const std::string component(folder.substr(from, sep - from));
    const std::string lower = utils::full_lowercase(component);
    from = sep + 1;
    std::vector<std::string> next;
    for (const std::string& parent : level) {
      const auto join = [&](const std::string& name) { return parent.empty() ? name : parent + "/" + name; };
      if (memo.real_dir(join(component))) next.push_back(join(component));
      const auto& names = memo.names(parent);
      if (!names) continue;
      for (const std::string& name : *names)
        if (name != component && utils::full_lowercase(name) == lower && memo.real_dir(join(name)))
          next.push_back(join(name));
    }
    level = std::move(next);
  }
  return level;
}

std::optional<CaseFoldedFind> find_in(FolderMemo& memo, const std::string& candidate, const std::string& disk_folder,
                                      const std::string& file) {
  const auto& names = memo.names(disk_folder);
  if (!names) return std::nullopt;
  const std::string lower = utils::full_lowercase(file);
  const std::string lower_twin = lower + std::string(kDisabledSuffix);
  for (const std::string& name : *names) {
    const std::string folded = utils::full_lowercase(name);
    std::string stem;
    if (folded == lower) {
      stem = name;
    } else if (folded == lower_twin && name.size() > kDisabledSuffix.size()) {
      stem = name.substr(0, name.size() - kDisabledSuffix.size());
    } else {
      continue;
    }
    const std::string on_disk = disk_folder.empty() ? stem : disk_folder + "/" + stem;
    auto state = hash_instance_file(memo.instance_dir(), on_disk);
    if (!state || !state->present()) continue;
    return CaseFoldedFind{candidate, on_disk, std::move(*state)};
  }
  return std::nullopt;
}

std::optional<CaseFoldedFind> find_folded(FolderMemo& memo, const std::string& candidate) {
  const std::size_t slash = candidate.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(candidate).substr(0, slash);
  const std::string file = slash == std::string::npos ? candidate : candidate.substr(slash + 1);
  for (const std::string& disk_folder : folders_on_disk(memo, folder))
    if (auto found = find_in(memo, candidate, disk_folder, file)) return found;
  return std::nullopt;
}

}  // namespace

utils::Result<LocalFileState, utils::IoError> hash_instance_file(const fs::path& instance_dir,
                                                                 const std::string& relative) {
  if (!is_record_path_safe(relative))
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput, "MODPACK_UPDATE_REMOTE_INVALID"));
  const std::string twin_relative = relative + std::string(kDisabledSuffix);
  const fs::path plain = instance_dir / relative;
  const fs::path twin = instance_dir / twin_relative;
  const Standing p = standing(plain);
  if (p == Standing::Other) return utils::fail(not_regular(relative));
  const Standing t = standing(twin);
  if (t == Standing::Other) return utils::fail(not_regular(twin_relative));
  if (p == Standing::Regular && t == Standing::Regular) {
    OLVEX_TRY(FileKey a, hash(plain, instance_dir));
    OLVEX_TRY(FileKey b, hash(twin, instance_dir));
    return LocalFileState::both(std::move(a), std::move(b));
  }
  if (p == Standing::Regular) {
    OLVEX_TRY(FileKey a, hash(plain, instance_dir));
    return LocalFileState::plain(std::move(a));
  }
  if (t == Standing::Regular) {
    OLVEX_TRY(FileKey b, hash(twin, instance_dir));
    return LocalFileState::disabled(std::move(b));
  }
  return LocalFileState::absent();
}

namespace {

// Whether each path (in the set's order) lies in a folder where no name can be looked up, and is
// then absent without a look. The new files of a release mostly lie in folders the instance
// lacks, and each of them cost two lookups of its whole path, both bound to fail; each folder is
// asked once.
std::vector<bool> unreachable_paths(const fs::path& instance_dir, const std::set<std::string>& paths) {
  std::vector<bool> out;
  out.reserve(paths.size());
  // By folder, relative to the instance: whether no name in it can be looked up.
  std::map<std::string, bool, std::less<>> unreachable;
  for (const std::string& relative : paths) {
    const std::size_t slash = relative.rfind('/');
    bool gone = false;
    if (slash != std::string::npos && is_record_path_safe(relative)) {
      const std::string_view folder = std::string_view(relative).substr(0, slash);
      auto found = unreachable.find(folder);
      if (found == unreachable.end()) {
        found = unreachable.emplace(std::string(folder), !reachable(instance_dir / folder)).first;
      }
      gone = found->second;
    }
    out.push_back(gone);
  }
  return out;
}

}  // namespace

boost::asio::awaitable<utils::Result<std::map<std::string, LocalFileState>, utils::IoError>> hash_paths_on_pool(
    fs::path instance_dir, std::set<std::string> paths) {
  if (paths.empty()) co_return std::map<std::string, LocalFileState>();
  // Shared with the jobs: a job still running when this task is cancelled reads it safely.
  struct Work {
    fs::path instance_dir;
    std::vector<std::string> paths;
    std::vector<bool> unreachable;
  };
  auto work = std::make_shared<Work>();
  work->instance_dir = std::move(instance_dir);
  work->paths.assign(paths.begin(), paths.end());
  auto look = [work, paths = std::move(paths)] { return unreachable_paths(work->instance_dir, paths); };
  auto looked = co_await runtime::spawn_blocking(std::move(look));
  if (!looked) {
    co_return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, runtime::olvex_message(looked.error())));
  }
  work->unreachable = std::move(looked).value();

  auto state = [work](std::size_t i) -> utils::Result<LocalFileState, utils::IoError> {
    if (work->unreachable[i]) return LocalFileState::absent();
    return hash_instance_file(work->instance_dir, work->paths[i]);
  };
  auto states = co_await runtime::parallel_blocking(work->paths.size(), 0, std::move(state));
  if (!states) co_return utils::fail(utils::IoError::custom(utils::IoErrorKind::Other, std::move(states).error()));
  std::map<std::string, LocalFileState> out;
  for (std::size_t i = 0; i < states->size(); ++i) {
    auto& found = (*states)[i];
    if (!found) co_return utils::fail(std::move(found).error());
    out.emplace_hint(out.end(), work->paths[i], std::move(found).value());
  }
  co_return out;
}

std::vector<CaseFoldedFind> case_folded_scan_blocking(const fs::path& instance_dir, const std::set<std::string>& paths,
                                                      const std::map<std::string, LocalFileState>& states) {
  std::vector<CaseFoldedFind> finds;
  FolderMemo memo(instance_dir);
  for (const std::string& candidate : paths) {
    const auto known = states.find(candidate);
    if (known != states.end() && known->second.present()) continue;
    if (!is_record_path_safe(candidate)) continue;
    if (auto found = find_folded(memo, candidate)) finds.push_back(std::move(*found));
  }
  return finds;
}

}  // namespace olvex::instance::modpack_update
