/*
 * Gives mod files their content keys and finds a name and description for those keys. Keys are
 * reused from the managed cache while a file's stamp matches and hashed on the blocking pool
 * otherwise. A lookup splits its keys into fresh cached results and digests to ask, resolves the
 * latter from digest to project to translation, and merges the answers into the cache. The cache
 * mutex is held only for short synchronous sections and released before a co_await, so the cache
 * can change while a lookup waits. A key without an answer is left out of the results.
 */
#include "instance/helpers/mods/mod_identification.hpp"

#include <functional>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "instance/helpers/mods/bounded_in_order.hpp"
#include "instance/helpers/mods/identification_support.hpp"
#include "instance/helpers/mods/local_mod_translations.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::mods {

// The app and the lookups are taken by reference, so the caller must keep both alive until the
// await ends. Without a translation service the ids come back as unanswered, which keeps their
// results out of the cache.
boost::asio::awaitable<ModTranslations> translate(const shell::AppHandle& app, const LocalModRemoteLookups& lookups,
                                                  ModPlatform platform, std::vector<std::string> ids) {
  if (ids.empty() || !lookups.translations) co_return ModTranslations{{}, {ids.begin(), ids.end()}};
  co_return co_await lookups.translations(app, platform, std::move(ids));
}

std::optional<std::string> display_name(const shell::AppHandle& app, const LocalModRemoteLookups& lookups,
                                        std::string_view slug, std::string_view kind, ModPlatform platform) {
  if (!lookups.chinese_name) return std::nullopt;
  return lookups.chinese_name(app, slug, kind, platform);
}

namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The app and path are taken by value because the coroutine outlives the call that creates it.
boost::asio::awaitable<std::optional<std::string>> file_key(shell::AppHandle app, std::filesystem::path path) {
  ManagedLocalModTranslations* cache = cache_of(app);
  const std::string stamp_key = utils::utf8_lossy(path.string());
  // The stamp is read before hashing. If the file changes meanwhile, the old stamp is stored with
  // the digest, and the next call sees a mismatch and hashes again.
  const auto stamp = file_stamp_key(path);
  if (!stamp) co_return std::nullopt;
  const std::uint64_t now = now_of(cache);
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    auto found = cache->cache.files.find(stamp_key);
    if (found != cache->cache.files.end() && found->second.size == stamp->size &&
        found->second.modified_ms == stamp->modified_ms) {
      found->second.last_seen = now;
      co_return found->second.sha1;
    }
  }
  // Hashing reads the file, so it runs on the blocking pool, with the mutex released.
  auto hash = [path] { return tasks::net::file_sha1_hex(path); };
  auto digest = co_await runtime::run_blocking(std::move(hash));
  if (!digest) co_return std::nullopt;
  std::string key = std::move(*digest);
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    cache->cache.files.insert_or_assign(stamp_key, FileStamp{stamp->size, stamp->modified_ms, key, now});
  }
  co_return key;
}

// Modrinth's answers for digests nobody has a fresh result for.
boost::asio::awaitable<ModLookupResults> lookup_modrinth_entries(shell::AppHandle app, std::vector<std::string> digests,
                                                                 std::uint64_t now) {
  ModLookupResults answered;
  const LocalModRemoteLookups* lookups = lookups_of(app);
  // Without the lookups nothing is answered, rather than reported as not on Modrinth, so no
  // negative result gets cached.
  if (lookups == nullptr || !lookups->modrinth_version_files || !lookups->modrinth_projects) co_return answered;

  const auto digest_batches = batches_of(digests, kDigestBatch);
  std::function<boost::asio::awaitable<DigestBatch>(std::vector<std::string>)> ask_digests =
      [app, lookups](std::vector<std::string> batch) { return lookups->modrinth_version_files(app, std::move(batch)); };
  auto asking_digests = run_bounded_in_order<DigestBatch>(app.runtime(), digest_batches, ask_digests, kLookupsInFlight);
  const std::vector<DigestBatch> digest_outcomes = co_await std::move(asking_digests);

  std::vector<std::pair<std::string, std::string>> matches;  // digest, project id
  // Outcome b belongs to batch b, which relies on the runner keeping the batches' order. A digest
  // that is neither found nor listed as not found, as after a failed request, gets no result and
  // stays open for a later run.
  for (std::size_t b = 0; b < digest_batches.size(); ++b) {
    const DigestBatch& outcome = digest_outcomes[b];
    for (const std::string& digest : digest_batches[b]) {
      if (auto hit = outcome.found.find(digest); hit != outcome.found.end()) {
        matches.emplace_back(digest, hit->second);
      } else if (outcome.not_found.contains(digest)) {
        answered.insert_or_assign(digest, settled(TranslationOrigin::NotOnModrinth, now));
      }
    }
  }

  // Several digests can lead to one project, such as two versions of the same mod. Its id is asked
  // once, while matches keeps both digests so that both get the result.
  std::vector<std::string> project_ids;
  {
    std::unordered_set<std::string> seen;
    for (const auto& [digest, id] : matches) {
      if (!id.empty() && seen.insert(id).second) project_ids.push_back(id);
    }
  }
  const auto project_batches = batches_of(project_ids, kModrinthProjectBatch);
  std::function<boost::asio::awaitable<ProjectBatch>(std::vector<std::string>)> ask_projects =
      [app, lookups](std::vector<std::string> batch) { return lookups->modrinth_projects(app, std::move(batch)); };
  auto asking_projects =
      run_bounded_in_order<ProjectBatch>(app.runtime(), project_batches, ask_projects, kLookupsInFlight);
  const std::vector<ProjectBatch> project_outcomes = co_await std::move(asking_projects);

  std::unordered_map<std::string, platforms::modrinth::ModrinthProjectBrief> projects;
  std::unordered_set<std::string> failed;
  std::vector<std::string> found_ids;
  for (std::size_t b = 0; b < project_batches.size(); ++b) {
    const ProjectBatch& outcome = project_outcomes[b];
    for (const std::string& id : project_batches[b]) {
      if (auto hit = outcome.found.find(id); hit != outcome.found.end()) {
        projects.insert_or_assign(id, hit->second);
        found_ids.push_back(id);
      } else if (!outcome.not_found.contains(id)) {
        failed.insert(id);
      }
    }
  }

  ModTranslations translations;
  if (!found_ids.empty()) {
    auto translating = translate(app, *lookups, ModPlatform::Modrinth, found_ids);
    translations = co_await std::move(translating);
  }

  for (const auto& [digest, id] : matches) {
    if (failed.contains(id)) continue;
    auto project = projects.find(id);
    // Reached when the project was reported as not found, or when the match carried an empty id,
    // which was not asked about above.
    if (project == projects.end()) {
      answered.insert_or_assign(digest, settled(TranslationOrigin::NotOnModrinth, now));
      continue;
    }
    ModLookupResult result = settled(TranslationOrigin::Modrinth, now);
    result.entry.translated_name =
        display_name(app, *lookups, project->second.slug, project->second.project_type, ModPlatform::Modrinth);
    if (auto text = translations.texts.find(id); text != translations.texts.end()) {
      result.entry.translated_description = text->second;
    }
    // An unanswered translation still hands back the name, but the result is not kept. An id that
    // was answered without a text is kept with no description.
    result.persist = !translations.unanswered.contains(id);
    answered.insert_or_assign(digest, std::move(result));
  }
  co_return answered;
}

}  // namespace

