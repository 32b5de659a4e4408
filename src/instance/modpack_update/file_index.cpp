/*
 * Works out what stands on disk for a set of recorded paths and hashes again only where a
 * remembered answer no longer fits. A scan tries the index first, computes the state on a miss and
 * stores it for the next scan. The index maps a normalised folder to its relative paths, and an
 * entry is used only while the file's size and modification time match. The index lock is taken
 * for each lookup and each store but not while a file is hashed, and failing to get it costs only
 * the reuse.
 */
#include "instance/modpack_update/file_index.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/base_copies.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using Kind = LocalFileState::Kind;

struct Meta {
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;
};

std::optional<Meta> metadata(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The time is nanoseconds since the epoch: 2 s and 5 ns become 2000000005.
  return Meta{static_cast<std::uint64_t>(st.st_size),
              static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// One key however the folder is spelled: doubled, "." and trailing separators aside.
fs::path folder_key(const fs::path& dir) {
  fs::path key = dir.lexically_normal();
  // "/games/pack//./" normalises to "/games/pack/", whose last component is empty, so the parent
  // "/games/pack" becomes the key. A bare "/" has no relative part and stays as it is.
  if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
  return key;
}

fs::path recorded_file(const fs::path& dir, const std::string& relative, const LocalFileState& state) {
  return state.kind == Kind::Disabled ? dir / (relative + ".disabled") : dir / relative;
}

// Unknown covers every lstat failure, a missing file included; compute() then goes on as if that
// name held no file.
enum class Standing { Regular, Other, Unknown };

// A link counts as no regular file: the index never follows one.
Standing standing(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Standing::Unknown;
  return S_ISREG(st.st_mode) ? Standing::Regular : Standing::Other;
}

utils::Result<FileKey, utils::IoError> hash(const fs::path& path, const fs::path& dir) {
  auto digest = helpers::modpack::sha1_file_hex(path);
  if (!digest) return utils::fail(utils::wrap_file_fault(std::move(digest).error(), path, dir));
  return FileKey{std::move(digest->hex), digest->size};
}

// `key` is folder_key(dir), made once per scan: comparing paths component by component is the
// dearest part of a lookup.
std::optional<LocalFileState> look_up(FileIndex& index, const fs::path& key, const fs::path& dir,
                                      const std::string& relative) {
  // The guard must live until the return, because `entry` refers into the map and its state is
  // copied out under the lock.
  auto guard = index.lock();
  if (!guard) return std::nullopt;
  const FileIndexMap& map = **guard;
  const auto folder = map.find(key);
  if (folder == map.end()) return std::nullopt;
  const auto found = folder->second.find(relative);
  if (found == folder->second.end()) return std::nullopt;
  const FileIndexEntry& entry = found->second;
  const std::optional<Meta> now = metadata(recorded_file(dir, relative, entry.state));
  // An entry stored at 120 bytes misses once the file has 121, and a changed time alone misses
  // too. The caller then computes the state afresh.
  if (!now || now->size != entry.file_size || now->modified != entry.modified) return std::nullopt;
  return entry.state;
}

// `expected` serves only the size shortcut for a lone plain file. Something other than a regular
// file under the plain name is an error, while such a twin is simply not counted.
utils::Result<LocalFileState, utils::IoError> compute(const fs::path& dir, const std::string& relative,
                                                      const FileKey& expected) {
  const fs::path plain = dir / relative;
  const fs::path twin = dir / (relative + ".disabled");
  const Standing p = standing(plain);
  if (p == Standing::Other) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput, relative + " is not a regular file"));
  }
  const bool twin_regular = standing(twin) == Standing::Regular;
  if (p == Standing::Regular && twin_regular) {
    OLVEX_TRY(FileKey a, hash(plain, dir));
    OLVEX_TRY(FileKey b, hash(twin, dir));
    return LocalFileState::both(std::move(a), std::move(b));
  }
  if (p == Standing::Regular) {
    struct stat st {};
    if (::lstat(plain.c_str(), &st) != 0)
      return utils::fail(utils::wrap_file_fault(utils::IoError::last_os_error(), plain, dir));
    // A different size already proves different content, so hashing is skipped: with 100 bytes
    // expected and 140 found, the key is an empty digest with size 140.
    if (static_cast<std::uint64_t>(st.st_size) != expected.size)
      return LocalFileState::plain(FileKey{"", static_cast<std::uint64_t>(st.st_size)});
    OLVEX_TRY(FileKey a, hash(plain, dir));
    return LocalFileState::plain(std::move(a));
  }
  if (twin_regular) {
    OLVEX_TRY(FileKey b, hash(twin, dir));
    return LocalFileState::disabled(std::move(b));
  }
  return LocalFileState::absent();
}

}  // namespace

FileIndex& file_index() {
  static FileIndex index;
  return index;
}

void put_file_index_entry(FileIndexMap& index, const fs::path& dir, const std::string& relative,
                          const LocalFileState& state) {
  // The caller holds the index lock. A Both state is not stored, since an entry has room for the
  // size and time of one file only.
  if (state.kind == Kind::Both || !is_record_path_safe(relative)) return;
  // An empty digest means "not the expected size" for one particular expectation. Stored, it would
  // be handed to a later scan that expects another size.
  if ((state.kind == Kind::Plain || state.kind == Kind::Disabled) && state.key.sha1.empty()) return;
  const std::optional<Meta> meta = metadata(recorded_file(dir, relative, state));
  if (!meta) return;
  index[folder_key(dir)][relative] = FileIndexEntry{state, meta->size, meta->modified};
}

void store_file_index(FileIndex& index, const fs::path& dir, const std::map<std::string, LocalFileState>& states) {
  // One lock covers the whole batch, file lookups on disk included.
  auto guard = index.lock();
  if (!guard) return;
  for (const auto& [relative, state] : states) put_file_index_entry(**guard, dir, relative, state);
}

utils::Result<std::map<std::string, LocalFileState>, utils::IoError> scan_local_file_states(
    FileIndex& index, const fs::path& dir, const std::map<std::string, FileKey>& expected) {
  std::map<std::string, LocalFileState> states;
  const fs::path folder = folder_key(dir);
  for (const auto& [relative, key] : expected) {
    // A recorded path that could leave the instance directory is never joined to it.
    if (!is_record_path_safe(relative)) {
      states.emplace(relative, LocalFileState::absent());
      continue;
    }
    if (auto hit = look_up(index, folder, dir, relative)) {
      states.emplace(relative, std::move(*hit));
      continue;
    }
    // The first failure ends the scan without a result, but states stored for earlier paths stay
    // in the index.
    OLVEX_TRY(LocalFileState state, compute(dir, relative, key));
    // The entry is stored before `state` is moved into the result; the other way round would store
    // an emptied state.
    if (auto guard = index.lock()) put_file_index_entry(**guard, dir, relative, state);
    states.emplace(relative, std::move(state));
  }
  return states;
}

void forget_file_index(FileIndex& index, const fs::path& dir) {
  if (auto guard = index.lock()) (*guard)->erase(folder_key(dir));
}

}  // namespace olvex::instance::modpack_update
