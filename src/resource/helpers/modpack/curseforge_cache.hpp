#pragma once
// The CurseForge file metadata cache, "curseforge_file_meta.json" in the application data
// folder: what the import learned about CurseForge files, one record per file id, shared by
// every instance and kept across runs, at most 20000 entries. The file is one compact line,
// {"schema":1,"entries":{"<file id>":{"meta":{...},"last_used":<unix seconds>},...}}.
//
// A load never fails: a missing, unreadable, foreign or damaged file is an empty cache (only
// damage is logged). A store reads the file again, merges into it, evicts the least recently
// used entries beyond the limit and replaces the file whole, so a crash leaves the old file or
// the new one. Stores are serialised by curseforge_meta_cache_lock(). Both are blocking file
// work for the blocking pool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "resource/helpers/modpack/curseforge_records.hpp"
#include "runtime/async_mutex.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

inline constexpr std::string_view kCurseForgeMetaCacheFileName = "curseforge_file_meta.json";
inline constexpr std::string_view kCurseForgeCacheLogTarget = "app_lib::instance::helpers::modpack::curseforge_cache";
inline constexpr std::uint32_t kCurseForgeMetaCacheSchema = 1;
inline constexpr std::size_t kCurseForgeMetaCacheLimit = 20000;

struct CacheEntry {
  CurseForgeFileMeta meta;
  std::uint64_t last_used = 0;  // unix seconds of the last store that wrote or served it
  friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};
OLVEX_RECORD_DECLARE(CacheEntry)

// File id to entry.
using CurseForgeMetaCache = std::map<std::uint64_t, CacheEntry>;

// The cache of `path`; empty on any problem, with the warning "Ignoring unreadable CurseForge
// metadata cache: {}" when the file is there but does not read.
CurseForgeMetaCache load_curseforge_meta_cache(const std::filesystem::path& path);

using FetchedMeta = std::vector<std::pair<std::uint64_t, CurseForgeFileMeta>>;

// Merges `fetched` (written with the time `now`) into the file as it is now, refreshes the
// last use of the `hits` it still holds, evicts beyond the limit, then writes the file whole.
// `now` none: the clock, 0 before 1970.
utils::Result<void, utils::IoError> store_curseforge_meta_cache(const std::filesystem::path& path,
                                                                const FetchedMeta& fetched,
                                                                const std::vector<std::uint64_t>& hits,
                                                                utils::FileOps& ops = utils::system_file_ops(),
                                                                std::optional<std::uint64_t> now = std::nullopt);

// The compact text of a cache of schema 1.
std::string curseforge_meta_cache_text(const CurseForgeMetaCache& cache);

struct CacheLockToken {};
// The one lock of the process around the stores.
runtime::AsyncMutex<CacheLockToken>& curseforge_meta_cache_lock();

}  // namespace olvex::resource::helpers::modpack
