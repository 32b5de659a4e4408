/*
 * Fills listed mods with cached translations and looks up the rest in the background. A listing
 * first applies the cache, which returns the paths still in need of a lookup, and then starts a
 * run for them. The run hashes the files, asks a first source, then CurseForge for what that one
 * lacked, saving the cache and sending an event after each phase. A registry under one mutex holds
 * the newest generation number per instance: a newer listing aborts the older run, and results of
 * an outdated generation are not sent.
 */
#include "instance/helpers/mods/mod_enrichment.hpp"

#include <map>
#include <mutex>
#include <optional>

#include <chrono>
#include <unordered_set>

#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/helpers/mods/mod_identification.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/join_handle.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_handle.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::mods {
namespace {

// The current run of one instance. `cancel` is empty between registering the listing and storing
// the handle of its spawned task.
struct RegistryEntry {
  std::uint64_t generation = 0;
  std::optional<runtime::AbortHandle> cancel;
};

// `counter` is shared by all instances and never reset. A count per entry would start over after
// finish erased the entry, and an old run could then pass for the current one.
struct EnrichmentRegistry {
  std::mutex mutex;
  std::map<std::string, RegistryEntry> entries;
  std::uint64_t counter = 0;
};

// A function-local static is created on first use, and the language makes that initialisation
// thread-safe.
EnrichmentRegistry& registry() {
  static EnrichmentRegistry instance;
  return instance;
}

// Makes this listing the newest for its instance and cancels the run before it, if there is one.
// The returned generation is the run's proof of being current.
std::uint64_t register_listing(const std::string& instance_id) {
  EnrichmentRegistry& reg = registry();
  std::optional<runtime::AbortHandle> earlier;
  std::uint64_t generation = 0;
  {
    const std::scoped_lock lock(reg.mutex);
    generation = ++reg.counter;
    RegistryEntry& entry = reg.entries[instance_id];
    entry.generation = generation;
    // The handle is taken out, not copied, so the new entry does not keep a handle to the old run.
    earlier = std::exchange(entry.cancel, std::nullopt);
  }
  // Called after the lock is released, so nothing the abort sets off can wait for a mutex this
  // thread still holds.
  if (earlier) earlier->abort();
  return generation;
}

void finish(const std::string& instance_id, std::uint64_t generation) {
  EnrichmentRegistry& reg = registry();
  const std::scoped_lock lock(reg.mutex);
  const auto it = reg.entries.find(instance_id);
  // The generation is compared because a newer listing may already own the entry; erasing that
  // would silence its events.
  if (it != reg.entries.end() && it->second.generation == generation) reg.entries.erase(it);
}

// Gives one stamp per record at the same index, with none for a file that could not be examined.
// apply_with_stamps relies on the matching indexes.
std::vector<std::optional<FileStampKey>> stamps_of(const std::vector<LocalModInfo>& records) {
  std::vector<std::optional<FileStampKey>> stamps;
  stamps.reserve(records.size());
  for (const auto& record : records) stamps.push_back(file_stamp_key(record.file_path));
  return stamps;
}

// Copies cached texts into the records and returns the paths that still need a lookup. The caller
// must hold the lock guarding `cache`, as last_seen is updated here, and `stamps` must be as long
// as `records`.
std::vector<std::filesystem::path> apply_with_stamps(LocalModTranslationsCache& cache, std::vector<LocalModInfo>& records,
                                                     const std::vector<std::optional<FileStampKey>>& stamps,
                                                     std::uint64_t now_seconds) {
  std::vector<std::filesystem::path> pending;
  for (std::size_t i = 0; i < records.size(); ++i) {
    LocalModInfo& record = records[i];
    const auto stamp_it = cache.files.find(utils::utf8_lossy(record.file_path.string()));
    // The cached hash counts only while size and time both match. A file that was changed, is new
    // or cannot be examined is pending and gets no text from the cache.
    if (!stamps[i] || stamp_it == cache.files.end() || stamp_it->second.size != stamps[i]->size ||
        stamp_it->second.modified_ms != stamps[i]->modified_ms) {
      pending.push_back(record.file_path);
      continue;
    }
    // Renewed even when no translation is found below, so the stamp of a file still being listed
    // is not pruned for its age.
    stamp_it->second.last_seen = now_seconds;
    const auto entry = cache.translations.find(stamp_it->second.sha1);
    if (entry == cache.translations.end()) {
      pending.push_back(record.file_path);
      continue;
    }
    // Texts are filled in before freshness is judged, so an outdated translation is still shown
    // while its renewal is pending.
    record.translated_name = entry->second.translated_name;
    record.translated_description = entry->second.translated_description;
    // NotOnModrinth is pending at any age, since the CurseForge phase has not settled it yet.
    // Other entries stay fresh for 86400 seconds: one stamped 1000000 is still fresh at 1086400
    // and pending at 1086401.
    if (entry->second.origin == TranslationOrigin::NotOnModrinth ||
        now_seconds > saturating_add(entry->second.timestamp, kTranslationFreshSeconds)) {
      pending.push_back(record.file_path);
    }
  }
  return pending;
}

}  // namespace

