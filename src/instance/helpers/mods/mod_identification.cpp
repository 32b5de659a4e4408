#include "instance/helpers/mods/mod_identification.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

#include "instance/helpers/mods/bounded_in_order.hpp"
#include "instance/helpers/mods/mod_enrichment.hpp"
#include "instance/helpers/mods/remote_lookups.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers::mods {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

ManagedLocalModTranslations* cache_of(const shell::AppHandle& app) {
  return app.try_state<ManagedLocalModTranslations>();
}

std::uint64_t now_of(const ManagedLocalModTranslations* cache) {
  return cache != nullptr && cache->now ? cache->now() : unix_seconds_now();
}

const LocalModRemoteLookups* lookups_of(const shell::AppHandle& app) {
  return app.try_state<LocalModRemoteLookups>();
}

template <class T>
std::vector<std::vector<T>> batches_of(const std::vector<T>& items, std::size_t size) {
  std::vector<std::vector<T>> out;
  for (std::size_t at = 0; at < items.size(); at += size) {
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(at),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), at + size)));
  }
  return out;
}

ModLookupResult settled(TranslationOrigin origin, std::uint64_t now) {
  return ModLookupResult{LocalModTranslationEntry{std::nullopt, std::nullopt, now, origin}, true};
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

boost::asio::awaitable<std::optional<std::string>> file_key(shell::AppHandle app, std::filesystem::path path) {
  ManagedLocalModTranslations* cache = cache_of(app);
  const std::string stamp_key = utils::utf8_lossy(path.string());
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
  auto hash = [path] { return tasks::net::file_sha1_hex(path); };
  auto digest = co_await runtime::spawn_blocking(std::move(hash));
  if (!digest || !*digest) co_return std::nullopt;
  std::string key = std::move(**digest);
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    cache->cache.files.insert_or_assign(stamp_key, FileStamp{stamp->size, stamp->modified_ms, key, now});
  }
  co_return key;
}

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

// Modrinth's answers for digests nobody has a fresh result for.
boost::asio::awaitable<ModLookupResults> lookup_modrinth_entries(shell::AppHandle app, std::vector<std::string> digests,
                                                                 std::uint64_t now) {
  ModLookupResults answered;
  const LocalModRemoteLookups* lookups = lookups_of(app);
  if (lookups == nullptr || !lookups->modrinth_version_files || !lookups->modrinth_projects) co_return answered;

  const auto digest_batches = batches_of(digests, kDigestBatch);
  std::function<boost::asio::awaitable<DigestBatch>(std::vector<std::string>)> ask_digests =
      [app, lookups](std::vector<std::string> batch) { return lookups->modrinth_version_files(app, std::move(batch)); };
  auto asking_digests = run_bounded_in_order<DigestBatch>(app.runtime(), digest_batches, ask_digests, kLookupsInFlight);
  const std::vector<DigestBatch> digest_outcomes = co_await std::move(asking_digests);

  std::vector<std::pair<std::string, std::string>> matches;  // digest, project id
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

  std::unordered_map<std::string, ModrinthProjectBrief> projects;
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
    result.persist = !translations.unanswered.contains(id);
    answered.insert_or_assign(digest, std::move(result));
  }
  co_return answered;
}

