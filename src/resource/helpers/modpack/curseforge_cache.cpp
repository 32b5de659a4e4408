/*
 * Keeps CurseForge file metadata in a JSON file between runs, with a last-used time for each
 * entry. Loading treats the file as expendable: whatever cannot be read, decoded or matched to the
 * current schema yields an empty cache. Storing loads the file again, merges new and reused
 * entries, evicts the least recently used beyond the limit and replaces the file atomically. The
 * codec functions in between check that the ids used as member names are well formed and unique.
 */
#include "resource/helpers/modpack/curseforge_cache.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/data_errors.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::resource::helpers::modpack {

// Both members are required, so one entry lacking either fails the decoding, and with it the load
// of the entire cache.
OLVEX_RECORD_DEFINE(CacheEntry, "CacheEntry", Lenient, field("meta", &CacheEntry::meta, Required),
                    field("last_used", &CacheEntry::last_used, Required));

namespace {

// The member names of "entries" are file ids: decimal, no sign, no leading zero, no spaces.
std::optional<std::uint64_t> file_id_of(std::string_view key) {
  // Allows one spelling per id, the one std::to_string writes: "0" and "70" pass, "" and "070" do
  // not. Two different member names therefore cannot stand for the same id.
  if (key.empty() || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t id = 0;
  // The digits are already checked, so what can still fail is the range: "18446744073709551616" is
  // one more than 64 bits hold and is refused instead of wrapping round.
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return id;
}

// A type of its own around the map, so that the JSON functions below can write numeric ids as
// member names.
struct CacheEntries {
  CurseForgeMetaCache map;
};

// Shared by the text and value readers. Entries gather in a local that is moved out at the end, so
// a bad id, a bad entry or a duplicate leaves `out` untouched.
template <class R>
json::Status decode_entries(R& r, CacheEntries& out) {
  CacheEntries read;
  OLVEX_CHECK(codec::detail::read_map(r, [&](R& reader, std::string key) -> json::Status {
    const std::optional<std::uint64_t> id = file_id_of(key);
    if (!id) return utils::fail(json::data_error("invalid file id `" + key + "` in entries"));
    CacheEntry entry;
    OLVEX_CHECK(codec::Codec<CacheEntry>::decode(reader, entry));
    if (!read.map.emplace(*id, std::move(entry)).second) return utils::fail(json::duplicate_field(key));
    return utils::ok;
  }));
  out = std::move(read);
  return utils::ok;
}

json::Status olvex_json_decode(json::TextReader& reader, CacheEntries& out) { return decode_entries(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, CacheEntries& out) { return decode_entries(reader, out); }

json::Status olvex_json_encode(json::Writer& writer, const CacheEntries& in) {
  writer.begin_object();
  for (const auto& [id, entry] : in.map) {
    writer.key(std::to_string(id));
    OLVEX_CHECK(codec::Codec<CacheEntry>::encode(writer, entry));
  }
  writer.end_object();
  return utils::ok;
}

json::Status olvex_json_to_value(const CacheEntries& in, json::Value& out) {
  json::Value::Object members;
  for (const auto& [id, entry] : in.map) {
    json::Value item;
    OLVEX_CHECK(codec::Codec<CacheEntry>::to_value(entry, item));
    members.insert_or_assign(std::to_string(id), std::move(item));
  }
  out = json::Value(std::move(members));
  return utils::ok;
}

// A new object starts with the current schema number, which is how written files get theirs. On
// loading, the number read from the file replaces it and is compared.
struct CacheFile {
  std::uint32_t schema = kCurseForgeMetaCacheSchema;
  CacheEntries entries;
};
OLVEX_RECORD_DECLARE(CacheFile)
OLVEX_RECORD_DEFINE(CacheFile, "CacheFile", Lenient, field("schema", &CacheFile::schema, Required),
                    field("entries", &CacheFile::entries, Required));

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count; cast directly it would become a huge number
  // and make the entry look like the most recently used.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Sorts pairs of last use and id, so the oldest entries come first and equal times are settled by
// the lower id. Only the part to be removed is sorted: three entries over the limit need just the
// three smallest pairs.
void evict_beyond_limit(CurseForgeMetaCache& cache) {
  if (cache.size() <= kCurseForgeMetaCacheLimit) return;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> by_age;
  by_age.reserve(cache.size());
  for (const auto& [id, entry] : cache) by_age.emplace_back(entry.last_used, id);
  const std::size_t excess = cache.size() - kCurseForgeMetaCacheLimit;
  std::partial_sort(by_age.begin(), by_age.begin() + static_cast<std::ptrdiff_t>(excess), by_age.end());
  for (std::size_t i = 0; i < excess; ++i) cache.erase(by_age[i].second);
}

}  // namespace

CurseForgeMetaCache load_curseforge_meta_cache(const std::filesystem::path& path) {
  auto bytes = utils::read_file(path);
  if (!bytes) return {};
  CacheFile file;
  if (auto read = codec::decode_text(*bytes, file); !read) {
    OLVEX_LOG_WARN(kCurseForgeCacheLogTarget, "Ignoring unreadable CurseForge metadata cache: {}", read.error().to_string());
    return {};
  }
  if (file.schema != kCurseForgeMetaCacheSchema) return {};
  return std::move(file.entries.map);
}

std::string curseforge_meta_cache_text(const CurseForgeMetaCache& cache) {
  CacheFile file;
  file.entries.map = cache;
  // Every member has a JSON form, so writing cannot fail.
  return codec::encode_compact(file).value();
}

// Merges into what the file holds now, so entries outside this call survive. An unreadable file
// counts as empty and is written over. The function does not take curseforge_meta_cache_lock
// itself; a caller that needs the load, merge and write undivided must hold it around the call.
utils::Result<void, utils::IoError> store_curseforge_meta_cache(const std::filesystem::path& path,
                                                                const FetchedMeta& fetched,
                                                                const std::vector<std::uint64_t>& hits,
                                                                utils::FileOps& ops, std::optional<std::uint64_t> now) {
  const std::uint64_t stamp = now.value_or(unix_seconds_now());
  CurseForgeMetaCache cache = load_curseforge_meta_cache(path);
  for (const auto& [id, meta] : fetched) cache.insert_or_assign(id, CacheEntry{meta, stamp});
  // A hit refreshes only an entry still present, since its metadata is not at hand to recreate it.
  // This has to precede the eviction, or entries just used could be dropped as old.
  for (std::uint64_t id : hits) {
    if (auto found = cache.find(id); found != cache.end()) found->second.last_used = stamp;
  }
  evict_beyond_limit(cache);
  // A bare file name has no parent folder, so there is nothing to create.
  if (path.has_parent_path()) OLVEX_CHECK(utils::create_dir_all(path.parent_path(), ops));
  return utils::write_file_atomically(path, curseforge_meta_cache_text(cache), ops);
}

// The local static gives the whole process one mutex, created on the first call; C++ makes that
// initialisation thread-safe.
runtime::AsyncMutex<CacheLockToken>& curseforge_meta_cache_lock() {
  static runtime::AsyncMutex<CacheLockToken> lock;
  return lock;
}

}  // namespace olvex::resource::helpers::modpack
