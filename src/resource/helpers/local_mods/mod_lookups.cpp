#include "resource/helpers/local_mods/mod_lookups.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "instance/platforms/curseforge/records.hpp"
#include "instance/platforms/modrinth/records.hpp"
#include "resource/helpers/api_attempt.hpp"
#include "resource/helpers/api_source.hpp"
#include "resource/helpers/curseforge/api_key.hpp"
#include "resource/helpers/curseforge/client.hpp"
#include "resource/helpers/curseforge/fingerprint_lookup.hpp"
#include "resource/helpers/hashing.hpp"
#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/modrinth/client.hpp"
#include "resource/helpers/translation/translation.hpp"
#include "resource/helpers/translation_cache.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/shared_clients.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/json_escape.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::resource::helpers::local_mods {

OLVEX_RECORD_DEFINE(ModrinthVersionRef, "ModrinthVersionRef", Lenient,
                    field("project_id", &ModrinthVersionRef::project_id, Defaulted));

namespace {

namespace net = tasks::net;
using instance::platforms::curseforge::CurseForgeDataRes;
using instance::platforms::curseforge::CurseForgeMod;
using instance::platforms::modrinth::ModrinthProjectBrief;
using utils::OlvexError;

enum class Platform : std::uint8_t { Modrinth, CurseForge };

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

template <class Key, class Record>
using AnswerIndex = std::unordered_map<Key, Record>;

template <class Key, class Record>
struct BatchPlan {
  Platform platform = Platform::Modrinth;
  // The address without its query.
  std::function<std::string(ResourceApiSource)> url;
  std::function<RequestPayload(const std::vector<Key>&)> payload;
  std::function<json::Status(std::string_view, AnswerIndex<Key, Record>&)> index;
};

void log_failure(Platform platform, const std::string& url, ResourceApiSource source, const AttemptFailure& failure) {
  const std::string error = utils::debug_form(OlvexError(failure.code));
  if (platform == Platform::Modrinth) {
    OLVEX_LOG_WARN(modrinth::kMiscLogTarget, "Modrinth {} via {} failed: {}", url, resource_api_source_name(source),
                   error);
    return;
  }
  curseforge::log_status_failure(curseforge::kLogTarget, url, failure);
  OLVEX_LOG_WARN(kCurseForgeLookupTarget, "CurseForge {} via {} failed: {}", url, resource_api_source_name(source),
                 error);
}

template <class Key, class Record>
boost::asio::awaitable<mods::LookupBatchOutcome<Key, Record>> run_lookup_batch(shell::AppHandle app,
                                                                               ResourceSourceOrder sources,
                                                                               std::vector<Key> keys,
                                                                               BatchPlan<Key, Record> plan) {
  mods::LookupBatchOutcome<Key, Record> outcome;
  outcome.keys = keys;
  std::vector<Key> pending = std::move(keys);
  if (pending.empty()) co_return outcome;
  const net::HttpClient client = app.state<net::ApiClient>().client;
  bool answered = false;
  AnswerIndex<Key, Record> index;
  SourceWalk walk{
      .prepare = [&](ResourceApiSource source, SourceRequest& asked) {
        if (pending.empty()) return SourceTurn::Stop;
        asked.url = plan.url(source);
        asked.request = build_api_request(asked.url, plan.payload(pending));
        if (asked.request && plan.platform == Platform::CurseForge) {
          curseforge::curseforge_request_headers(*asked.request, source);
        }
        return SourceTurn::Ask;
      },
      .read = [&index, &plan](std::string_view text) {
        index.clear();
        return plan.index(text, index);
      },
      .options = {},
      .answered = [&](ResourceApiSource) {
        answered = true;
        std::erase_if(pending, [&](const Key& key) {
          auto hit = index.find(key);
          if (hit == index.end()) return false;
          outcome.found.insert_or_assign(key, std::move(hit->second));
          index.erase(hit);
          return true;
        });
        return false;
      },
      .failed =
          [&](ResourceApiSource source, const std::string& url, const AttemptFailure& failure) {
            log_failure(plan.platform, url, source, failure);
            answered = false;
          },
  };
  auto walking = walk_sources(client, std::move(sources), std::move(walk));
  co_await std::move(walking);
  if (answered) outcome.not_found.insert(pending.begin(), pending.end());
  co_return outcome;
}

json::Status index_version_files(std::string_view text, AnswerIndex<std::string, std::string>& index) {
  std::map<std::string, ModrinthVersionRef> answer;
  OLVEX_CHECK(codec::decode_text(text, answer));
  for (auto& [digest, version] : answer) {
    if (!version.project_id.empty()) index.insert_or_assign(lower_ascii(digest), std::move(version.project_id));
  }
  return utils::ok;
}

json::Status index_projects(std::string_view text, AnswerIndex<std::string, ModrinthProjectBrief>& index) {
  std::vector<ModrinthProjectBrief> answer;
  OLVEX_CHECK(codec::decode_text(text, answer));
  for (ModrinthProjectBrief& project : answer) {
    if (project.id.empty()) continue;
    std::string id = project.id;
    index.insert_or_assign(std::move(id), std::move(project));
  }
  return utils::ok;
}

json::Status index_curseforge_mods(std::string_view text, AnswerIndex<std::uint64_t, CurseForgeMod>& index) {
  CurseForgeDataRes<std::vector<CurseForgeMod>> answer;
  OLVEX_CHECK(codec::decode_text(text, answer));
  for (CurseForgeMod& mod : answer.data) {
    const std::uint64_t id = mod.id;
    index.insert_or_assign(id, std::move(mod));
  }
  return utils::ok;
}

boost::asio::awaitable<mods::FingerprintMatches> curseforge_fingerprint_batch(shell::AppHandle app,
                                                                              std::vector<std::uint32_t> fingerprints) {
  auto asking = curseforge::curseforge_fingerprint_files(std::move(app), std::move(fingerprints));
  auto files = co_await std::move(asking);
  if (!files) co_return std::nullopt;
  std::map<std::uint32_t, std::uint64_t> matches;
  for (const auto& [fingerprint, file] : *files) matches.emplace(fingerprint, file.mod_id);
  co_return matches;
}

boost::asio::awaitable<mods::ModTranslations> mod_translations(shell::AppHandle app, mods::ModPlatform platform,
                                                               std::vector<std::string> ids) {
  const bool curse = platform == mods::ModPlatform::CurseForge;
  const auto source = curse ? models::OtherResourceSource::CurseForge : models::OtherResourceSource::Modrinth;
  const auto cached_as = curse ? TranslationPlatform::CurseForge : TranslationPlatform::Modrinth;
  auto translating = translation::translate_descriptions(std::move(app), source, ids);
  mods::ModTranslations out;
  out.texts = co_await std::move(translating);
  const LockedTranslationCache cache;
  for (std::string& id : ids) {
    if (translation_cache_get(*cache, cached_as, id) == nullptr) out.unanswered.insert(std::move(id));
  }
  co_return out;
}

std::optional<std::string> chinese_name(const shell::AppHandle& app, std::string_view slug, std::string_view kind,
                                        mods::ModPlatform platform) {
  auto* database = app.try_state<mod_db::ManagedModDataBase>();
  if (database == nullptr) return std::nullopt;
  const auto source = platform == mods::ModPlatform::CurseForge ? models::OtherResourceSource::CurseForge
                                                                : models::OtherResourceSource::Modrinth;
  return mod_db::mod_database_chinese_name(*database, slug, kind, source);
}

boost::asio::awaitable<std::optional<std::uint32_t>> file_fingerprint(std::filesystem::path path) {
  auto computing = spawn_curseforge_file_fingerprint(std::move(path));
  auto fingerprint = co_await std::move(computing);
  if (!fingerprint) co_return std::nullopt;
  co_return *fingerprint;
}

}  // namespace