std::vector<std::filesystem::path> apply_cached_translations(LocalModTranslationsCache& cache,
                                                             std::vector<LocalModInfo>& records,
                                                             std::uint64_t now_seconds) {
  return apply_with_stamps(cache, records, stamps_of(records), now_seconds);
}

std::vector<std::filesystem::path> apply_cached_translations(const shell::AppHandle& app,
                                                             std::vector<LocalModInfo>& records) {
  auto* managed = app.try_state<ManagedLocalModTranslations>();
  if (managed == nullptr) {
    // Without a managed cache nothing can be filled in, so every file is pending.
    std::vector<std::filesystem::path> all;
    for (const auto& record : records) all.push_back(record.file_path);
    return all;
  }
  // The files' metadata is read before the lock: the lock is only for the map work.
  const auto stamps = stamps_of(records);
  // An empty clock function would throw when called, hence the fallback to the system clock.
  const std::uint64_t now = managed->now ? managed->now() : unix_seconds_now();
  const std::scoped_lock lock(managed->mutex);
  return apply_with_stamps(managed->cache, records, stamps, now);
}

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The save's error is of no use to a background run: the next save writes everything again.
boost::asio::awaitable<void> save_cache(const shell::AppHandle& app) {
  auto* managed = app.try_state<ManagedLocalModTranslations>();
  // An empty folder would make the cache path relative to the working directory, so nothing is
  // saved then.
  if (managed == nullptr || managed->data_dir.empty()) co_return;
  // Taking the mutex and writing the file can both block, so this goes to the blocking pool and
  // not to the coroutine's own thread. The lambda holds a bare pointer, so the managed state must
  // outlive the job.
  auto save = [managed] {
    (void)save_local_mod_translations(*managed, managed->data_dir, managed->now ? managed->now() : unix_seconds_now());
  };
  (void)co_await runtime::spawn_blocking(std::move(save));
}

// Joins paths to results through their hashes; `paths` and `keys` must match by index. Results are
// per hash but updates per path, so two copies of one mod file give two updates.
std::vector<LocalModUpdate> build_mod_updates(const std::vector<std::filesystem::path>& paths,
                                              const std::vector<std::optional<std::string>>& keys,
                                              const ModLookupResults& results, bool skip_not_on_modrinth) {
  std::vector<LocalModUpdate> updates;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!keys[i]) continue;
    const auto found = results.find(*keys[i]);
    if (found == results.end()) continue;
    // In the first phase such a result is not final, so it is held back until CurseForge has been
    // asked.
    if (skip_not_on_modrinth && found->second.entry.origin == TranslationOrigin::NotOnModrinth) continue;
    updates.push_back(
        {paths[i], found->second.entry.translated_name, found->second.entry.translated_description});
  }
  return updates;
}

void emit_local_mod_updates(const shell::AppHandle& app, const std::string& instance_id, std::uint64_t generation,
                            const std::vector<LocalModUpdate>& updates) {
  if (updates.empty()) return;
  // Asked just before sending, because a newer listing may have registered while this run was
  // waiting.
  if (!local_mod_enrichment_is_current(instance_id, generation)) return;
  auto payload = local_mod_updates_payload(instance_id, updates);
  if (!payload) return;
  app.emit(kLocalModUpdatesEvent, std::move(*payload));
}

