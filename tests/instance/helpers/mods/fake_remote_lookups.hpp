/*
 * Answers the enrichment's remote lookups from tables in memory, so that a test decides every
 * reply and can check what was asked. A test fills the tables, calls install to hang the lookups
 * on an app handle, runs the enrichment and then reads the recorded batches. The batch lookups
 * first record their argument under the mutex and then answer without it, so the tables must not
 * change while a run is going on. The installed lookups keep a bare pointer to the object, which
 * therefore has to outlive every run that uses them.
 */
#pragma once
// A stand-in for the platforms behind the enrichment's lookup slot: answers from tables, every
// batch it is asked recorded in order, and a gate that holds the digest lookups until the test
// opens it (to catch a run in flight).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/helpers/mods/remote_lookups.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::helpers::mods::testing {

// Holds a mutex and an atomic, so it can be neither copied nor moved; that also keeps the address
// captured by install valid for as long as the object lives.
struct FakeRemote {
  // Tables. A digest or id that is in neither its map nor `*_failed` is answered as unknown; one
  // in `*_failed` ends in neither set, as when the last source asked about it failed. A failed
  // fingerprint fails its whole batch.
  std::map<std::string, std::string> digest_projects;  // digest -> Modrinth project id
  std::set<std::string> digests_failed;
  std::map<std::string, platforms::modrinth::ModrinthProjectBrief> projects;
  std::set<std::string> projects_failed;
  std::map<std::uint32_t, std::uint64_t> fingerprint_mods;  // fingerprint -> CurseForge mod id
  std::set<std::uint32_t> fingerprints_failed;
  std::map<std::uint64_t, platforms::curseforge::CurseForgeMod> curseforge_mods;
  std::set<std::uint64_t> mods_failed;
  // Keyed by the bare file name: two files of one name in different folders share a fingerprint.
  std::map<std::string, std::uint32_t> fingerprints;  // file name -> fingerprint; others fail
  std::map<std::string, std::string> translations;     // id -> text
  std::set<std::string> untranslatable;                 // ids the translation service never answers
  std::map<std::string, std::string> chinese_names;    // slug -> name, for kind "mod" only

  // What was asked, in order.
  std::mutex mutex;
  // One inner list per call, kept as received, so a test can check how the ids were split into
  // batches as well as their order. Take the mutex, or wait until the run is over, before reading
  // these.
  std::vector<std::vector<std::string>> digest_batches;
  std::vector<std::vector<std::string>> project_batches;
  std::vector<std::vector<std::uint32_t>> fingerprint_batches;
  std::vector<std::vector<std::uint64_t>> mod_batches;
  std::vector<std::vector<std::string>> translation_calls;
  std::vector<std::string> name_kinds;  // "slug:kind"

  // While true, a digest lookup waits after recording its batch. It may be changed from the test's
  // thread during a run; a run held here cannot finish until it is false again.
  std::atomic<bool> hold_digests{false};

  // Counts batches, not ids: two digest batches of 50 and one project batch make 3. Translations,
  // Chinese names and local fingerprints are left out. The lock makes the sum consistent while
  // lookups are still recording.
  std::size_t requests() {
    std::scoped_lock lock(mutex);
    return digest_batches.size() + project_batches.size() + fingerprint_batches.size() + mod_batches.size();
  }

  // Puts one lambda in each slot and hands the set over to the app. The handle passed to each
  // lookup is ignored, since the answers come from this object.
  void install(const shell::AppHandle& app) {
    LocalModRemoteLookups slots;
    slots.modrinth_version_files = [this](shell::AppHandle, std::vector<std::string> keys) {
      return version_files(std::move(keys));
    };
    slots.modrinth_projects = [this](shell::AppHandle, std::vector<std::string> ids) {
      return project_lookup(std::move(ids));
    };
    slots.curseforge_fingerprints = [this](shell::AppHandle, std::vector<std::uint32_t> fps) {
      return fingerprint_lookup(std::move(fps));
    };
    slots.curseforge_mods = [this](shell::AppHandle, std::vector<std::uint64_t> ids) { return mod_lookup(std::move(ids)); };
    slots.translations = [this](shell::AppHandle, ModPlatform, std::vector<std::string> ids) {
      return translate(std::move(ids));
    };
    // The one slot that answers directly instead of through a coroutine, so the lock can be held
    // for the whole call. The question is recorded even when the kind makes the answer empty.
    slots.chinese_name = [this](const shell::AppHandle&, std::string_view slug, std::string_view kind,
                                ModPlatform) -> std::optional<std::string> {
      std::scoped_lock lock(mutex);
      name_kinds.push_back(std::string(slug) + ":" + std::string(kind));
      auto found = chinese_names.find(std::string(slug));
      if (kind != "mod" || found == chinese_names.end()) return std::nullopt;
      return found->second;
    };
    slots.fingerprint = [this](std::filesystem::path path) { return fingerprint_of(std::move(path)); };
    app.manage(std::move(slots));
  }