boost::asio::awaitable<std::vector<std::optional<std::string>>> compute_mod_file_keys(
    shell::AppHandle app, std::vector<std::filesystem::path> paths) {
  // A file without a key yields an empty optional in its own slot, so the answer stays parallel to
  // the paths.
  std::function<boost::asio::awaitable<std::optional<std::string>>(std::filesystem::path)> one =
      [app](std::filesystem::path path) { return file_key(app, std::move(path)); };
  auto keying = run_bounded_in_order<std::optional<std::string>>(app.runtime(), std::move(paths), one, kLookupsInFlight);
  co_return co_await std::move(keying);
}

boost::asio::awaitable<ModLookupResults> lookup_mod_entries(shell::AppHandle app, std::vector<std::string> keys) {
  ManagedLocalModTranslations* cache = cache_of(app);
  const std::uint64_t now = now_of(cache);
  std::vector<std::string> distinct;
  {
    std::unordered_set<std::string> seen;
    // Lower-casing comes before the duplicate check, so "AB12" and "ab12" become one key; empty
    // keys are dropped.
    for (std::string& key : keys) {
      std::string lowered = lower_ascii(std::move(key));
      if (!lowered.empty() && seen.insert(lowered).second) distinct.push_back(std::move(lowered));
    }
  }
  ModLookupResults results;
  std::vector<std::string> asked;
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    for (const std::string& key : distinct) {
      auto entry = cache->cache.translations.find(key);
      if (entry != cache->cache.translations.end() &&
          now <= saturating_add(entry->second.timestamp, kTranslationFreshSeconds)) {
        results.insert_or_assign(key, ModLookupResult{entry->second, true});
      } else {
        // A stale entry stays in the cache until an answer replaces it, but it is not handed back
        // in the meantime.
        asked.push_back(key);
      }
    }
  } else {
    asked = distinct;
  }
  if (asked.empty()) co_return results;

  // Both counts are taken now because asked is moved away below and results grows after the
  // answers arrive.
  const std::size_t from_cache = results.size();
  const std::size_t asked_count = asked.size();
  const auto started = IdentificationClock::now();
  auto asking = lookup_modrinth_entries(app, std::move(asked), now);
  ModLookupResults answered = co_await std::move(asking);
  OLVEX_LOG_DEBUG(kRemoteLogTarget, "Mod lookup: {} cached, {} asked, {} answered, {} ms", from_cache, asked_count,
                  answered.size(), ms_since(started));

  // Locked only after the await; without a cache the lock stays empty. Earlier entries are looked
  // up afresh below, since another run may have stored one meanwhile.
  std::unique_lock<std::mutex> lock;
  if (cache != nullptr) lock = std::unique_lock<std::mutex>(cache->mutex);
  for (auto& [key, result] : answered) {
    if (result.persist && cache != nullptr) {
      auto& stored = cache->cache.translations;
      if (result.entry.origin == TranslationOrigin::NotOnModrinth) {
        // A file CurseForge named keeps its texts while Modrinth still does not know it.
        auto earlier = stored.find(key);
        // Only texts from these two origins are carried over. If the earlier entry came from
        // Modrinth, its texts are dropped with it. The new entry keeps the NotOnModrinth origin
        // and its new timestamp.
        if (earlier != stored.end() && (earlier->second.origin == TranslationOrigin::NotOnModrinth ||
                                        earlier->second.origin == TranslationOrigin::CurseForge)) {
          result.entry.translated_name = earlier->second.translated_name;
          result.entry.translated_description = earlier->second.translated_description;
        }
      }
      stored.insert_or_assign(key, result.entry);
    }
    // Runs for unkept results too, and after the carry-over, so the caller sees the same texts as
    // the cache.
    results.insert_or_assign(key, result);
  }
  co_return results;
}

}  // namespace olvex::instance::helpers::mods