// CurseForge's answers for the fingerprints of keys.
boost::asio::awaitable<ModLookupResults> lookup_curseforge_fingerprints(
    shell::AppHandle app, std::vector<std::pair<std::string, std::uint32_t>> keyed, std::uint64_t now) {
  ModLookupResults answered;
  const LocalModRemoteLookups* lookups = lookups_of(app);
  if (lookups == nullptr || !lookups->curseforge_fingerprints || !lookups->curseforge_mods) co_return answered;

  std::vector<std::uint32_t> fingerprints;
  for (const auto& [key, fingerprint] : keyed) fingerprints.push_back(fingerprint);
  std::sort(fingerprints.begin(), fingerprints.end());
  fingerprints.erase(std::unique(fingerprints.begin(), fingerprints.end()), fingerprints.end());
  if (fingerprints.empty()) co_return answered;

  const auto fingerprint_batches = batches_of(fingerprints, kFingerprintBatch);
  std::function<boost::asio::awaitable<FingerprintMatches>(std::vector<std::uint32_t>)> ask_fingerprints =
      [app, lookups](std::vector<std::uint32_t> batch) {
        return lookups->curseforge_fingerprints(app, std::move(batch));
      };
  auto asking_fingerprints = run_bounded_in_order<FingerprintMatches>(app.runtime(), fingerprint_batches,
                                                                      ask_fingerprints, kLookupsInFlight);
  const std::vector<FingerprintMatches> fingerprint_outcomes = co_await std::move(asking_fingerprints);

  std::map<std::uint32_t, std::uint64_t> matched;
  std::set<std::uint32_t> unmatched;
  for (std::size_t b = 0; b < fingerprint_batches.size(); ++b) {
    const FingerprintMatches& outcome = fingerprint_outcomes[b];
    if (!outcome) continue;
    for (std::uint32_t fingerprint : fingerprint_batches[b]) {
      if (auto hit = outcome->find(fingerprint); hit != outcome->end()) {
        matched.insert_or_assign(fingerprint, hit->second);
      } else {
        unmatched.insert(fingerprint);
      }
    }
  }

  std::vector<std::uint64_t> mod_ids;
  for (const auto& [fingerprint, mod] : matched) mod_ids.push_back(mod);
  std::sort(mod_ids.begin(), mod_ids.end());
  mod_ids.erase(std::unique(mod_ids.begin(), mod_ids.end()), mod_ids.end());
  const auto mod_batches = batches_of(mod_ids, kCurseForgeModBatch);
  std::function<boost::asio::awaitable<CurseForgeModBatch>(std::vector<std::uint64_t>)> ask_mods =
      [app, lookups](std::vector<std::uint64_t> batch) { return lookups->curseforge_mods(app, std::move(batch)); };
  auto asking_mods = run_bounded_in_order<CurseForgeModBatch>(app.runtime(), mod_batches, ask_mods, kLookupsInFlight);
  const std::vector<CurseForgeModBatch> mod_outcomes = co_await std::move(asking_mods);

  std::map<std::uint64_t, CurseForgeModBrief> mods;
  std::set<std::uint64_t> absent;
  for (std::size_t b = 0; b < mod_batches.size(); ++b) {
    const CurseForgeModBatch& outcome = mod_outcomes[b];
    for (std::uint64_t id : mod_batches[b]) {
      if (auto hit = outcome.found.find(id); hit != outcome.found.end()) {
        mods.insert_or_assign(id, hit->second);
      } else if (outcome.not_found.contains(id)) {
        absent.insert(id);
      }
    }
  }

  ModTranslations translations;
  if (!mods.empty()) {
    std::vector<std::string> ids;
    for (const auto& [id, mod] : mods) ids.push_back(std::to_string(id));
    auto translating = translate(app, *lookups, ModPlatform::CurseForge, std::move(ids));
    translations = co_await std::move(translating);
  }

  for (const auto& [key, fingerprint] : keyed) {
    if (auto hit = matched.find(fingerprint); hit != matched.end()) {
      const std::uint64_t mod_id = hit->second;
      if (auto mod = mods.find(mod_id); mod != mods.end()) {
        const std::string id = std::to_string(mod_id);
        ModLookupResult result = settled(TranslationOrigin::CurseForge, now);
        result.entry.translated_name = display_name(app, *lookups, mod->second.slug,
                                                    curseforge_class_kind(mod->second.class_id), ModPlatform::CurseForge);
        if (auto text = translations.texts.find(id); text != translations.texts.end()) {
          result.entry.translated_description = text->second;
        }
        result.persist = !translations.unanswered.contains(id);
        answered.insert_or_assign(key, std::move(result));
      } else if (absent.contains(mod_id)) {
        answered.insert_or_assign(key, settled(TranslationOrigin::Nowhere, now));
      }
    } else if (unmatched.contains(fingerprint)) {
      answered.insert_or_assign(key, settled(TranslationOrigin::Nowhere, now));
    }
  }
  co_return answered;
}

}  // namespace