 private:
  boost::asio::awaitable<DigestBatch> version_files(std::vector<std::string> keys) {
    {
      // The inner block releases the lock before the first co_await. Held across the wait, it
      // would block every other lookup and requests(), and the coroutine might resume on another
      // thread than the one that locked.
      std::scoped_lock lock(mutex);
      digest_batches.push_back(keys);
    }
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    // Looks again every 2 ms. The batch is already recorded by now, so a test can wait for it to
    // show up, act while the run is held, and then open the gate.
    while (hold_digests.load()) {
      timer.expires_after(std::chrono::milliseconds(2));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    DigestBatch out;
    out.keys = keys;
    for (const auto& key : keys) {
      // With keys a, b and c, where a has a project, b is marked failed and c is in no table, the
      // reply has a in "found", c in "not_found", and b only in "keys". The failed mark wins over
      // an entry in the map.
      if (digests_failed.contains(key)) continue;
      if (auto hit = digest_projects.find(key); hit != digest_projects.end()) {
        out.found.emplace(key, hit->second);
      } else {
        out.not_found.insert(key);
      }
    }
    co_return out;
  }

  // The ids are taken by value so that the coroutine's frame owns them; the body does not start
  // until it is awaited, when a referenced argument could be gone.
  boost::asio::awaitable<ProjectBatch> project_lookup(std::vector<std::string> ids) {
    {
      std::scoped_lock lock(mutex);
      project_batches.push_back(ids);
    }
    ProjectBatch out;
    out.keys = ids;
    for (const auto& id : ids) {
      if (projects_failed.contains(id)) continue;
      if (auto hit = projects.find(id); hit != projects.end()) {
        out.found.emplace(id, hit->second);
      } else {
        out.not_found.insert(id);
      }
    }
    co_return out;
  }

  boost::asio::awaitable<FingerprintMatches> fingerprint_lookup(std::vector<std::uint32_t> fps) {
    {
      std::scoped_lock lock(mutex);
      fingerprint_batches.push_back(fps);
    }
    std::map<std::uint32_t, std::uint64_t> out;
    for (auto fp : fps) {
      // Drops the matches gathered so far and answers with no value at all. That differs from an
      // empty map, which says that the lookup worked and knew none of the fingerprints.
      if (fingerprints_failed.contains(fp)) co_return std::nullopt;
      if (auto hit = fingerprint_mods.find(fp); hit != fingerprint_mods.end()) out.emplace(fp, hit->second);
    }
    co_return out;
  }

  boost::asio::awaitable<CurseForgeModBatch> mod_lookup(std::vector<std::uint64_t> ids) {
    {
      std::scoped_lock lock(mutex);
      mod_batches.push_back(ids);
    }
    CurseForgeModBatch out;
    for (auto id : ids) {
      // Skipped ids stay in "keys" but enter neither set, as with digests.
      if (mods_failed.contains(id)) continue;
      if (auto hit = curseforge_mods.find(id); hit != curseforge_mods.end()) {
        out.found.emplace(id, hit->second);
      } else {
        out.not_found.insert(id);
      }
    }
    co_return out;
  }

  boost::asio::awaitable<ModTranslations> translate(std::vector<std::string> ids) {
    {
      std::scoped_lock lock(mutex);
      translation_calls.push_back(ids);
    }
    ModTranslations out;
    for (const auto& id : ids) {
      // Checked first, so an id that is also in "translations" still counts as unanswered. An id
      // in neither table ends up in neither set: the service answered and had no text for it.
      if (untranslatable.contains(id)) {
        out.unanswered.insert(id);
      } else if (auto hit = translations.find(id); hit != translations.end()) {
        out.texts.emplace(id, hit->second);
      }
    }
    co_return out;
  }

  // Neither records the call nor locks. A file without an entry gives no value, which stands for a
  // fingerprint that could not be computed.
  boost::asio::awaitable<std::optional<std::uint32_t>> fingerprint_of(std::filesystem::path path) {
    auto hit = fingerprints.find(path.filename().string());
    if (hit == fingerprints.end()) co_return std::nullopt;
    co_return hit->second;
  }
};

}  // namespace olvex::instance::helpers::mods::testing
