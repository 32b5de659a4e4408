// The CurseForge half of the mod file identification: the files Modrinth does not know, by
// their fingerprints, then their mods.

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "instance/helpers/mods/bounded_in_order.hpp"
#include "instance/helpers/mods/identification_support.hpp"
#include "instance/helpers/mods/mod_identification.hpp"
#include "instance/platforms/curseforge/classes.hpp"
#include "runtime/runtime.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::helpers::mods {
namespace {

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

  std::map<std::uint64_t, platforms::curseforge::CurseForgeMod> mods;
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
        const std::string_view kind = platforms::curseforge::curseforge_class_kind(mod->second.class_id);
        result.entry.translated_name = display_name(app, *lookups, mod->second.slug, kind, ModPlatform::CurseForge);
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

boost::asio::awaitable<ModLookupResults> lookup_curseforge_entries(shell::AppHandle app,
                                                                   std::vector<CurseForgeCandidate> candidates) {
  const auto started = IdentificationClock::now();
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
                  with_fingerprint, answered.size(), ms_since(started));
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    for (const auto& [key, result] : answered) {
      if (result.persist) cache->cache.translations.insert_or_assign(key, result.entry);
    }
  }
  co_return answered;
}

}  // namespace olvex::instance::helpers::mods