// The handle, the id and the paths are taken by value: the coroutine is suspended and resumed, so
// references to a caller's variables could dangle.
boost::asio::awaitable<void> enrich_local_mods(shell::AppHandle app, std::string instance_id, std::uint64_t generation,
                                               std::vector<std::filesystem::path> paths) {
  const auto started = Clock::now();
  auto keying = compute_mod_file_keys(app, paths);
  const std::vector<std::optional<std::string>> keys = co_await std::move(keying);

  std::vector<std::string> present;
  for (const auto& key : keys) {
    // Files without a key drop out of the lookup only; `keys` keeps its gaps so that its indexes
    // still match `paths`.
    if (key) present.push_back(*key);
  }
  auto looking = lookup_mod_entries(app, std::move(present));
  const ModLookupResults first = co_await std::move(looking);
  // Saved before the updates are sent and whether or not this run is still current, so the work of
  // the first phase is kept even if the second never ends.
  co_await save_cache(app);

  const auto first_updates = build_mod_updates(paths, keys, first, true);
  OLVEX_LOG_DEBUG(kEnrichLogTarget, "Mod list refresh for {}: {} pending, {} updates, {} ms", instance_id, paths.size(),
                  first_updates.size(), elapsed_ms(started));
  emit_local_mod_updates(app, instance_id, generation, first_updates);

  std::vector<CurseForgeCandidate> candidates;
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!keys[i]) continue;
    const auto found = first.find(*keys[i]);
    if (found == first.end() || found->second.entry.origin != TranslationOrigin::NotOnModrinth) continue;
    // Copies of a file share a hash and are asked about once, with the first path.
    // build_mod_updates later spreads the answer over all of them.
    if (taken.insert(*keys[i]).second) candidates.push_back({*keys[i], paths[i]});
  }
  if (candidates.empty()) co_return;

  // Counted now, because the list is moved away on the next line and the log message still needs
  // its size.
  const std::size_t candidate_count = candidates.size();
  auto asking = lookup_curseforge_entries(app, std::move(candidates));
  const ModLookupResults second = co_await std::move(asking);
  co_await save_cache(app);
  // Goes over all paths again, but only hashes present in `second` match. Nothing is held back
  // this time, as no further phase follows.
  const auto second_updates = build_mod_updates(paths, keys, second, false);
  OLVEX_LOG_DEBUG(kEnrichLogTarget, "Mod list refresh for {}: {} on CurseForge candidates, {} updates, {} ms",
                  instance_id, candidate_count, second_updates.size(), elapsed_ms(started));
  emit_local_mod_updates(app, instance_id, generation, second_updates);
}

// A cancelled run unwinds at its wait and never gets here: its entry belongs to a newer listing.
boost::asio::awaitable<void> mod_refresh_task(shell::AppHandle app, std::string instance_id,
                                              std::vector<std::filesystem::path> paths, std::uint64_t generation) {
  auto run = enrich_local_mods(app, instance_id, generation, std::move(paths));
  co_await std::move(run);
  // Reached after the last event has been sent. Removing the entry earlier would make the run look
  // outdated and suppress its own updates.
  finish(instance_id, generation);
}

}  // namespace

std::optional<json::Value> local_mod_updates_payload(const std::string& instance_id,
                                                     const std::vector<LocalModUpdate>& updates) {
  json::Value::Array mods;
  mods.reserve(updates.size());
  const auto text_or_null = [](const std::optional<std::string>& text) {
    // A missing text is written as null, so each entry has the same three keys.
    return text ? json::Value(*text) : json::Value(nullptr);
  };
  for (const LocalModUpdate& update : updates) {
    std::string path = update.file_path.string();
    // JSON text must be valid Unicode. One path that is not UTF-8 makes the whole payload none, so
    // no update of that batch is sent.
    if (!utils::is_valid_utf8(path)) return std::nullopt;
    mods.push_back(json::Value::object({{"filePath", json::Value(std::move(path))},
                                        {"translatedName", text_or_null(update.translated_name)},
                                        {"translatedDescription", text_or_null(update.translated_description)}}));
  }
  return json::Value::object({{"instanceId", json::Value(instance_id)}, {"mods", json::Value(std::move(mods))}});
}

void start_local_mod_enrichment(const shell::AppHandle& app, const std::string& instance_id,
                                std::vector<std::filesystem::path> pending) {
  // Registered even when nothing is pending, since that is what cancels the previous run. It also
  // has to precede the spawn: the task may start at once and must find its generation in the
  // registry.
  const std::uint64_t generation = register_listing(instance_id);
  if (pending.empty()) {
    finish(instance_id, generation);
    return;
  }
  auto task = app.runtime().spawn(mod_refresh_task(app, instance_id, std::move(pending), generation));
  const runtime::AbortHandle handle = task.abort_handle();
  // Stays false when a newer listing has replaced the entry, and also when the task has already
  // finished and erased it.
  bool kept = false;
  {
    EnrichmentRegistry& reg = registry();
    const std::scoped_lock lock(reg.mutex);
    const auto it = reg.entries.find(instance_id);
    if (it != reg.entries.end() && it->second.generation == generation) {
      it->second.cancel = handle;
      kept = true;
    }
  }
  // A later listing took the entry over before the handle could be stored.
  if (!kept) handle.abort();
}

// False once the run has finished or a newer listing has registered. It takes the registry mutex,
// so it must not be called with that held.
bool local_mod_enrichment_is_current(const std::string& instance_id, std::uint64_t generation) {
  EnrichmentRegistry& reg = registry();
  const std::scoped_lock lock(reg.mutex);
  const auto it = reg.entries.find(instance_id);
  return it != reg.entries.end() && it->second.generation == generation;
}

}  // namespace olvex::instance::helpers::mods
