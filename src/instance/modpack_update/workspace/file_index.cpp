/*
 * Answers what stands at each expected path of an instance, hashing a file only when no remembered
 * entry matches its present size and time. A scan goes path by path through look_up, compute and
 * put_entry, or in bulk through indexed_file_states, compute_file_state and record_file_states.
 * Lookups and recordings hold the index lock, while hashing runs outside it. The same walk belongs
 * in the lookup, the hashing and the recording of one scan, since all three take sizes or times
 * from it.
 */
#include "instance/modpack_update/workspace/file_index.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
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
  // Seconds are widened to 64 bits before the multiplication; 5 s and 7 ns become 5000000007.
  return Meta{static_cast<std::uint64_t>(st.st_size),
              static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// One key however the folder is spelled: doubled, "." and trailing separators aside.
fs::path folder_key(const fs::path& dir) {
  fs::path key = dir.lexically_normal();
  // Normalising "/a/b/." leaves "/a/b/", which has no filename, so its parent "/a/b" becomes the
  // key. The root "/" has no relative part and stays as it is.
  if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
  return key;
}

// A disabled state was hashed from the ".disabled" twin, so its size and time must come from that
// file too.
fs::path recorded_file(const fs::path& dir, const std::string& relative, const LocalFileState& state) {
  return state.kind == Kind::Disabled ? dir / (relative + ".disabled") : dir / relative;
}

using helpers::misc::WalkedFiles;
using helpers::misc::WalkedMeta;

Meta meta_of(const WalkedMeta& walked) { return Meta{walked.size, walked.modified}; }

// The recorded file's metadata: the walk's when it saw the file, else the system's.
std::optional<Meta> recorded_metadata(const fs::path& dir, const std::string& relative, const LocalFileState& state,
                                      const WalkedFiles* walked) {
  if (walked != nullptr) {
    const WalkedMeta* seen =
        walked->find(state.kind == Kind::Disabled ? relative + ".disabled" : relative);
    if (seen != nullptr) return meta_of(*seen);
  }
  return metadata(recorded_file(dir, relative, state));
}

// Unknown stands for any lstat failure, a missing file included; compute then goes on as if no
// file were there.
enum class Standing { Regular, Other, Unknown };

// A link counts as no regular file: the index never follows one. The size comes with a regular
// file.
Standing standing(const fs::path& path, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Standing::Unknown;
  if (!S_ISREG(st.st_mode)) return Standing::Other;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return Standing::Regular;
}

// A file the walk saw is regular, with the walk's size.
Standing walked_standing(const fs::path& path, const std::string& relative, const WalkedFiles* walked,
                         std::uint64_t* size = nullptr) {
  if (walked != nullptr) {
    if (const WalkedMeta* seen = walked->find(relative)) {
      if (size != nullptr) *size = seen->size;
      return Standing::Regular;
    }
  }
  return standing(path, size);
}

utils::Result<FileKey, utils::IoError> hash(const fs::path& path, const fs::path& dir) {
  auto digest = helpers::modpack::sha1_file_hex(path);
  if (!digest) return utils::fail(utils::wrap_file_fault(std::move(digest).error(), path, dir));
  return FileKey{std::move(digest->hex), digest->size};
}

// `key` is folder_key(dir), made once per scan: comparing paths component by component is the
// dearest part of a lookup.
std::optional<LocalFileState> look_up(FileIndex& index, const fs::path& key, const fs::path& dir,
                                      const std::string& relative, const WalkedFiles* walked) {
  // The guard lives until the return, as `entry` refers into the map; the state is copied out
  // before the lock goes. A failed lock counts as a miss, which sends the caller on to hash the
  // file.
  auto guard = index.lock();
  if (!guard) return std::nullopt;
  const FileIndexMap& map = **guard;
  const auto folder = map.find(key);
  if (folder == map.end()) return std::nullopt;
  const auto found = folder->second.find(relative);
  if (found == folder->second.end()) return std::nullopt;
  const FileIndexEntry& entry = found->second;
  const std::optional<Meta> now = recorded_metadata(dir, relative, entry.state, walked);
  // Times are compared for equality, not order, so a file put back with an older time misses as
  // well.
  if (!now || now->size != entry.file_size || now->modified != entry.modified) return std::nullopt;
  return entry.state;
}

utils::Result<LocalFileState, utils::IoError> compute(const fs::path& dir, const std::string& relative,
                                                      const FileKey& expected, const WalkedFiles* walked) {
  const fs::path plain = dir / relative;
  const std::string twin_relative = relative + ".disabled";
  const fs::path twin = dir / twin_relative;
  std::uint64_t plain_size = 0;
  const Standing p = walked_standing(plain, relative, walked, &plain_size);
  // Checked before the twin: a folder or link at the plain path fails the scan even with a regular
  // ".disabled" file beside it.
  if (p == Standing::Other) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput, relative + " is not a regular file"));
  }
  // Unlike at the plain path, a twin that is a folder or a link raises no error and merely counts
  // as not there.
  const bool twin_regular = walked_standing(twin, twin_relative, walked) == Standing::Regular;
  // Both files are hashed whatever their sizes. put_entry does not keep such a state, so they are
  // hashed again on the next scan.
  if (p == Standing::Regular && twin_regular) {
    OLVEX_TRY(FileKey a, hash(plain, dir));
    OLVEX_TRY(FileKey b, hash(twin, dir));
    return LocalFileState::both(std::move(a), std::move(b));
  }
  if (p == Standing::Regular) {
    // A different size already proves different content. With 10 bytes expected and 12 on disk,
    // the answer is a plain state with an empty digest and size 12.
    if (plain_size != expected.size) return LocalFileState::plain(FileKey{"", plain_size});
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

// The static is built on the first call, once even when threads race for it, and every caller gets
// the same index.
FileIndex& file_index() {
  static FileIndex index;
  return index;
}

namespace {

// `key` is folder_key(dir). With a walk's metadata the entry holds what the walk saw before the
// file was hashed: a file changed in between then misses on the next scan instead of passing
// for the content hashed before the change.
void put_entry(FileIndexMap& index, const fs::path& key, const fs::path& dir, const std::string& relative,
               const LocalFileState& state, const WalkedFiles* walked) {
  // Nothing was hashed for an absent file, so there is nothing to spare next time; and a file
  // that appeared since must not be remembered as absent.
  if (state.kind == Kind::Absent || state.kind == Kind::Both || !is_record_path_safe(relative)) return;
  // A kept state without a digest would be returned as a hit later. If 12 bytes on disk missed an
  // expected 10 and a later scan expects 12, that hit would stop the file from being hashed.
  if ((state.kind == Kind::Plain || state.kind == Kind::Disabled) && state.key.sha1.empty()) return;
  const std::optional<Meta> meta = recorded_metadata(dir, relative, state, walked);
  if (!meta) return;
  // Folder and entry are created here when missing, and an older entry for the path is
  // overwritten.
  index[key][relative] = FileIndexEntry{state, meta->size, meta->modified};
}

}  // namespace

void put_file_index_entry(FileIndexMap& index, const fs::path& dir, const std::string& relative,
                          const LocalFileState& state) {
  put_entry(index, folder_key(dir), dir, relative, state, nullptr);
}

// No walk is passed, so each entry takes the size and time the system reports during this call,
// not those from when the state was computed.
void store_file_index(FileIndex& index, const fs::path& dir, const std::map<std::string, LocalFileState>& states) {
  const fs::path key = folder_key(dir);
  auto guard = index.lock();
  if (!guard) return;
  for (const auto& [relative, state] : states) put_entry(**guard, key, dir, relative, state, nullptr);
}

namespace {

// `folder` is folder_key(dir).
utils::Result<LocalFileState, utils::IoError> state_of_path(FileIndex& index, const fs::path& folder,
                                                            const fs::path& dir, const std::string& relative,
                                                            const FileKey& key, const WalkedFiles* walked) {
  // A recorded path that could leave the instance directory is never joined to it.
  if (!is_record_path_safe(relative)) return LocalFileState::absent();
  if (auto hit = look_up(index, folder, dir, relative, walked)) return std::move(*hit);
  OLVEX_TRY(LocalFileState state, compute(dir, relative, key, walked));
  // look_up has released the lock by now, so hashing held up no other user of the index. If the
  // lock fails, the state is still returned, just not remembered.
  if (auto guard = index.lock()) put_entry(**guard, folder, dir, relative, state, walked);
  return state;
}

}  // namespace

utils::Result<std::map<std::string, LocalFileState>, utils::IoError> scan_local_file_states(
    FileIndex& index, const fs::path& dir, const std::map<std::string, FileKey>& expected,
    const WalkedFiles* walked) {
  std::map<std::string, LocalFileState> states;
  const fs::path folder = folder_key(dir);
  for (const auto& [relative, key] : expected) {
    // The first failure ends the scan, but states computed before it are already in the index and
    // spare their files the next time.
    OLVEX_TRY(LocalFileState state, state_of_path(index, folder, dir, relative, key, walked));
    states.emplace(relative, std::move(state));
  }
  return states;
}

std::map<std::string, LocalFileState> indexed_file_states(FileIndex& index, const fs::path& dir,
                                                          const std::map<std::string, FileKey>& expected,
                                                          const WalkedFiles* walked) {
  std::map<std::string, LocalFileState> states;
  const fs::path folder = folder_key(dir);
  auto guard = index.lock();
  const FileIndexMap* map = guard ? &**guard : nullptr;
  const auto known = map != nullptr ? map->find(folder) : FileIndexMap::const_iterator();
  // The null check must come first: without a map, `known` is a default iterator that may not be
  // compared or followed.
  const bool has_folder = map != nullptr && known != map->end();
  for (const auto& [relative, key] : expected) {
    // A recorded path that could leave the instance directory is never joined to it.
    if (!is_record_path_safe(relative)) {
      // `expected` is walked in the same order `states` sorts by, so each new key belongs at the
      // end and the hint avoids a search.
      states.emplace_hint(states.end(), relative, LocalFileState::absent());
      continue;
    }
    if (!has_folder) continue;
    const auto found = known->second.find(relative);
    if (found == known->second.end()) continue;
    const FileIndexEntry& entry = found->second;
    const std::optional<Meta> now = recorded_metadata(dir, relative, entry.state, walked);
    if (!now || now->size != entry.file_size || now->modified != entry.modified) continue;
    states.emplace_hint(states.end(), relative, entry.state);
  }
  return states;
}

// Joins `relative` to the folder without a path check, so unsafe paths must be taken out
// beforehand; indexed_file_states has already answered those as absent.
utils::Result<LocalFileState, utils::IoError> compute_file_state(const fs::path& dir, const std::string& relative,
                                                                 const FileKey& expected, const WalkedFiles* walked) {
  return compute(dir, relative, expected, walked);
}

void record_file_states(FileIndex& index, const fs::path& dir, const std::map<std::string, LocalFileState>& states,
                        const WalkedFiles* walked) {
  const fs::path folder = folder_key(dir);
  auto guard = index.lock();
  if (!guard) return;
  for (const auto& [relative, state] : states) put_entry(**guard, folder, dir, relative, state, walked);
}

// Drops the entries of this one folder, under any spelling folder_key brings to the same key; an
// unknown folder changes nothing.
void forget_file_index(FileIndex& index, const fs::path& dir) {
  if (auto guard = index.lock()) (*guard)->erase(folder_key(dir));
}

}  // namespace olvex::instance::modpack_update