std::string_view curseforge_class_kind(std::optional<std::uint32_t> class_id) noexcept {
  if (!class_id) return "mod";
  switch (*class_id) {
    case 12: return "resourcepack";
    case 17: return "world";
    case 4471: return "modpack";
    case 6552: return "shader";
    case 6945: return "datapack";
    default: return "mod";
  }
}

boost::asio::awaitable<std::vector<std::optional<std::string>>> compute_mod_file_keys(
    shell::AppHandle app, std::vector<std::filesystem::path> paths) {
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
        asked.push_back(key);
      }
    }
  } else {
    asked = distinct;
  }
  if (asked.empty()) co_return results;

  const std::size_t from_cache = results.size();
  const std::size_t asked_count = asked.size();
  const auto started = Clock::now();
  auto asking = lookup_modrinth_entries(app, std::move(asked), now);
  ModLookupResults answered = co_await std::move(asking);
  OLVEX_LOG_DEBUG(kRemoteLogTarget, "Mod lookup: {} cached, {} asked, {} answered, {} ms", from_cache, asked_count,
                  answered.size(), elapsed_ms(started));

  std::unique_lock<std::mutex> lock;
  if (cache != nullptr) lock = std::unique_lock<std::mutex>(cache->mutex);
  for (auto& [key, result] : answered) {
    if (result.persist && cache != nullptr) {
      auto& stored = cache->cache.translations;
      if (result.entry.origin == TranslationOrigin::NotOnModrinth) {
        // A file CurseForge named keeps its texts while Modrinth still does not know it.
        auto earlier = stored.find(key);
        if (earlier != stored.end() && (earlier->second.origin == TranslationOrigin::NotOnModrinth ||
                                        earlier->second.origin == TranslationOrigin::CurseForge)) {
          result.entry.translated_name = earlier->second.translated_name;
          result.entry.translated_description = earlier->second.translated_description;
        }
      }
      stored.insert_or_assign(key, result.entry);
    }
    results.insert_or_assign(key, result);
  }
  co_return results;
}

boost::asio::awaitable<ModLookupResults> lookup_curseforge_entries(shell::AppHandle app,
                                                                   std::vector<CurseForgeCandidate> candidates) {
  const auto started = Clock::now();
  ManagedLocalModTranslations* cache = cache_of(app);
  const LocalModRemoteLookups* lookups = lookups_of(app);
  using Keyed = std::pair<std::string, std::optional<std::uint32_t>>;
  std::function<boost::asio::awaitable<Keyed>(CurseForgeCandidate)> fingerprint_of =
      [lookups](CurseForgeCandidate candidate) -> boost::asio::awaitable<Keyed> {
    if (lookups == nullptr || !lookups->fingerprint) co_return Keyed{std::move(candidate.key), std::nullopt};
    auto computing = lookups->fingerprint(candidate.path);
    auto fingerprint = co_await std::move(computing);
    co_return Keyed{std::move(candidate.key), fingerprint};
  };
  const std::size_t asked = candidates.size();
  auto fingerprinting =
      run_bounded_in_order<Keyed>(app.runtime(), std::move(candidates), fingerprint_of, kLookupsInFlight);
  const std::vector<Keyed> fingerprinted = co_await std::move(fingerprinting);
  std::vector<std::pair<std::string, std::uint32_t>> keyed;
  for (const auto& [key, fingerprint] : fingerprinted) {
    if (fingerprint && !key.empty()) keyed.emplace_back(key, *fingerprint);
  }
  const std::size_t with_fingerprint = keyed.size();
  auto asking = lookup_curseforge_fingerprints(app, std::move(keyed), now_of(cache));
  ModLookupResults answered = co_await std::move(asking);
  OLVEX_LOG_DEBUG(kRemoteLogTarget, "CurseForge mod lookup: {} asked, {} fingerprinted, {} answered, {} ms", asked,
                  with_fingerprint, answered.size(), elapsed_ms(started));
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    for (const auto& [key, result] : answered) {
      if (result.persist) cache->cache.translations.insert_or_assign(key, result.entry);
    }
  }
  co_return answered;
}

}  // namespace olvex::instance::helpers::mods
