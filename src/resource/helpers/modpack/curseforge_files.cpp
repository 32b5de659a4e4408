/*
 * Resolves manifest entries in two stages: a map from file id to metadata is filled, from the
 * cache and then from the API for what the cache lacks, and the entries are then walked in order
 * to build the items. The first entry that fails ends the resolution, so a caller gets all items
 * or one error text. File work of the cache goes through the blocking pool, and stores also wait
 * for the cache lock. curseforge_download_items only gathers the application's settings and hands
 * over to resolve_curseforge_items.
 */
#include "resource/helpers/modpack/curseforge_files.hpp"

#include <chrono>
#include <set>
#include <utility>

#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/modpack/curseforge_batch_lookup.hpp"
#include "resource/helpers/modpack/curseforge_cache.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/platforms/curseforge/classes.hpp"
#include "platform/app_paths.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/url/url.hpp"

namespace olvex::resource::helpers::modpack {

using instance::InstanceError;

namespace fs = std::filesystem;

namespace {

std::string error_text(InstanceError code) { return std::string(code_text(code)); }

// One plain name: no separator, no "." or "..", no drive, no NUL or other control character.
bool is_plain_file_name(std::string_view name) {
  // Read as unsigned char: where char is signed, the bytes of a non-ASCII UTF-8 name would be
  // negative, compare below 0x20 and be refused.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return utils::check_path_component(name).has_value();
}

std::optional<utils::url::Url> web_url(std::string_view text) {
  auto parsed = utils::url::Url::parse(text);
  if (!parsed) return std::nullopt;
  if (parsed->scheme() != "http" && parsed->scheme() != "https") return std::nullopt;
  return std::move(parsed).value();
}

// The file's own address has precedence even when it turns out unusable: an address with another
// scheme fails the item and does not fall back to the CDN.
utils::Result<ModpackDownloadItem, std::string> item_of(const CurseForgeFiles& entry, const CurseForgeFileMeta& meta,
                                                        const fs::path& target) {
  // A name that cannot be one path segment gets no CDN address, and fails as no address would.
  const std::optional<std::string> text =
      meta.download_url ? meta.download_url : curseforge::curseforge_cdn_url(entry.file_id, meta.file_name);
  std::optional<utils::url::Url> src = text ? web_url(*text) : std::nullopt;
  if (!src) return utils::fail(error_text(InstanceError::InvalidSourcePath));
  // Checked before the name is joined to the target, because path's "/" drops the left side when
  // the right side is absolute, which would put the file outside the target.
  if (!is_plain_file_name(meta.file_name)) return utils::fail(error_text(InstanceError::InvalidSourcePath));
  ModpackDownloadItem item;
  item.download.src = std::move(*src);
  item.download.dest = target / instance::platforms::curseforge::curseforge_class_folder(meta.class_id) / meta.file_name;
  item.download.filename = meta.file_name;
  item.download.sha1 = meta.sha1;
  item.size = meta.file_length;
  // Keyed by project, not by file: two files of project 42 both get "curseforge:42".
  item.key = "curseforge:" + std::to_string(entry.project_id);
  item.optional = !entry.required;
  return item;
}

// The path is taken by value so that the coroutine frame owns it. The empty map goes along as the
// fallback result, which makes each entry a miss.
boost::asio::awaitable<CurseForgeMetaCache> load_cache(fs::path path) {
  auto job = [path = std::move(path)] { return load_curseforge_meta_cache(path); };
  CurseForgeMetaCache none;
  co_return co_await runtime::run_blocking_or(std::move(job), std::move(none));
}

boost::asio::awaitable<void> store_cache(fs::path path, FetchedMeta fetched, std::vector<std::uint64_t> hits,
                                         utils::FileOps* ops) {
  // Held until the coroutine ends, so one store's read, merge and write finish before the next
  // begins. Without it two stores could start from the same old file, and the later one would drop
  // the earlier one's entries.
  auto guard = co_await curseforge_meta_cache_lock().lock();
  auto job = [path = std::move(path), fetched = std::move(fetched), hits = std::move(hits), ops]() {
    return store_curseforge_meta_cache(path, fetched, hits, ops != nullptr ? *ops : utils::system_file_ops());
  };
  // Two layers of failure: the outer result is that of the pool job, the inner one that of the
  // store itself. Both end in a warning, never in an error for the import.
  auto stored = co_await runtime::spawn_blocking(std::move(job));
  if (!stored) {
    OLVEX_LOG_WARN(kCurseForgeLogTarget, "Failed to store CurseForge metadata cache: {}", olvex_message(stored.error()));
  } else if (!*stored) {
    OLVEX_LOG_WARN(kCurseForgeLogTarget, "Failed to store CurseForge metadata cache: {}", stored->error().to_string());
  }
}

}  // namespace

boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, std::string>> resolve_curseforge_items(
    const HttpCurseForgeModpackApi& api, std::vector<CurseForgeFiles> files, CurseForgeResolution resolution) {
  const auto started = std::chrono::steady_clock::now();
  runtime::Sleeper& sleeper = resolution.sleeper != nullptr ? *resolution.sleeper : runtime::real_sleeper();
  std::map<std::uint64_t, CurseForgeFileMeta> resolved;
  std::size_t hit_count = 0;
  if (!resolution.cache_path) {
    // `files` is not moved here, since the loop that builds the items walks it again.
    auto fetching = fetch_curseforge_file_meta(api, files, sleeper);
    auto fetched = co_await std::move(fetching);
    if (!fetched) co_return utils::fail(std::move(fetched).error());
    resolved = std::move(*fetched);
  } else {
    auto loading = load_cache(*resolution.cache_path);
    CurseForgeMetaCache cache = co_await std::move(loading);
    std::vector<CurseForgeFiles> misses;
    for (const CurseForgeFiles& entry : files) {
      // Skips a repeat of an id that was already a hit. A repeated miss is not in `resolved` yet,
      // so it enters `misses` once per entry.
      if (resolved.contains(entry.file_id)) continue;
      const auto cached = cache.find(entry.file_id);
      // A record under the right file id but another project counts as a miss; the freshly fetched
      // record then replaces it in the file.
      if (cached != cache.end() && cached->second.meta.project_id == entry.project_id) {
        resolved.emplace(entry.file_id, cached->second.meta);
      } else {
        misses.push_back(entry);
      }
    }
    // Gathered before the fetched records join `resolved`, so it holds cache hits only.
    std::vector<std::uint64_t> hits;
    for (const auto& [id, meta] : resolved) hits.push_back(id);
    hit_count = hits.size();
    if (!misses.empty()) {
      auto fetching = fetch_curseforge_file_meta(api, std::move(misses), sleeper);
      auto fetched = co_await std::move(fetching);
      if (!fetched) co_return utils::fail(std::move(fetched).error());
      // Copied before the next line moves the metadata out of `fetched`; the other way round, the
      // store would write moved-from strings.
      FetchedMeta records(fetched->begin(), fetched->end());
      for (auto& [id, meta] : *fetched) resolved.insert_or_assign(id, std::move(meta));
      // A run with hits alone writes nothing, so the last use of its entries is refreshed only
      // when something was fetched too.
      if (!records.empty()) {
        auto storing = store_cache(*resolution.cache_path, std::move(records), std::move(hits), resolution.ops);
        co_await std::move(storing);
      }
    }
  }

  std::vector<ModpackDownloadItem> items;
  items.reserve(files.size());
  for (const CurseForgeFiles& entry : files) {
    const auto meta = resolved.find(entry.file_id);
    // A lookup that reported no error may still have left an id out; one such file fails the whole
    // pack.
    if (meta == resolved.end()) co_return utils::fail(error_text(InstanceError::NetworkError));
    auto item = item_of(entry, meta->second, resolution.target);
    if (!item) co_return utils::fail(std::move(item).error());
    items.push_back(std::move(*item));
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // The first number counts manifest entries, the second distinct file ids: three entries of one
  // cached id log 3 files, 1 from cache.
  OLVEX_LOG_INFO(kCurseForgeLogTarget, "CurseForge modpack metadata: {} files, {} from cache, {} requests, {} ms",
                 files.size(), hit_count, api.request_count(), elapsed);
  co_return std::move(items);
}

boost::asio::awaitable<utils::Result<std::vector<ModpackDownloadItem>, std::string>> curseforge_download_items(
    shell::AppHandle app, std::vector<CurseForgeFiles> files, fs::path target) {
  // Lives in this coroutine's frame, as the resolution takes it by reference and is awaited below.
  const HttpCurseForgeModpackApi api(resource::helpers::resource_source_order(app),
                                     app.state<tasks::net::ApiClient>().client);
  CurseForgeResolution resolution;
  resolution.target = std::move(target);
  // Without a data folder the path stays empty and the resolution runs without a cache.
  if (auto data = app.paths().app_data_dir()) resolution.cache_path = *data / kCurseForgeMetaCacheFileName;
  if (const auto* time = app.try_state<ModpackImportTime>()) resolution.sleeper = time->sleeper;
  auto resolving = resolve_curseforge_items(api, std::move(files), std::move(resolution));
  co_return co_await std::move(resolving);
}

}  // namespace olvex::resource::helpers::modpack