std::string version_files_body(const std::vector<std::string>& digests) {
  std::string body = R"({"algorithm":"sha1","hashes":[)";
  for (std::size_t i = 0; i < digests.size(); ++i) {
    if (i > 0) body += ',';
    utils::append_json_string(body, digests[i]);
  }
  return body + "]}";
}

std::string projects_ids_value(const std::vector<std::string>& ids) {
  std::string value = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) value += ',';
    utils::append_json_string(value, ids[i]);
  }
  return value + "]";
}

boost::asio::awaitable<mods::DigestBatch> modrinth_version_files_lookup(shell::AppHandle app,
                                                                        std::vector<std::string> digests) {
  BatchPlan<std::string, std::string> plan{
      Platform::Modrinth, [](ResourceApiSource source) { return modrinth::modrinth_api_base(source) + "/version_files"; },
      [](const std::vector<std::string>& pending) -> RequestPayload { return JsonPayload{version_files_body(pending)}; },
      &index_version_files};
  ResourceSourceOrder sources = resource_source_order(app);
  auto running = run_lookup_batch(std::move(app), std::move(sources), std::move(digests), std::move(plan));
  co_return co_await std::move(running);
}

boost::asio::awaitable<mods::ProjectBatch> modrinth_projects_lookup(shell::AppHandle app, std::vector<std::string> ids) {
  BatchPlan<std::string, ModrinthProjectBrief> plan{
      Platform::Modrinth, [](ResourceApiSource source) { return modrinth::modrinth_api_base(source) + "/projects"; },
      [](const std::vector<std::string>& pending) -> RequestPayload {
        return QueryPayload{{{"ids", projects_ids_value(pending)}}};
      },
      &index_projects};
  ResourceSourceOrder sources = resource_source_order(app);
  auto running = run_lookup_batch(std::move(app), std::move(sources), std::move(ids), std::move(plan));
  co_return co_await std::move(running);
}

boost::asio::awaitable<mods::CurseForgeModBatch> curseforge_mods_lookup(shell::AppHandle app,
                                                                        std::vector<std::uint64_t> ids) {
  BatchPlan<std::uint64_t, CurseForgeMod> plan{
      Platform::CurseForge, [](ResourceApiSource source) { return curseforge::curseforge_api_base(source) + "/mods"; },
      [](const std::vector<std::uint64_t>& pending) -> RequestPayload {
        return JsonPayload{curseforge::curseforge_mods_body(pending, curseforge::ModsBodyOrder::IdsFirst)};
      },
      &index_curseforge_mods};
  ResourceSourceOrder sources = resource_source_order(app);
  // The official API refuses every request without a key: only the mirror is worth asking.
  if (curseforge::curseforge_api_key().empty()) std::erase(sources, ResourceApiSource::Official);
  auto running = run_lookup_batch(std::move(app), std::move(sources), std::move(ids), std::move(plan));
  mods::CurseForgeModBatch outcome = co_await std::move(running);
  outcome.keys.clear();
  co_return outcome;
}

void install_local_mod_lookups(const shell::AppHandle& app) {
  mods::LocalModRemoteLookups lookups;
  lookups.modrinth_version_files = &modrinth_version_files_lookup;
  lookups.modrinth_projects = &modrinth_projects_lookup;
  lookups.curseforge_fingerprints = &curseforge_fingerprint_batch;
  lookups.curseforge_mods = &curseforge_mods_lookup;
  lookups.translations = &mod_translations;
  lookups.chinese_name = &chinese_name;
  lookups.fingerprint = &file_fingerprint;
  app.manage(std::move(lookups));
}

}  // namespace olvex::resource::helpers::local_mods
